import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EMA, SMA, MA, HHV, LLV, MACD, KDJ, RSI, BOLL, indicatorSummary } from '../../ui/mytt.js';

// ---------- a fixed 300-bar series (deterministic random walk) ----------

function series(n, seed = 20240506) {
  let s = seed;
  const rnd = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const bars = [];
  let close = 20;
  for (let i = 0; i < n; i++) {
    const open = close;
    close = Math.max(1, open * (1 + (rnd() - 0.5) * 0.08));
    // Every 17th day is limit-locked (one price), so ranges of zero occur inside the series.
    const locked = i % 17 === 16;
    const high = locked ? close : Math.max(open, close) * (1 + rnd() * 0.03);
    const low = locked ? close : Math.min(open, close) * (1 - rnd() * 0.03);
    bars.push({ date: `d${String(i).padStart(3, '0')}`, open: locked ? close : open, close, high, low, volume: 1e5 });
  }
  return bars;
}

const bars = series(300);
const close = bars.map((b) => b.close);
const high = bars.map((b) => b.high);
const low = bars.map((b) => b.low);

// ---------- a plain reference, written from the formulas ----------

const ok = (x) => typeof x === 'number' && Number.isFinite(x);
function refRecursive(S, weightNew, weightOld, divisor) {
  let y;
  return S.map((x) => {
    if (ok(x)) y = y === undefined ? x : (weightNew * x + weightOld * y) / divisor;
    return y === undefined ? NaN : y;
  });
}
const refEMA = (S, N) => refRecursive(S, 2, N - 1, N + 1);
const refSMA = (S, N, M) => refRecursive(S, M, N - M, N);
const win = (S, i, N) => S.slice(Math.max(0, i - N + 1), i + 1);
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const refMA = (S, N) => S.map((_, i) => (i < N - 1 ? NaN : mean(S.slice(i - N + 1, i + 1))));
const refHHV = (S, N) => S.map((_, i) => Math.max(...win(S, i, N)));
const refLLV = (S, N) => S.map((_, i) => Math.min(...win(S, i, N)));

function refMACD(C) {
  const dif = refEMA(C, 12).map((v, i) => v - refEMA(C, 26)[i]);
  const dea = refEMA(dif, 9);
  return { dif, dea, macd: dif.map((v, i) => 2 * (v - dea[i])) };
}
function refKDJ(H, L, C) {
  const rsv = C.map((c, i) => {
    const hh = Math.max(...win(H, i, 9));
    const ll = Math.min(...win(L, i, 9));
    return hh === ll ? 0 : (100 * (c - ll)) / (hh - ll);
  });
  const k = refSMA(rsv, 3, 1);
  const d = refSMA(k, 3, 1);
  return { k, d, j: k.map((v, i) => 3 * v - 2 * d[i]) };
}
function refRSI(C, N) {
  const gains = C.map((c, i) => (i === 0 ? 0 : Math.max(c - C[i - 1], 0)));
  const moves = C.map((c, i) => (i === 0 ? 0 : Math.abs(c - C[i - 1])));
  const u = refSMA(gains, N, 1);
  const a = refSMA(moves, N, 1);
  return u.map((v, i) => (a[i] === 0 ? 0 : (100 * v) / a[i]));
}
function refBOLL(C) {
  const mid = refMA(C, 20);
  const sd = C.map((_, i) => (i < 19 ? NaN : Math.sqrt(mean(C.slice(i - 19, i + 1).map((x) => (x - mid[i]) ** 2)))));
  return { up: mid.map((m, i) => m + 2 * sd[i]), mid, low: mid.map((m, i) => m - 2 * sd[i]) };
}

function assertSeries(actual, expected, label) {
  assert.ok(Array.isArray(actual), `${label}: an array`);
  assert.equal(actual.length, expected.length, `${label}: length`);
  for (let i = 0; i < expected.length; i++) {
    const a = actual[i];
    const e = expected[i];
    if (Number.isNaN(e)) {
      assert.ok(Number.isNaN(a), `${label}[${i}]: NaN expected, got ${a}`);
      continue;
    }
    assert.ok(Math.abs(a - e) <= 1e-9 * Math.max(Math.abs(a), Math.abs(e)) + 1e-12, `${label}[${i}]: ${a} vs ${e}`);
  }
}

// ---------- long-series values ----------

test('every indicator matches the formulas over 300 bars, from the first bar on', () => {
  const cases = [
    ['EMA 12', EMA(close, 12), refEMA(close, 12)],
    ['EMA 26', EMA(close, 26), refEMA(close, 26)],
    ['SMA 6,1', SMA(close, 6), refSMA(close, 6, 1)],
    ['SMA 7,2', SMA(close, 7, 2), refSMA(close, 7, 2)],
    ['MA 5', MA(close, 5), refMA(close, 5)],
    ['MA 10', MA(close, 10), refMA(close, 10)],
    ['HHV 9', HHV(high, 9), refHHV(high, 9)],
    ['LLV 9', LLV(low, 9), refLLV(low, 9)],
    ['RSI 6', RSI(close, 6), refRSI(close, 6)],
    ['RSI 12', RSI(close, 12), refRSI(close, 12)],
  ];
  const groups = [
    ['MACD', MACD(close), refMACD(close), ['dif', 'dea', 'macd']],
    ['KDJ', KDJ(high, low, close), refKDJ(high, low, close), ['k', 'd', 'j']],
    ['BOLL', BOLL(close), refBOLL(close), ['up', 'mid', 'low']],
  ];
  for (const [name, got, want, keys] of groups) {
    for (const k of keys) cases.push([`${name}.${k}`, got[k], want[k]]);
  }
  for (const [label, got, want] of cases) assertSeries(got, want, label);
});

