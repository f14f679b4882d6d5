// One loopback server standing in for the providers the watchlist talks to: Sina quotes (GBK
// lines), Eastmoney push quotes (bare six-digit codes, prices scaled by 100), Eastmoney search
// suggestions, the chat-completions service and the holiday dataset on a package CDN. Each
// test sets what it answers; every request is recorded.
import http from 'node:http';
import { taskOf } from '../../tools/simulator/ai.mjs';
import { execFileSync } from 'node:child_process';

const gbk = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text });

// One Sina line: name, open, previous close, price, high, low, … date, time.
export const sinaLine = (code, name, prevClose, price) =>
  `var hq_str_${code}="${[name, prevClose, prevClose, price, price, price, price, price, 100, 1000,
    ...Array(20).fill(0), '2026-03-02', '10:00:00', '00'].join(',')}";`;

const sinaCodes = (path) => decodeURIComponent(path.replace(/^\/list=/, '')).split(',').filter(Boolean);

export async function startFakeMarket() {
  const fake = {
    sina: new Map(),        // Sina code → answer line ('' for the provider's empty value)
    sinaRaw: null,          // a whole answer body instead (real captured answers)
    sinaHeld: null,         // a promise the Sina answer waits for
    offline: false,         // drop every quote connection
    eastmoney: [],          // ulist diff items
    search: new Map(),      // keyword → { hits: [[code6, name, mktNum, typeName]], held: a promise to wait for }
    ai: { score: 42, analysis: '「产业链位置」测试分析。', fail: false },
    holidays: null,         // dataset body, or null for 404
    requests: [],           // { path, params, body }
    origin: '',
    count(prefix) { return fake.requests.filter((r) => r.path.startsWith(prefix)).length; },
    aiSubjects() {
      return fake.requests.filter((r) => r.path === '/chat/completions' && taskOf(JSON.parse(r.body)) === 'analysis')
        .map((r) => /「([^」]+)」/.exec(JSON.parse(r.body).messages.at(-1).content)?.[1]);
    },
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  };

  async function answer(req, res, body) {
    const url = new URL(req.url, 'http://x');
    fake.requests.push({ path: url.pathname, params: url.searchParams, body });
    if (url.pathname.startsWith('/list=')) {
      if (fake.sinaHeld) await fake.sinaHeld;
      if (fake.offline) return res.destroy();
      const text = fake.sinaRaw ?? sinaCodes(url.pathname).map((c) => fake.sina.get(c) ?? `var hq_str_${c}="";`).join('\n');
      res.writeHead(200, { 'Content-Type': 'application/javascript; charset=GBK' });
      return res.end(gbk(text + '\n'));
    }
    if (url.pathname === '/api/qt/ulist.np/get') {
      if (fake.offline) return res.destroy();
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ rc: 0, data: { total: fake.eastmoney.length, diff: fake.eastmoney } }));
    }
    if (url.pathname === '/api/suggest/get') {
      const { hits = [], held } = fake.search.get(url.searchParams.get('input')) ?? {};
      if (held) await held;
      const data = hits.map(([code, name, mktNum, typeName]) =>
        ({ Code: code, Name: name, MktNum: mktNum, Classify: 'AStock', SecurityTypeName: typeName }));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ QuotationCodeTable: { Data: data.length ? data : null, Status: 0 } }));
    }
    if (url.pathname === '/chat/completions') {
      if (fake.ai.fail) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        return res.end('{"error":{"message":"overloaded"}}');
      }
      const content = JSON.stringify({ score: fake.ai.score, analysis: fake.ai.analysis });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
    }
    if (url.pathname.endsWith('/dist/chinese-days.json')) {
      // A package CDN answers any origin.
      res.writeHead(fake.holidays ? 200 : 404, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      return res.end(fake.holidays ?? 'Not found');
    }
    res.writeHead(404);
    return res.end();
  }

  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => answer(req, res, body).catch(() => res.destroy()));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  fake.origin = `http://127.0.0.1:${server.address().port}`;
  return fake;
}

// The config.json origins that send the watchlist's providers to the fake.
export const fakeOrigins = (fake) => ({
  sina_quote: fake.origin, eastmoney_push: fake.origin, eastmoney_search: fake.origin,
  ai_default: fake.origin, holiday_data: `${fake.origin}/npm/chinese-days`,
});
