// Every data and AI command of a real `kitefin serve` answers through the bridge when all
// provider and AI origins point at the market simulator (the setup of tools/demo.sh).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startServe, ipc } from './harness.mjs';
import { demoConfig } from '../../tools/simulator/demo_config.mjs';

const SIMULATOR = fileURLToPath(new URL('../../tools/simulator.mjs', import.meta.url));

let simulator;
let sim;  // the simulator's origin
let server;

before(async () => {
  simulator = spawn(process.execPath, [SIMULATOR, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  sim = await new Promise((done, fail) => {
    let out = '';
    simulator.stdout.on('data', (d) => {
      out += d;
      const m = /^simulator (\S+)/m.exec(out);
      if (m) done(m[1]);
    });
    simulator.on('exit', () => fail(new Error('the simulator exited early')));
  });
  server = await startServe({ config: demoConfig(sim) });
});
after(async () => {
  await server?.stop();
  simulator?.kill();
});

const isList = (v) => Array.isArray(v) && v.length > 0;
const ascending = (list, key) => list.every((x, i) => !i || list[i - 1][key] <= x[key]);
const descending = (list, key) => list.every((x, i) => !i || list[i - 1][key] >= x[key]);
const near = (a, b) => Math.abs(a / b - 1) < 0.003;  // the walk may move between two calls

async function priceOf(code) {
  const { ok } = await ipc(server, 'fetch_quotes', { source: 'sina', codes: [code] });
  return ok[0].price;
}
const ai = (more = {}) => ({ key: 'demo-key', baseUrl: sim, model: 'sim', ...more });

// [command, arguments (or a function giving them once the simulator runs), check of the `ok` value]
const ROWS = [
  ['list_sources', {}, (v) => v.map((s) => s.id).join() === 'sina,eastmoney'],
  ['fetch_quotes', { source: 'sina', codes: ['sh600519', 'sz000001', 'sh000001'] },
    (v) => v.map((q) => q.code).join() === 'sh600519,sz000001,sh000001' && v[0].name === '贵州茅台'
      && v.every((q) => q.price > 0 && q.low <= q.price && q.price <= q.high && q.source === 'sina')],
  ['fetch_quotes', { source: 'eastmoney', codes: ['sh600519', 'sz300750', 'int_dji'] },
    (v) => v.map((q) => q.code).join() === '600519,300750,DJIA' && v.every((q) => q.price > 0 && Math.abs(q.change_pct) < 10)],
  ['search_stocks', { keyword: '茅台' }, (v) => v[0].code === 'sh600519' && v[0].market === '沪A'],
  ...['day', 'week', 'month'].map((period) => ['fetch_kline', { code: 'sh600519', period, count: 60 },
    async (v) => v.length === 60 && ascending(v, 'date') && near(v.at(-1).close, await priceOf('sh600519'))]),
  ['fetch_fund_flow', { code: 'sh600519' },
    (v) => v.name === '贵州茅台' && v.turnover > 0 && v.main === v.super_big + v.big && v.main !== 0],
  ['fetch_flow_history', { code: 'sz000001', days: 5 },
    async (v) => v.length === 5 && ascending(v, 'date') && near(v.at(-1).close, await priceOf('sz000001'))],
  ['fetch_share_info', { code: 'sh600519' }, (v) => v.total_shares > 0 && v.total_cap > 0 && v.pe > 0 && v.pb > 0],
  ['fetch_stock_boards', { code: 'sz300750' },
    (v) => isList(v) && v[0].kind === '行业' && !v.some((b) => /融资融券|深股通|MSCI|Ⅱ$/.test(b.name))],
  ['fetch_sectors', {}, (v) => v.length === 14 && descending(v, 'change_pct') && v.every((s) => s.name && s.code)],
  ['fetch_hot_stocks', {}, (v) => isList(v) && v.length <= 15 && v.every((s) => /^s[hz]\d{6}$/.test(s.code) && s.name)],
  ['fetch_north_flow', {}, (v) => isList(v) && v.length <= 5 && descending(v, 'date') && v.every((d) => d.hu > 0 && d.sz > 0)],
  ['fetch_candidates', {}, (v) => isList(v) && ascending(v, 'code') && v.every((c) => c.price > 0 && !c.name.includes('ST'))],
  ['fetch_dividends', { code: 'sh600519' }, (v) => isList(v) && v.every((d) => /^10派/.test(d.plan) && d.yield_pct > 0)],
  ['fetch_financials', { code: 'sz000001' }, (v) => v.report !== '' && v.revenue > 0 && v.net_profit > 0],
  ['fetch_margin', { code: 'sh600519' }, (v) => v.length === 2 && v[0].date > v[1].date && v[0].rzye > 0],
  ['fetch_lhb_detail', { code: 'sh600519' }, (v) => Array.isArray(v) && v.every((e) => e.date && e.reason)],
  ['fetch_news', {}, (v) => isList(v) && v.every((n) => n.txt.startsWith('（演示）') && n.url.startsWith(sim))],
  ['fetch_stock_news', { codes: ['sh600519', 'sz000001'] },
    (v) => isList(v) && v.every((n) => n.txt.startsWith('（演示）') && ['贵州茅台', '平安银行'].includes(n.tag))],
  ['fetch_sentiment', {},
    (v) => Math.abs(v.score) <= 100 && v.label && v.components.map((c) => c.name).join() === '上证指数,深证成指,创业板指,沪深300'],
  ['analyze_stock', () => ai({ name: '贵州茅台', code: 'sh600519', price: 1688, changePct: 1.2, context: null, mode: null }),
    (v) => Number.isInteger(v.score) && v.analysis.includes('「产业链位置」')],
  ['analyze_stock', () => ai({ name: '贵州茅台', code: 'sh600519', price: 1688, changePct: 1.2, context: 'MA5 1680', mode: 'technical' }),
    (v) => Number.isInteger(v.score) && v.analysis.includes('「筹码结构」')],
  // Blank AI base: the configured default origin, which is the simulator too.
  // A close in the context far from the simulated price: the prediction must follow the context.
  ['predict_kline', () => ai({ baseUrl: null, name: '贵州茅台', code: 'sh600519', context: '日K 最新收盘价 100.00' }),
    (v) => v.high >= Math.max(v.open, v.close) && v.low <= Math.min(v.open, v.close) && Math.abs(v.close - 100) <= 10
      && v.confidence],
  ['ai_recommend', () => ai({ context: '市场情绪 中性' }),
    (v) => isList(v) && v.length <= 8 && descending(v, 'score')
      && v.every((p) => /^s[hz]\d{6}$/.test(p.code) && p.reason.includes('──────── 深度调研 ────────'))],
  ['classify_news', () => ai({ titles: ['公司公告回购', '股东拟减持', '召开股东大会'] }), (v) => v.join() === '1,-1,0'],
  ['explain_sentiment', () => ai({ score: 46.21, label: '偏多乐观', detail: '上证指数 +1.00%' }),
    (v) => typeof v === 'string' && v.includes('偏多乐观')],
];

for (const [command, args, usable] of ROWS) {
  const label = typeof args === 'function' ? String(args).replace(/\s+/g, ' ').slice(6, 90) : JSON.stringify(args);
  test(`${command} ${label}`, async () => {
    const answer = await ipc(server, command, typeof args === 'function' ? args() : args);
    assert.ok('ok' in answer, JSON.stringify(answer));
    assert.ok(await usable(answer.ok), JSON.stringify(answer.ok).slice(0, 600));
  });
}

// Opens the event stream a page would receive while `ask_ai` streams. The core subscribes the
// stream before it sends the header, so once this answers, no event can be missed; `events`
// gives every event up to `until`.
async function openEvents(until) {
  const res = await fetch(`${server.origin}/events?token=${server.token}`);
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const events = [];
  let buffer = '';
  const done = (async () => {
    while (!events.some((e) => e.name === until)) {
      const { value, done: end } = await reader.read();
      if (end) break;
      buffer += decoder.decode(value, { stream: true });
      let at;
      while ((at = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, at);
        buffer = buffer.slice(at + 2);
        const name = /^event: (.*)$/m.exec(block)?.[1];
        const data = /^data: (.*)$/m.exec(block)?.[1];
        if (name) events.push({ name, data: data === undefined ? undefined : JSON.parse(data) });
      }
    }
    reader.cancel();
    return events;
  })();
  return { events: done };
}

test('ask_ai streams the answer as ai-chunk events, then ai-done', async () => {
  const stream = await openEvents('ai-done');
  const answer = await ipc(server, 'ask_ai', ai({ question: '贵州茅台怎么样？', history: [], mode: null }));
  assert.deepEqual(answer, { ok: null });
  const seen = await stream.events;
  const text = seen.filter((e) => e.name === 'ai-chunk').map((e) => e.data).join('');
  assert.ok(seen.filter((e) => e.name === 'ai-chunk').length > 1);
  assert.match(text, /（演示回答）.*贵州茅台/);
  assert.equal(seen.at(-1).name, 'ai-done');
});
