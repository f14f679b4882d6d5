import { fakeCore } from './fake_core.mjs';
import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { useTransport } from '../../ui/bridge.js';
import { storeSet } from '../../ui/store.js';

const T0 = Date.parse('2026-03-02T02:00:00Z');
const MIN = 60 * 1000;
const ls = globalThis.localStorage;
// Lets pending promises and fire-and-forget writes land; setTimeout itself is on a fake clock.
const flush = () => new Promise((done) => setImmediate(done));

// A provider history per code: 400 daily bars, the newest dated 2026-03-01.
function history(code, n = 400) {
  const end = Date.parse('2026-03-01T00:00:00Z');
  return Array.from({ length: n }, (_, i) => {
    const date = new Date(end - (n - 1 - i) * 86400000).toISOString().slice(0, 10);
    const close = 10 + i / 100;
    return { date, open: close, close, high: close + 0.1, low: close - 0.1, volume: 1000, amount: 0, turnover: 0, code };
  });
}

let core;
let provider;  // code → bars the fake core answers with (newest `count`); absent → failure
let cacheModule = 0;

// Each test gets its own cache: a fresh instance of the module over the shared bridge and store.
const freshCache = () => import(`../../ui/klinecache.js?t=${++cacheModule}`);

beforeEach(() => {
  ls.clear();
  core = fakeCore();
  provider = new Map();
  core.answers.set('fetch_kline', ({ code, count }) => {
    const bars = provider.get(code);
    if (!bars) throw 'K线获取失败（东财/腾讯/新浪三源均未取到，请稍后重试）';
    return bars.slice(-count);
  });
  useTransport(core);
  mock.method(console, 'warn', () => {});
  mock.timers.enable({ apis: ['Date', 'setTimeout'], now: T0 });
});
afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
});

const klineCalls = () => core.calls.filter((c) => c.cmd === 'fetch_kline');

test('a longer fresh series answers shorter requests from its tail within 5 minutes', async () => {
  const { getKline } = await freshCache();
  provider.set('sh600519', history('sh600519'));
  const full = await getKline('sh600519', 'day', 250);
  assert.equal(full.candles.length, 250);
  assert.deepEqual([full.stale, full.ts], [false, T0]);

  const cases = [
    [2 * MIN, 30, false],   // hit: newest 30 of the cached 250
    [4 * MIN, 250, false],
    [5 * MIN, 30, true],    // the TTL has passed
    [6 * MIN, 251, true],   // more than any request asked for
  ];
  for (const [age, count, fetches] of cases) {
    mock.timers.setTime(T0 + age);
    const before = klineCalls().length;
    const r = await getKline('sh600519', 'day', count);
    assert.equal(klineCalls().length - before, fetches ? 1 : 0, `age ${age / MIN} min, ${count} bars`);
    assert.deepEqual(r.candles, history('sh600519').slice(-count), `${count} bars`);
    if (!fetches) assert.deepEqual([r.stale, r.ts], [false, T0]);
  }
  assert.deepEqual(klineCalls()[0].args, { code: 'sh600519', period: 'day', count: 250 });
});

test('identical concurrent requests send one command and share the answer', async () => {
  const { getKline } = await freshCache();
  provider.set('sz000001', history('sz000001'));
  const [a, b, other] = await Promise.all([
    getKline('sz000001', 'day', 30), getKline('sz000001', 'day', 30), getKline('sz000001', 'day', 60),
  ]);
  assert.equal(a, b);
  assert.equal(a.candles.length, 30);
  assert.equal(other.candles.length, 60);
  assert.deepEqual(klineCalls().map((c) => c.args.count), [30, 60], 'a different count is its own request');
  // Once settled, the request is no longer in flight: after the TTL it goes out again.
  mock.timers.setTime(T0 + 6 * MIN);
  await getKline('sz000001', 'day', 30);
  assert.equal(klineCalls().length, 3);
});

