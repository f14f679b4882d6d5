// The K-line data layer in the running program: the start-up restores the persisted K-line
// cache and settles pending predictions, in a real page against `kitefin serve` and a fake
// K-line provider on loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startServe, launchBrowser, newPage, openFrame, ipc, until } from './harness.mjs';

// Daily bars per unified code, served in the primary provider's format; unknown codes get
// `data: null`, the answer of a security without bars.
const bars = new Map();
const asked = [];
let provider;
let server;
let browser;

function klineAnswer(url) {
  const secid = url.searchParams.get('secid') ?? '';
  const code = (secid.startsWith('1.') ? 'sh' : 'sz') + secid.slice(2);
  asked.push(code);
  const list = bars.get(code);
  const klines = list?.map((b) => [b.date, b.close, b.close, b.close, b.close, 1000, 100000, 1.5].join(','));
  return { data: list ? { klines } : null };
}

before(async () => {
  provider = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://provider');
    const body = url.pathname === '/api/qt/stock/kline/get' ? klineAnswer(url) : {};
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify(body));
  });
  await new Promise((done) => provider.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${provider.address().port}`;
  server = await startServe({ config: { origins: { eastmoney_kline: origin, tencent_kline: origin, sina_kline: origin } } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  provider?.close();
});

const storedPredictions = async () => JSON.parse((await ipc(server, 'db_get', { key: 'predictions' })).ok ?? '[]');

async function pageAt(chinaTime) {
  const page = await newPage(browser);
  await page.clock.setFixedTime(new Date(chinaTime));
  await openFrame(page, server);
  return page;
}

test("start-up settles predictions, but not on the day's bar before 15:00 China time", async () => {
  bars.set('sh600519', [{ date: '2026-03-12', close: 99 }, { date: '2026-03-13', close: 100 }, { date: '2026-03-16', close: 103 }]);
  const pending = {
    id: '1773367200000_abcde', code: 'sh600519', name: '贵州茅台', ts: 1773367200, refDate: '2026-03-13', refClose: 100,
    predClose: 102, predDir: 'up', conf: '中', basis: '', status: 'pending', settleDate: '', settleClose: 0, actualPct: 0,
  };
  await ipc(server, 'db_set', { key: 'predictions', value: JSON.stringify([pending]) });

  const during = await pageAt('2026-03-16T14:00:00+08:00');
  assert.ok(asked.includes('sh600519'), 'the start-up asked for the bars');
  // A run of our own, to know one has finished: the session of the 16th is still open.
  assert.equal(await during.evaluate(() => import('/winrate.js').then((w) => w.settlePredictions())), false);
  assert.equal((await storedPredictions())[0].status, 'pending');
  await during.context().close();

  const after = await pageAt('2026-03-16T15:30:00+08:00');
  let record;
  await until(async () => {
    [record] = await storedPredictions();
    return record.status === 'win';
  }, () => `the settled record in the store, still ${JSON.stringify(record)}`);
  assert.deepEqual([record.status, record.settleDate, record.settleClose, record.actualPct], ['win', '2026-03-16', 103, 3]);
  assert.deepEqual(after.consoleErrors, []);
  await after.context().close();
});

test('a cold start without a reachable provider draws the persisted bars, marked stale', async () => {
  const saved = Array.from({ length: 120 }, (_, i) => {
    const date = new Date(Date.UTC(2025, 8, 1) + i * 86400000).toISOString().slice(0, 10);
    return { date, open: 10, close: 10 + i / 100, high: 11, low: 9, volume: 1000, amount: 0, turnover: 0 };
  });
  await ipc(server, 'db_set', {
    key: 'kline_cache', value: JSON.stringify({ 'sz000001|day': { candles: saved, count: 120, ts: Date.parse('2026-01-05T07:00:00Z') } }),
  });
  const page = await pageAt('2026-03-16T10:00:00+08:00');
  const answer = await page.evaluate(() => import('/klinecache.js').then((k) => k.getKline('sz000001', 'day', 250)));
  assert.deepEqual(answer, { candles: saved, stale: true, ts: Date.parse('2026-01-05T07:00:00Z') });
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});
