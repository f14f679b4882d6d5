// Per-test fake providers for the K-line page: one loopback server that answers the Eastmoney
// K-line, quote, fund-flow, share, F10 and data-center requests and the Sina quote list in
// their documented formats from a `world` the test fills in, plus an OpenAI-compatible
// /chat/completions for predict_kline. A kind can be broken (answers a body no parser takes)
// or held (answers only when the test releases it); every request is logged. Other pages'
// AI commands (run at start-up once a key is set) are refused and not kept in aiRequests.
import http from 'node:http';
import { toGbk } from '../../tools/simulator/gbk.mjs';
import { taskOf } from '../../tools/simulator/ai.mjs';

const JSON_TYPE = 'application/json; charset=utf-8';
const six = (code) => code.slice(2);
const codeOfSecid = (secid) => (secid?.startsWith('1.') ? 'sh' : 'sz') + secid?.slice(2);
const stamp = (date) => `${date} 00:00:00`;
const datacenter = (rows) => JSON.stringify({ version: 'fake', result: { pages: 1, data: rows, count: rows.length }, success: true, code: 0 });

export function emptyWorld() {
  return {
    names: new Map(),      // code → name
    bars: new Map(),       // code|period → [{ date, open, close, high, low, volume, amount, turnover }]
    quotes: new Map(),     // code → { open, prev_close, price, high, low, volume (shares), amount }
    flows: new Map(),      // code → { turnover, main, main_pct, super_big, super_big_pct, big, big_pct, mid, mid_pct, small, small_pct }
    history: new Map(),    // code → [{ date, main, main_pct, close, change_pct }] oldest first
    shares: new Map(),     // code → { total_shares, float_shares, total_cap, float_cap, pe, pb }
    boards: new Map(),     // code → [[name, kind]]
    dividends: new Map(),  // code → [{ plan, ex_date, record_date, progress, ratio }] newest first
    financials: new Map(), // code → { report, revenue, revenue_yoy, net_profit, net_profit_yoy, eps, roe, gross_margin, debt_ratio }
    margin: new Map(),     // code → [{ date, rzye, rqye, rzrqye, rzjme }] newest first
    billboard: new Map(),  // code → [{ date, reason, net, buy, sell }] newest first
    prediction: null,      // the model's answer text for predict_kline
    broken: new Set(),     // kinds answering garbage
  };
}

function klineBody(world, code, period, limit) {
  const bars = (world.bars.get(`${code}|${period}`) ?? []).slice(-limit);
  if (!bars.length) return JSON.stringify({ rc: 0, data: null });
  return JSON.stringify({ rc: 0, data: { code: six(code), market: code.startsWith('sh') ? 1 : 0, name: world.names.get(code) ?? '',
    klines: bars.map((b) => [b.date, b.open, b.close, b.high, b.low, b.volume, b.amount ?? 0, b.turnover ?? 0].join(',')) } });
}

function sinaQuotes(world, codes) {
  return codes.map((code) => {
    const q = world.quotes.get(code);
    if (!q) return `var hq_str_${code}="";`;
    const fields = [world.names.get(code) ?? code, q.open, q.prev_close, q.price, q.high, q.low, q.price, q.price, q.volume, q.amount,
      ...Array(20).fill(0), '2026-03-02', '10:00:00', '00'];
    return `var hq_str_${code}="${fields.join(',')}";`;
  }).join('\n') + '\n';
}

function fundFlow(world, code) {
  const f = world.flows.get(code);
  if (!f) return JSON.stringify({ rc: 0, data: null });
  return JSON.stringify({ rc: 0, data: { total: 1, diff: [{ f8: f.turnover, f12: six(code), f14: world.names.get(code) ?? '',
    f62: f.main, f184: f.main_pct, f66: f.super_big, f69: f.super_big_pct, f72: f.big, f75: f.big_pct,
    f78: f.mid, f81: f.mid_pct, f84: f.small, f87: f.small_pct }] } });
}

function flowHistory(world, code, limit) {
  const days = (world.history.get(code) ?? []).slice(-limit);
  return JSON.stringify({ rc: 0, data: days.length ? { code: six(code), klines: days.map((d) =>
    [d.date, d.main, 0, 0, 0, 0, d.main_pct ?? 0, 0, 0, 0, 0, d.close ?? 0, d.change_pct ?? 0, '0.00', '0.00'].join(',')) } : null });
}