test('the summary carries the newest values of the full series', () => {
  const s = indicatorSummary(bars);
  const i = bars.length - 1;
  const m = refMACD(close);
  const k = refKDJ(high, low, close);
  const b = refBOLL(close);
  const pairs = [
    [s.macd.dif, m.dif[i]], [s.macd.dea, m.dea[i]], [s.macd.macd, m.macd[i]],
    [s.kdj.k, k.k[i]], [s.kdj.d, k.d[i]], [s.kdj.j, k.j[i]],
    [s.rsi.r6, refRSI(close, 6)[i]], [s.rsi.r12, refRSI(close, 12)[i]],
    [s.boll.up, b.up[i]], [s.boll.mid, b.mid[i]], [s.boll.low, b.low[i]],
  ];
  assertSeries(pairs.map((p) => p[0]), pairs.map((p) => p[1]), 'summary');
  assert.ok(['gold', 'dead', ''].includes(s.macd.cross));
});

test('bar values given as text are read as numbers', () => {
  const asText = bars.map((b) => ({ ...b, close: String(b.close), high: String(b.high), low: String(b.low) }));
  assert.deepEqual(indicatorSummary(asText), indicatorSummary(bars));
});

// ---------- edge cases ----------

test('recursive averages seed on the first finite value and carry it over gaps', () => {
  const cases = [
    [EMA([NaN, 10, 11], 3), [NaN, 10, 10.5]],
    [EMA([10, NaN, 12], 3), [10, 10, 11]],
    [EMA([Infinity, 10, null, '12', undefined, 13], 3), [NaN, 10, 10, 10, 10, 11.5]],
    [SMA([NaN, 6, 12], 3), [NaN, 6, 8]],
    [SMA([6, 12], 3, 2), [6, 10]],
    [EMA([], 3), []],
  ];
  for (const [got, want] of cases) assert.deepEqual(got, want);
});

test('MA leaves a gap of N-1, HHV and LLV shorten their window instead', () => {
  assert.deepEqual(MA([1, 2, 3, 4, 5], 5), [NaN, NaN, NaN, NaN, 3]);
  assert.deepEqual(MA([1, 2], 5), [NaN, NaN]);
  assert.deepEqual(MA([1, NaN, 3, 4], 2), [NaN, NaN, NaN, NaN]);
  assert.deepEqual(HHV([3, 1, 2], 9), [3, 3, 3]);
  assert.deepEqual(LLV([3, 1, 2], 9), [3, 1, 1]);
  assert.deepEqual(HHV([1, 5, 2, 3], 2), [1, 5, 5, 3]);
});

test('flat and constant series give 0, never NaN', () => {
  const flat = new Array(40).fill(7);
  const kdj = KDJ(flat, flat, flat);
  for (const key of ['k', 'd', 'j']) assert.deepEqual(kdj[key], new Array(40).fill(0), key);
  assert.deepEqual(RSI(flat, 6), new Array(40).fill(0));
  assert.deepEqual(MACD(flat).macd, new Array(40).fill(0));
  const boll = BOLL(flat);
  assert.deepEqual(boll.up.slice(19), new Array(21).fill(7));
  assert.deepEqual(boll.low.slice(19), new Array(21).fill(7));
});

test('BOLL needs 20 closes and uses the population deviation', () => {
  const short = BOLL(close.slice(0, 19));
  for (const key of ['up', 'mid', 'low']) assert.ok(short[key].every(Number.isNaN), key);
  // 20 closes alternating 1 and 3: mean 2, population deviation exactly 1.
  const alt = Array.from({ length: 20 }, (_, i) => (i % 2 ? 3 : 1));
  const b = BOLL(alt);
  assert.deepEqual([b.up[19], b.mid[19], b.low[19]], [4, 2, 0]);
});

const flatBars = (n, price = 10) => Array.from({ length: n }, (_, i) => ({ date: `d${i}`, open: price, close: price, high: price, low: price }));

test('the summary needs 35 bars', () => {
  assert.equal(indicatorSummary(flatBars(34)), null);
  assert.notEqual(indicatorSummary(flatBars(35)), null);
  assert.equal(indicatorSummary(null), null);
  assert.equal(indicatorSummary(undefined), null);
});

test('crosses count from equality on the previous bar', () => {
  const withLast = (bar) => [...flatBars(40), { date: 'last', open: 10, ...bar }];
  const cases = [
    ['a rise out of a flat line', withLast({ close: 11, high: 11, low: 10 }), 'gold', 'gold'],
    ['a fall out of a flat line', withLast({ close: 9, high: 10, low: 9 }), 'dead', ''],
    ['a flat line', flatBars(41), '', ''],
  ];
  for (const [label, list, macd, kdj] of cases) {
    const s = indicatorSummary(list);
    assert.equal(s.macd.cross, macd, `${label}: MACD`);
    assert.equal(s.kdj.cross, kdj, `${label}: KDJ`);
  }
  // A steady climb: DIF stays above DEA on both bars, so no cross.
  const climb = Array.from({ length: 60 }, (_, i) => ({ close: 10 + i, high: 10 + i, low: 9 + i }));
  assert.equal(indicatorSummary(climb).macd.cross, '');
});
