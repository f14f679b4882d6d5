// One loopback server that speaks every provider format the market and news pages reach
// (Eastmoney push quotes and boards, Tonghuashun hot list, Eastmoney data center, per-stock
// news, Cailian Press telegraph, chat completions), with answers set per test. Anything not set
// gets an unusable body, so the core reports its parse failure at once. Chat completions are
// told apart by the AI command that sent them (other pages ask theirs at start-up too); one
// whose command has no answer set is refused as unavailable.
import http from 'node:http';
import { startServe, launchBrowser, newPage, ipc } from './harness.mjs';
import { taskOf } from '../../tools/simulator/ai.mjs';

const json = (value) => ({ type: 'application/json; charset=utf-8', body: JSON.stringify(value) });
const GARBAGE = { type: 'text/plain', body: 'not json' };
const UNAVAILABLE = { status: 503, type: 'text/plain', body: 'unavailable' };

// Which provider a request is meant for.
function kindOf(path, params) {
  if (path.startsWith('/list=')) return 'sina';
  if (path === '/api/qt/ulist.np/get') return (params.get('secids') ?? '').startsWith('90.') ? 'sectors' : 'indices';
  if (path === '/fuyao/hot_list_data/out/hot_list/v1/stock') return 'hot';
  if (path === '/api/data/v1/get') return params.get('reportName') === 'RPT_MUTUAL_DEAL_HISTORY' ? 'north' : 'datacenter';
  if (path === '/comm/web/getListInfo') return 'stocknews';
  if (path === '/api/cache') return 'telegraph';
  if (path === '/comm/web/getFastNewsList') return 'fastnews';
  return 'unknown';
}

// Answer builders: plain test data in, provider JSON out.
const BUILD = {
  sectors: (list) => json({ rc: 0, data: { total: list.length,
    diff: list.map(([name, pct], i) => ({ f2: 1000 + i, f3: pct, f12: 'BK0' + (400 + i), f14: name })) } }),
  // Without fltt=2 the service sends percent × 100 as an integer.
  indices: (list) => json({ rc: 0, data: { total: list.length, diff: list.map(([name, pct, code], i) => ({
    f2: 300000, f3: Math.round(pct * 100), f4: 0, f5: 1, f6: 1, f12: code ?? String(i).padStart(6, '0'), f14: name,
    f15: 300000, f16: 300000, f17: 300000, f18: 300000 })) } }),
  hot: (list) => json({ status_code: 0, data: { stock_list: list.map((s, i) => ({
    order: s.order ?? i + 1, code: s.code.slice(2), name: s.name, rise_and_fall: s.pct ?? 0, rate: '1000',
    market: s.code.startsWith('sh') ? 17 : 33, tag: s.tag ? { popularity_tag: s.tag } : {} })) } }),
  // { '001': [[date, DEAL_AMT], …], '003': […] }
  north: (channels, params) => {
    const channel = /MUTUAL_TYPE="(\d+)"/.exec(params.get('filter') ?? '')?.[1];
    const rows = (channels[channel] ?? []).map(([date, amt]) => ({ MUTUAL_TYPE: channel, TRADE_DATE: date + ' 00:00:00', DEAL_AMT: amt }));
    return json({ success: true, result: { data: rows } });
  },
  // secid → [{ title, time, url }]
  stocknews: (bySecid, params) => json({ code: 0, data: { list: (bySecid[params.get('mTypeAndCode')] ?? []).map((a) => ({
    Art_Title: a.title, Art_ShowTime: a.time ?? '', Art_Url: a.url ?? '' })) } }),
  // [{ title, ctime, subject, url }]
  telegraph: (list) => json({ errno: 0, data: { roll_data: list.map((n, i) => ({
    id: 0, ctime: n.ctime ?? 1772416800 + i * 60, title: n.title, shareurl: n.url ?? '',
    subjects: n.subject === undefined ? [] : [{ subject_name: n.subject }] })) } }),
};