function shareInfo(world, code) {
  const s = world.shares.get(code);
  return JSON.stringify({ rc: 0, data: s ? { f84: s.total_shares, f85: s.float_shares, f116: s.total_cap, f117: s.float_cap,
    f162: s.pe, f167: s.pb } : null });
}

// The security a data-center filter names: SECUCODE "600000.SH", or SECURITY_CODE / scode "600000".
function filteredCode(world, params) {
  const filter = params.get('filter') ?? '';
  const m = /\((\w+)\s*=\s*"([^"]*)"\)/.exec(filter);
  if (!m) return null;
  const [digits, suffix] = m[2].split('.');
  if (suffix) return suffix.toLowerCase() + digits;
  return [...world.names.keys()].find((c) => six(c) === digits) ?? null;
}

const REPORTS = {
  RPT_F10_CORETHEME_BOARDTYPE: ['boards', (world, code) => (world.boards.get(code) ?? []).map(([name, kind], i) =>
    ({ SECUCODE: code, BOARD_NAME: name, BOARD_CODE: `BK${100 + i}`, BOARD_TYPE: kind }))],
  RPT_SHAREBONUS_DET: ['dividends', (world, code) => (world.dividends.get(code) ?? []).map((d) => ({
    IMPL_PLAN_PROFILE: d.plan, EX_DIVIDEND_DATE: d.ex_date ? stamp(d.ex_date) : null,
    EQUITY_RECORD_DATE: d.record_date ? stamp(d.record_date) : null, ASSIGN_PROGRESS: d.progress,
    DIVIDENT_RATIO: d.ratio ?? null, REPORT_DATE: stamp('2025-12-31') }))],
  RPT_F10_FINANCE_MAINFINADATA: ['financials', (world, code) => {
    const f = world.financials.get(code);
    return f ? [{ REPORT_DATE_NAME: f.report, REPORT_DATE: stamp('2025-09-30'), TOTALOPERATEREVE: f.revenue,
      TOTALOPERATEREVETZ: f.revenue_yoy, PARENTNETPROFIT: f.net_profit, PARENTNETPROFITTZ: f.net_profit_yoy, EPSJB: f.eps,
      ROEJQ: f.roe, XSMLL: f.gross_margin, ZCFZL: f.debt_ratio }] : [];
  }],
  RPTA_WEB_RZRQ_GGMX: ['margin', (world, code) => (world.margin.get(code) ?? []).map((m) => ({
    DATE: stamp(m.date), RZYE: m.rzye, RQYE: m.rqye, RZRQYE: m.rzrqye, RZJME: m.rzjme ?? 0 }))],
  RPT_DAILYBILLBOARD_DETAILSNEW: ['billboard', (world, code) => (world.billboard.get(code) ?? []).map((e) => ({
    TRADE_DATE: stamp(e.date), EXPLANATION: e.reason, BILLBOARD_NET_AMT: e.net, BILLBOARD_BUY_AMT: e.buy,
    BILLBOARD_SELL_AMT: e.sell }))],
};

// [kind, code, body] of one provider request, or null for an unknown path.
function providerAnswer(world, url) {
  const p = url.searchParams;
  const path = url.pathname;
  if (path === '/api/qt/stock/kline/get') {
    const code = codeOfSecid(p.get('secid'));
    const period = { 101: 'day', 102: 'week', 103: 'month' }[p.get('klt')] ?? 'day';
    return ['kline', code, klineBody(world, code, period, Number(p.get('lmt')) || 120)];
  }
  if (path.startsWith('/list=')) {
    const codes = decodeURIComponent(path.slice('/list='.length)).split(',').filter(Boolean);
    return ['quote', codes.join(','), sinaQuotes(world, codes)];
  }
  if (path === '/api/qt/ulist.np/get') {
    const code = codeOfSecid(p.get('secids'));
    return ['flow', code, fundFlow(world, code)];
  }
  if (path === '/api/qt/stock/fflow/daykline/get') {
    const code = codeOfSecid(p.get('secid'));
    return ['history', code, flowHistory(world, code, Number(p.get('lmt')) || 1)];
  }
  if (path === '/api/qt/stock/get') {
    const code = codeOfSecid(p.get('secid'));
    return ['share', code, shareInfo(world, code)];
  }
  const report = REPORTS[p.get('reportName')];
  if (report && (path === '/api/data/v1/get' || path === '/securities/api/data/v1/get')) {
    const code = filteredCode(world, p);
    return [report[0], code, datacenter(code ? report[1](world, code) : [])];
  }
  return null;
}

