// Technical indicators in the Tongdaxin convention. Every function returns a new array of the
// input's length; nothing is rounded (display rounding is the caller's). The recursive
// averages seed from the first usable value, so their early values depend on where the
// series starts — charts therefore work on long (250-bar) series.

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

// Shared walk of EMA and SMA, Y = (a·X + b·Y′) / d: a value that is not a finite number
// repeats the previous one.
function recurse(S, a, b, d) {
  const out = new Array(S.length);
  let prev = NaN;
  let seeded = false;
  for (let i = 0; i < S.length; i++) {
    const x = S[i];
    if (isNumber(x)) {
      prev = seeded ? (a * x + b * prev) / d : x;
      seeded = true;
    }
    out[i] = prev;
  }
  return out;
}

export function EMA(S, N) {
  const k = 2 / (N + 1);
  return recurse(S, k, 1 - k, 1);
}

// Chinese SMA: Y = (M·X + (N − M)·Y′) / N.
export function SMA(S, N, M = 1) {
  return recurse(S, M, N - M, N);
}

export function MA(S, N) {
  const out = new Array(S.length);
  let sum = 0;
  for (let i = 0; i < S.length; i++) {
    sum += S[i];
    if (i >= N) sum -= S[i - N];
    out[i] = i >= N - 1 ? sum / N : NaN;
  }
  return out;
}

// The window is shortened at the start instead of leaving a gap; a NaN inside it wins, as
// with Math.max.
export function HHV(S, N) {
  const out = new Array(S.length);
  for (let i = 0; i < S.length; i++) {
    let v = S[i];
    for (let j = Math.max(0, i - N + 1); j < i; j++) {
      const x = S[j];
      if (x > v || x !== x) v = x;
    }
    out[i] = v;
  }
  return out;
}

export function LLV(S, N) {
  const out = new Array(S.length);
  for (let i = 0; i < S.length; i++) {
    let v = S[i];
    for (let j = Math.max(0, i - N + 1); j < i; j++) {
      const x = S[j];
      if (x < v || x !== x) v = x;
    }
    out[i] = v;
  }
  return out;
}

// Element-wise steps are plain loops into arrays of the final length: no callback per element
// and no growth; the summary runs on every chart draw.

export function MACD(close, S = 12, L = 26, M = 9) {
  const short = EMA(close, S);
  const long = EMA(close, L);
  const dif = new Array(close.length);
  for (let i = 0; i < close.length; i++) dif[i] = short[i] - long[i];
  const dea = EMA(dif, M);
  const macd = new Array(close.length);
  for (let i = 0; i < close.length; i++) macd[i] = (dif[i] - dea[i]) * 2;
  return { dif, dea, macd };
}

export function KDJ(high, low, close, N = 9, M1 = 3, M2 = 3) {
  const lo = LLV(low, N);
  const hi = HHV(high, N);
  const rsv = new Array(close.length);
  for (let i = 0; i < close.length; i++) {
    const range = hi[i] - lo[i];
    // A range of 0 (flat series) would divide by zero: it counts as RSV 0.
    rsv[i] = range === 0 || Number.isNaN(range) ? 0 : ((close[i] - lo[i]) / range) * 100;
  }
  const k = SMA(rsv, M1, 1);
  const d = SMA(k, M2, 1);
  const j = new Array(close.length);
  for (let i = 0; i < close.length; i++) j[i] = 3 * k[i] - 2 * d[i];
  return { k, d, j };
}

export function RSI(close, N = 6) {
  const gain = new Array(close.length);
  const move = new Array(close.length);
  for (let i = 0; i < close.length; i++) {
    const change = i === 0 ? 0 : close[i] - close[i - 1];
    gain[i] = Math.max(change, 0);
    move[i] = Math.abs(change);
  }
  const up = SMA(gain, N, 1);
  const all = SMA(move, N, 1);
  const out = new Array(close.length);
  for (let i = 0; i < close.length; i++) out[i] = all[i] === 0 ? 0 : (up[i] / all[i]) * 100;
  return out;
}

// Population standard deviation (divided by N), as the terminals draw it.
export function BOLL(close, N = 20, P = 2) {
  const mid = MA(close, N);
  const up = new Array(close.length);
  const low = new Array(close.length);
  for (let i = 0; i < close.length; i++) {
    let sd = NaN;
    if (i >= N - 1) {
      let sq = 0;
      for (let j = i - N + 1; j <= i; j++) sq += (close[j] - mid[i]) ** 2;
      sd = Math.sqrt(sq / N);
    }
    up[i] = mid[i] + P * sd;
    low[i] = mid[i] - P * sd;
  }
  return { up, mid, low };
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
  const n = candles.length;
  const close = new Array(n);
  const high = new Array(n);
  const low = new Array(n);
  for (let i = 0; i < n; i++) {
    close[i] = Number(candles[i].close);
    high[i] = Number(candles[i].high);
    low[i] = Number(candles[i].low);
  }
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
