// Page-side indicator cost: what the K-line page computes per draw — indicatorSummary (MACD,
// KDJ, RSI 6/12, BOLL) plus the MA5/MA10 lines — on 250 and 10 000 bars, next to a naive
// version of the same that builds a window array at every step; and calcChips on 250 bars ×
// 80 bins. Median over many samples of a batch of calls.
//
//   node bench/indicators.mjs [samples]
import { indicatorSummary, MA } from '../ui/mytt.js';
import { calcChips } from '../ui/chip.js';

const samples = Number(process.argv[2] ?? 101);

function bars(n) {
  let s = 42;
  const rnd = () => ((s = (s * 16807) % 2147483647) / 2147483647);
  let close = 20;
  return Array.from({ length: n }, (_, i) => {
    const open = close;
    close = Math.max(1, open * (1 + (rnd() - 0.5) * 0.06));
    const high = Math.max(open, close) * (1 + rnd() * 0.02);
    const low = Math.min(open, close) * (1 - rnd() * 0.02);
    const volume = 1e4 + rnd() * 1e5;
    return { date: `d${i}`, open, close, high, low, volume, amount: volume * 100 * close, turnover: rnd() * 5 };
  });
}

// ---------- the naive comparison: same formulas, a fresh window array per step ----------

const sum = (xs) => xs.reduce((a, b) => a + b, 0);
const win = (S, i, N) => S.slice(Math.max(0, i - N + 1), i + 1);
function naiveRecursive(S, f) {
  const out = [];
  for (const x of S) out.push(out.length === 0 ? x : f(x, out[out.length - 1]));
  return out;
}
const naiveEMA = (S, N) => naiveRecursive(S, (x, y) => (2 * x + (N - 1) * y) / (N + 1));
const naiveSMA = (S, N) => naiveRecursive(S, (x, y) => (x + (N - 1) * y) / N);
const naiveMA = (S, N) => S.map((_, i) => (i < N - 1 ? NaN : sum(win(S, i, N)) / N));
function naiveRSI(C, N) {
  const ch = C.map((c, i) => (i ? c - C[i - 1] : 0));
  const u = naiveSMA(ch.map((x) => Math.max(x, 0)), N);
  const a = naiveSMA(ch.map(Math.abs), N);
  return u.map((v, i) => (a[i] ? (100 * v) / a[i] : 0));
}
function naiveSummary(candles) {
  const C = candles.map((c) => +c.close);
  const H = candles.map((c) => +c.high);
  const L = candles.map((c) => +c.low);
  const e26 = naiveEMA(C, 26);
  const dif = naiveEMA(C, 12).map((v, i) => v - e26[i]);
  const dea = naiveEMA(dif, 9);
  const rsv = C.map((c, i) => {
    const hh = Math.max(...win(H, i, 9));
    const ll = Math.min(...win(L, i, 9));
    return hh === ll ? 0 : (100 * (c - ll)) / (hh - ll);
  });
  const k = naiveSMA(rsv, 3);
  const d = naiveSMA(k, 3);
  const mid = naiveMA(C, 20);
  const sd = C.map((_, i) => (i < 19 ? NaN : Math.sqrt(sum(win(C, i, 20).map((x) => (x - mid[i]) ** 2)) / 20)));
  const i = C.length - 1;
  return { dif: dif[i], dea: dea[i], k: k[i], d: d[i], r6: naiveRSI(C, 6)[i], r12: naiveRSI(C, 12)[i], up: mid[i] + 2 * sd[i], ma5: naiveMA(C, 5)[i], ma10: naiveMA(C, 10)[i] };
}

function pageSummary(candles) {
  const close = new Array(candles.length);
  for (let i = 0; i < candles.length; i++) close[i] = Number(candles[i].close);
  return { ...indicatorSummary(candles), ma5: MA(close, 5).at(-1), ma10: MA(close, 10).at(-1) };
}

// ---------- timing ----------

let sink = 0;
function median(fn, input, batch) {
  for (let i = 0; i < batch * 3; i++) sink += fn(input) ? 1 : 0;  // warm-up
  const times = [];
  for (let s = 0; s < samples; s++) {
    const t = process.hrtime.bigint();
    for (let i = 0; i < batch; i++) sink += fn(input) ? 1 : 0;
    times.push(Number(process.hrtime.bigint() - t) / batch / 1000);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Both sides must compute the same figures, or the comparison means nothing.
function sameFigures(input) {
  const a = pageSummary(input);
  const b = naiveSummary(input);
  const pairs = [[a.macd.dif, b.dif], [a.macd.dea, b.dea], [a.kdj.k, b.k], [a.kdj.d, b.d], [a.rsi.r6, b.r6],
    [a.rsi.r12, b.r12], [a.boll.up, b.up], [a.ma5, b.ma5], [a.ma10, b.ma10]];
  for (const [x, y] of pairs) {
    if (!(Math.abs(x - y) <= 1e-9 * Math.max(1, Math.abs(y)))) throw new Error(`summaries differ: ${x} vs ${y}`);
  }
}

const rows = [];
for (const n of [250, 10000]) {
  const input = bars(n);
  sameFigures(input);
  const batch = n <= 250 ? 200 : 5;
  const ours = median(pageSummary, input, batch);
  const base = median(naiveSummary, input, batch);
  rows.push([`summary + MA5/MA10 ${n} bars`, ours, base, (ours * 1000) / n]);
}
const chips = median((b) => calcChips(b, 80), bars(250), 100);
rows.push(['calcChips 250 bars × 80 bins', chips, NaN, (chips * 1000) / 250]);

console.log(`node ${process.version}, ${samples} samples, median`);
console.log('case'.padEnd(32), 'µs/call'.padStart(10), 'naive µs'.padStart(10), 'ns/bar'.padStart(8));
for (const [label, t, b, perBar] of rows) {
  console.log(label.padEnd(32), t.toFixed(1).padStart(10), (Number.isNaN(b) ? '—' : b.toFixed(1)).padStart(10), perBar.toFixed(0).padStart(8));
}
if (sink < 0) console.log(sink);