const completion = (text) => JSON.stringify({ id: 'fake', object: 'chat.completion',
  choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: 'stop' }] });

export async function startKlineFakes() {
  const world = emptyWorld();
  const log = [];        // { kind, code }
  const aiRequests = []; // request bodies of predict_kline's /chat/completions
  const holds = new Map();

  // The next request of `kind` (for `code`, when given) waits until the returned function is called.
  function hold(kind, code = null) {
    let release;
    const gate = new Promise((done) => { release = done; });
    holds.set(kind + '|' + (code ?? '*'), gate);
    return () => {
      holds.delete(kind + '|' + (code ?? '*'));
      release();
    };
  }
  const gateOf = (kind, code) => holds.get(kind + '|' + code) ?? holds.get(kind + '|*');

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (d) => chunks.push(d));
    req.on('end', async () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      if (req.method === 'POST' && url.pathname.endsWith('/chat/completions')) {
        const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        if (taskOf(request) !== 'prediction') {
          res.writeHead(503, { 'Content-Type': 'text/plain' });
          res.end('not faked');
          return;
        }
        aiRequests.push(request);
        await gateOf('ai', null);
        res.writeHead(200, { 'Content-Type': JSON_TYPE });
        res.end(completion(world.prediction ?? '{}'));
        return;
      }
      const found = providerAnswer(world, url);
      if (!found) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not faked');
        return;
      }
      const [kind, code, body] = found;
      log.push({ kind, code });
      await gateOf(kind, code);
      const broken = world.broken.has(kind);
      const bytes = kind === 'quote' && !broken ? await toGbk(body) : Buffer.from(broken ? '<html>busy</html>' : body);
      res.writeHead(200, { 'Content-Type': kind === 'quote' ? 'application/javascript; charset=GBK' : JSON_TYPE });
      res.end(bytes);
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    world, log, aiRequests, hold, origin,
    count: (kind, code) => log.filter((r) => r.kind === kind && (code === undefined || r.code === code)).length,
    reset() {
      Object.assign(world, emptyWorld());
      log.length = 0;
      aiRequests.length = 0;
    },
    // Every service the page uses through the core points here; the backups stay refused.
    origins: {
      sina_quote: origin, eastmoney_kline: origin, eastmoney_push: origin, eastmoney_fflow: origin,
      eastmoney_datacenter: origin, eastmoney_f10: origin, ai_default: origin,
    },
    close: () => new Promise((done) => server.close(done)),
  };
}

// ---------- bar builders ----------

export const addDays = (date, n) => new Date(Date.parse(date + 'T00:00:00Z') + n * 86_400_000).toISOString().slice(0, 10);

// `n` daily bars from `first`, closes walking by `steps` (cycled), volumes in lots.
export function makeBars(n, { first = '2025-06-02', base = 10, steps = [0.12, -0.08, 0.05, -0.1, 0.15, 0.02], turnover = 1.5 } = {}) {
  const bars = [];
  let price = base;
  for (let i = 0; i < n; i++) {
    const open = +price.toFixed(2);
    const close = +(price + steps[i % steps.length]).toFixed(2);
    const high = +(Math.max(open, close) + 0.06).toFixed(2);
    const low = +(Math.min(open, close) - 0.05).toFixed(2);
    const volume = 50_000 + (i % 7) * 9_000;
    bars.push({ date: addDays(first, i), open, close, high, low, volume, amount: +(volume * 100 * close).toFixed(2), turnover });
    price = close;
  }
  return bars;
}

// ---------- browser ----------

// A context like the harness's, with an optional device pixel ratio and touch.
export async function newKlinePage(browser, { width = 360, height = 640, deviceScaleFactor = 1, hasTouch = false } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor, hasTouch, timezoneId: 'Asia/Shanghai' });
  const page = await context.newPage();
  page.consoleErrors = [];
  page.on('pageerror', (e) => page.consoleErrors.push(String(e)));
  return page;
}