test('a short fresh fetch refreshes the tail of a longer series where the two meet', async () => {
  const { getKline } = await freshCache();
  const old = history('sh600000');
  provider.set('sh600000', old);
  await getKline('sh600000', 'day', 250);

  // Later the provider revises the newest bar (the session went on).
  const fresh = old.slice(0, -1).concat({ ...old.at(-1), close: 99 });
  provider.set('sh600000', fresh);
  mock.timers.setTime(T0 + 10 * MIN);
  assert.deepEqual((await getKline('sh600000', 'day', 30)).candles, fresh.slice(-30));

  // 220 older cached bars + the 30 fresh ones: a 250-bar request within the TTL is a hit.
  const calls = klineCalls().length;
  mock.timers.setTime(T0 + 12 * MIN);
  const long = await getKline('sh600000', 'day', 250);
  assert.equal(klineCalls().length, calls);
  assert.deepEqual(long.candles, old.slice(-250, -30).concat(fresh.slice(-30)));
  assert.deepEqual([long.stale, long.ts], [false, T0 + 10 * MIN]);
});

test('a fresh fetch that does not meet the cached series replaces it', async () => {
  const base = history('sh601318');
  const cases = [
    // The cache ends weeks before the fresh bars start: joining would leave a hole.
    ['a gap of missing days', base.slice(0, 300), base.slice(-30)],
    // The join bar has another close: the provider re-adjusted the whole history.
    ['a re-adjusted history', base, base.slice(-30).map((b) => ({ ...b, close: b.close * 0.9 }))],
  ];
  for (const [label, first, second] of cases) {
    const { getKline } = await freshCache();
    provider.set('sh601318', first);
    await getKline('sh601318', 'day', 250);
    provider.set('sh601318', second);
    mock.timers.setTime(T0 + 10 * MIN);
    assert.deepEqual((await getKline('sh601318', 'day', 30)).candles, second, label);
    const calls = klineCalls().length;
    const again = await getKline('sh601318', 'day', 250);
    assert.equal(klineCalls().length, calls + 1, `${label}: the short series does not pass for 250 bars`);
    assert.deepEqual(again.candles, second, label);
    mock.timers.setTime(T0);
  }
});

test('a failed fetch answers the last good bars as stale, or null when there never were any', async () => {
  const { getKline } = await freshCache();
  provider.set('sh600036', history('sh600036'));
  await getKline('sh600036', 'day', 60);
  provider.delete('sh600036');
  mock.timers.setTime(T0 + 60 * MIN);
  const cases = [
    [30, history('sh600036').slice(-30)],
    [250, history('sh600036').slice(-60)],
  ];
  for (const [count, bars] of cases) {
    assert.deepEqual(await getKline('sh600036', 'day', count), { candles: bars, stale: true, ts: T0 }, `${count} bars`);
  }
  assert.equal(await getKline('sh688001', 'day', 30), null);
  assert.equal(await getKline('sh600036', 'week', 30), null, 'each period is its own series');
});

test('an offline cold start serves the persisted 120 bars as stale', async () => {
  const bars = history('sh600519').slice(-120);
  storeSet('kline_cache', { 'sh600519|day': { candles: bars, count: 120, ts: T0 - 20 * 3600 * 1000 } });
  await flush();
  const { getKline, hydrateKlineCache } = await freshCache();
  await hydrateKlineCache();
  const r = await getKline('sh600519', 'day', 250);
  assert.deepEqual(r, { candles: bars, stale: true, ts: T0 - 20 * 3600 * 1000 });
  assert.equal(klineCalls().length, 1, 'the stale entry was too old to answer without asking');
});