// (request) → answer text
const aiAnswer = (answer, request) => json({ choices: [{ index: 0, message: { role: 'assistant', content: answer(request) } }] });

export async function startFakes() {
  const fakes = {
    answers: {},     // kind → test data (see BUILD; for an AI command, e.g. 'explanation', see aiAnswer), or a raw { type, body }
    log: [],         // { kind, ai, path, params, body } of every request, in arrival order
    holds: new Map(),
    count: (kind) => fakes.log.filter((r) => r.kind === kind).length,
    requests: (kind) => fakes.log.filter((r) => r.kind === kind),
    reset() {
      fakes.answers = {};
      fakes.log = [];
      for (const release of fakes.holds.values()) release();
      fakes.holds.clear();
      fakes.gates.clear();
    },
    // Requests of this kind wait until the returned function is called.
    hold(kind) {
      let release;
      const gate = new Promise((done) => { release = done; });
      fakes.holds.set(kind, release);
      fakes.gates.set(kind, gate);
      return () => {
        fakes.gates.delete(kind);
        fakes.holds.delete(kind);
        release();
      };
    },
    gates: new Map(),  // kind → promise the held requests wait on
  };
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');  // a character split across chunks stays whole
    req.on('data', (d) => { body += d; });
    req.on('end', async () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const ai = req.method === 'POST' && url.pathname.endsWith('/chat/completions');
      const request = ai ? JSON.parse(body) : null;
      const kind = ai ? taskOf(request) : kindOf(url.pathname, url.searchParams);
      fakes.log.push({ kind, ai, path: url.pathname, params: url.searchParams, body });
      await fakes.gates.get(kind);
      const data = fakes.answers[kind];
      let answer = GARBAGE;
      if (data?.body !== undefined) answer = data;
      else if (ai) answer = data === undefined ? UNAVAILABLE : aiAnswer(data, request);
      else if (data !== undefined && BUILD[kind]) answer = BUILD[kind](data, url.searchParams, body);
      else if (kind === 'sina') answer = { type: 'text/plain', body: 'var hq_str_sh000001="";\n' };
      res.writeHead(answer.status ?? 200, { 'Content-Type': answer.type });
      res.end(answer.body);
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  fakes.origin = `http://127.0.0.1:${server.address().port}`;
  fakes.close = () => new Promise((done) => server.close(done));
  return fakes;
}

const PROVIDER_KEYS = ['sina_quote', 'eastmoney_push', 'ths_hot', 'eastmoney_datacenter', 'eastmoney_stocknews',
  'cls_telegraph', 'eastmoney_fastnews'];

// A fresh core on its own store, the given store values seeded before the page loads, and a
// page on a virtual clock paused at `at`. The refresh timer is set to its longest period so
// that only the calls a test makes itself (and the start-up pass) reach the providers.
export async function openApp(t, browser, fakes, { at, store = {}, ai = false, settle = true } = {}) {
  const server = await startServe({ config: { origins: Object.fromEntries(PROVIDER_KEYS.map((k) => [k, fakes.origin])) } });
  t.after(() => server.stop());
  const settings = { interval: 600, ...(ai ? { aiBase: fakes.origin + '/v1' } : {}) };
  for (const [key, value] of Object.entries({ settings, ...store })) {
    await ipc(server, 'db_set', { key, value: JSON.stringify(value) });
  }
  if (ai) await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-test' });
  const page = await newPage(browser);
  page.setDefaultTimeout(90_000);  // the test machine is shared and at times very slow
  t.after(() => page.context().close().catch(() => {}));
  await page.clock.install({ time: at - 1000 });
  await page.clock.pauseAt(at);
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  if (settle) await page.waitForLoadState('networkidle');
  return { server, page, stored: async (key) => JSON.parse((await ipc(server, 'db_get', { key })).ok ?? 'null') };
}

export { launchBrowser };

// China time as epoch milliseconds.
export const chinaTime = (text) => Date.parse(text + '+08:00');
