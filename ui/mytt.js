// Technical indicators in the Tongdaxin convention. Every function returns a new array of the
// input's length; nothing is rounded (display rounding is the caller's). The recursive
// averages seed from the first usable value, so their early values depend on where the
// series starts — charts therefore work on long (250-bar) series.

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

// Shared walk of EMA and SMA: a value that is not a finite number repeats the previous one.
function recurse(S, step) {
  const out = [];
  let prev = NaN;
  let seeded = false;
  for (let i = 0; i < S.length; i++) {
    const x = S[i];
    if (isNumber(x)) {
      prev = seeded ? step(x, prev) : x;
      seeded = true;
    }
    out.push(prev);
  }
  return out;
}

const zip = (a, b, f) => a.map((x, i) => f(x, b[i]));

export function EMA(S, N) {
  const k = 2 / (N + 1);
  return recurse(S, (x, prev) => x * k + prev * (1 - k));
}

// Chinese SMA: Y = (M·X + (N − M)·Y′) / N.
export function SMA(S, N, M = 1) {
  return recurse(S, (x, prev) => (M * x + (N - M) * prev) / N);
}

export function MA(S, N) {
  const out = [];
  let sum = 0;
  for (let i = 0; i < S.length; i++) {
    sum += S[i];
    if (i >= N) sum -= S[i - N];
    out.push(i >= N - 1 ? sum / N : NaN);
  }
  return out;
}

// The window is shortened at the start instead of leaving a gap.
function windowed(S, N, pick) {
  const out = [];
  for (let i = 0; i < S.length; i++) {
    let v = S[i];
    for (let j = Math.max(0, i - N + 1); j < i; j++) v = pick(v, S[j]);
    out.push(v);
  }
  return out;
}

export const HHV = (S, N) => windowed(S, N, Math.max);
export const LLV = (S, N) => windowed(S, N, Math.min);

export function MACD(close, S = 12, L = 26, M = 9) {
  const dif = zip(EMA(close, S), EMA(close, L), (a, b) => a - b);
  const dea = EMA(dif, M);
  return { dif, dea, macd: zip(dif, dea, (a, b) => (a - b) * 2) };
}

export function KDJ(high, low, close, N = 9, M1 = 3, M2 = 3) {
  const lo = LLV(low, N);
  const hi = HHV(high, N);
  const rsv = close.map((c, i) => {
    const range = hi[i] - lo[i];
    // A bar range of 0 (flat series) would divide by zero: it counts as RSV 0.
    return range === 0 || Number.isNaN(range) ? 0 : ((c - lo[i]) / range) * 100;
  });
  const k = SMA(rsv, M1, 1);
  const d = SMA(k, M2, 1);
  return { k, d, j: zip(k, d, (a, b) => 3 * a - 2 * b) };
}

export function RSI(close, N = 6) {
  const change = close.map((c, i) => (i === 0 ? 0 : c - close[i - 1]));
  const up = SMA(change.map((x) => Math.max(x, 0)), N, 1);
  const all = SMA(change.map(Math.abs), N, 1);
  return zip(up, all, (u, a) => (a === 0 ? 0 : (u / a) * 100));
}

// Population standard deviation (divided by N), as the terminals draw it.
export function BOLL(close, N = 20, P = 2) {
  const mid = MA(close, N);
  const sd = mid.map((m, i) => {
    if (i < N - 1) return NaN;
    let sq = 0;
    for (let j = i - N + 1; j <= i; j++) sq += (close[j] - m) ** 2;
    return Math.sqrt(sq / N);
  });
  return {
    up: zip(mid, sd, (m, s) => m + P * s),
    mid,
    low: zip(mid, sd, (m, s) => m - P * s),
  };
}

export const SUMMARY_MIN_BARS = 35;

// "gold" when a crosses above b on the newest bar, "dead" when it crosses below.
function cross(a, b) {
  const i = a.length - 1;
  const p = i - 1;
  if (a[p] <= b[p] && a[i] > b[i]) return 'gold';
  if (a[p] >= b[p] && a[i] < b[i]) return 'dead';
  return '';
}

export function indicatorSummary(candles) {
  if (!Array.isArray(candles) || candles.length < SUMMARY_MIN_BARS) return null;
  const close = candles.map((c) => Number(c.close));
  const high = candles.map((c) => Number(c.high));
  const low = candles.map((c) => Number(c.low));
  const macd = MACD(close);
  const kdj = KDJ(high, low, close);
  const r6 = RSI(close, 6);
  const r12 = RSI(close, 12);
  const boll = BOLL(close);
  const i = close.length - 1;
  return {
    macd: { dif: macd.dif[i], dea: macd.dea[i], macd: macd.macd[i], cross: cross(macd.dif, macd.dea) },
    kdj: { k: kdj.k[i], d: kdj.d[i], j: kdj.j[i], cross: cross(kdj.k, kdj.d) },
    rsi: { r6: r6[i], r12: r12[i] },
    boll: { up: boll.up[i], mid: boll.mid[i], low: boll.low[i] },
  };
}