test('start-up restores what it can and leaves the rest', async () => {
  const bars = history('x').slice(-5);
  const cases = [
    ['not an object', [bars], {}],
    ['a text', 'kline', {}],
    ['members', {
      'sh600000|day': { candles: bars, count: 0 },                 // count falls back to the bar count
      'sh600001|day': { candles: [], count: 30, ts: T0 },          // nothing to draw
      'sh600002|day': { candles: 'x', count: 30, ts: T0 },
      'sh600003|day': null,
      'sh600004|day': { candles: bars, count: 30, ts: T0 - MIN },  // fresh: answers without a request
    }, { 'sh600000|day': 1, 'sh600004|day': 0 }],  // restored key → requests it sends
  ];
  for (const [label, stored, want] of cases) {
    ls.clear();
    core.db.clear();
    core.calls.length = 0;
    storeSet('kline_cache', stored);
    await flush();
    const { hydrateKlineCache, getKline } = await freshCache();
    await hydrateKlineCache();
    for (const code of ['sh600000', 'sh600001', 'sh600002', 'sh600003', 'sh600004']) {
      const before = klineCalls().length;
      const r = await getKline(code, 'day', 5);
      const requests = want[code + '|day'];
      if (requests === undefined) {
        assert.equal(r, null, `${label}: ${code}`);
        continue;
      }
      assert.deepEqual(r.candles, bars, `${label}: ${code}`);
      assert.equal(klineCalls().length - before, requests, `${label}: ${code} requests`);
    }
  }
});

test('start-up does not overwrite a series fetched meanwhile', async () => {
  const { getKline, hydrateKlineCache } = await freshCache();
  provider.set('sh600519', history('sh600519'));
  await getKline('sh600519', 'day', 250);
  storeSet('kline_cache', { 'sh600519|day': { candles: history('old').slice(-3), count: 3, ts: 1 } });
  await flush();
  await hydrateKlineCache();
  assert.deepEqual((await getKline('sh600519', 'day', 250)).candles, history('sh600519').slice(-250));
  assert.equal(klineCalls().length, 1);
});

test('recent daily series are persisted 3 s after the last success, bounded to 40 × 120 bars', async () => {
  const { getKline } = await freshCache();
  const codes = Array.from({ length: 41 }, (_, i) => 'sz' + String(300000 + i).padStart(6, '0'));
  for (const code of codes) provider.set(code, history(code));
  for (const code of codes) {
    await getKline(code, 'day', 250);
    mock.timers.tick(1000);  // each a second after the other: the first is the oldest
  }
  await getKline(codes[0], 'week', 30);
  mock.timers.tick(1999);
  assert.equal(ls.getItem('kf_kline_cache'), null, 'each success restarts the 3 s wait');
  mock.timers.tick(1);
  const saved = JSON.parse(ls.getItem('kf_kline_cache'));
  const keys = Object.keys(saved);
  assert.ok(!keys.includes(codes[0] + '|day'), 'the 41st most recent series is left out');
  assert.deepEqual(keys.sort(), codes.slice(1).map((c) => c + '|day').sort(), 'only daily series');
  const newest = saved[codes[40] + '|day'];
  assert.deepEqual(newest, { candles: history(codes[40]).slice(-120), count: 120, ts: T0 + 40 * 1000 });
  await flush();
  assert.equal(core.db.get('kline_cache'), ls.getItem('kf_kline_cache'), 'written through the store');
});

test('mapLimit keeps the order, bounds concurrency and survives a failing item', async () => {
  const { mapLimit } = await freshCache();
  mock.timers.reset();  // the workers below wait on real promises only
  assert.deepEqual(await mapLimit([], 3, async () => 1), []);

  let running = 0;
  let peak = 0;
  const gates = [];
  const work = mapLimit([0, 1, 2, 3, 4, 5, 6], 3, async (item, index) => {
    running += 1;
    peak = Math.max(peak, running);
    await new Promise((open) => gates.push(open));
    running -= 1;
    if (item === 2) throw new Error('boom');
    return item * 10 + index;
  });
  // Release the calls newest first, so the last items finish before the first.
  while (gates.length || running) {
    await flush();
    gates.splice(0).reverse().forEach((open) => open());
  }
  assert.deepEqual(await work, [0, 11, null, 33, 44, 55, 66]);
  assert.equal(peak, 3);

  const cases = [[0, 1], [NaN, 1], [undefined, 1], [10, 2], [2.9, 2]];
  for (const [limit, want] of cases) {
    running = 0;
    peak = 0;
    const r = await mapLimit(['a', 'b'], limit, async (x) => {
      running += 1;
      peak = Math.max(peak, running);
      await flush();
      running -= 1;
      return x;
    });
    assert.deepEqual([r, peak], [['a', 'b'], want], `limit ${limit}`);
  }
});
