// Chip distribution from daily bars alone: each day a fraction equal to its turnover changes
// hands and leaves its old price, and the day's volume is spread around its cost centre with
// a Gaussian kernel over the price bins its range covers.

export const DEFAULT_BINS = 80;
export const MAX_BINS = 300;
const MAX_DAILY_TURNOVER = 0.98;
const KERNEL_WIDTH = 0.18;    // sigma as a share of the day's range
const LOTS_VWAP_FACTOR = 1.5; // amount / volume above this × high means volume came in lots of 100

const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

function binCount(bins) {
  const n = Math.trunc(Number(bins));
  return clamp(Number.isNaN(n) || n === 0 ? DEFAULT_BINS : n, 1, MAX_BINS);
}

// Percent as a number (2.34) or as text ("2.34%") → the fraction of the float that changed hands.
function turnoverFraction(t) {
  const pct = typeof t === 'string' ? parseFloat(t.replace('%', '').trim()) : num(t);
  const frac = Number.isFinite(pct) ? pct / 100 : 0;
  return clamp(frac, 0, MAX_DAILY_TURNOVER);
}

function priceAxis(candles, bins) {
  let minPrice = Infinity;
  let maxPrice = -Infinity;
  for (const c of candles) {
    const low = num(c.low);
    const high = num(c.high);
    if (low > 0) minPrice = Math.min(minPrice, low);
    if (high > 0) maxPrice = Math.max(maxPrice, high);
  }
  if (minPrice === Infinity || maxPrice === -Infinity || maxPrice < minPrice) return null;
  if (maxPrice === minPrice) maxPrice = minPrice * 1.001;
  const width = (maxPrice - minPrice) / bins;
  return width > 0 ? { minPrice, maxPrice, width } : null;
}

function costCentre(bar, low, high, volume) {
  const amount = num(bar.amount);
  if (amount > 0 && volume > 0) {
    let vwap = amount / volume;
    if (vwap > LOTS_VWAP_FACTOR * high) vwap /= 100;
    if (Number.isFinite(vwap) && vwap > 0) return clamp(vwap, low, high);
  }
  const close = num(bar.close);
  if (close > 0) return clamp((high + low + close) / 3, low, high);
  return (low + high) / 2;
}

function addBar(dist, axis, v, low, high, centre) {
  const { minPrice, width } = axis;
  const last = dist.length - 1;
  const binOf = (price) => clamp(Math.floor((price - minPrice) / width), 0, last);
  const loIdx = binOf(low);
  const hiIdx = binOf(high);
  // A one-price day (limit-locked) has no range to spread over.
  if (high - low < 1e-9 * Math.max(1, high)) {
    dist[binOf((low + high) / 2)] += v;
    return;
  }
  const m = Number.isFinite(centre) ? clamp(centre, low, high) : (low + high) / 2;
  const sigma = Math.max(KERNEL_WIDTH * (high - low), Math.max(high * 1e-6, 1e-6));
  const weights = [];
  let total = 0;
  for (let i = loIdx; i <= hiIdx; i++) {
    const price = minPrice + (i + 0.5) * width;
    const w = price >= low && price <= high ? Math.exp(-0.5 * ((price - m) / sigma) ** 2) : 0;
    weights.push(w);
    total += w;
  }
  if (total <= 0) {
    // Narrower than one bin: no bin centre lies inside the day's range.
    const share = v / (hiIdx - loIdx + 1);
    for (let i = loIdx; i <= hiIdx; i++) dist[i] += share;
    return;
  }
  for (let i = loIdx; i <= hiIdx; i++) dist[i] += (v * weights[i - loIdx]) / total;
}

export function calcChips(candles, bins = DEFAULT_BINS) {
  if (!Array.isArray(candles) || candles.length === 0) return null;
  const n = binCount(bins);
  const axis = priceAxis(candles, n);
  if (!axis) return null;

  const dist = new Array(n).fill(0);
  for (const bar of candles) {
    // Every bar decays the older chips, also a bar that adds nothing itself.
    const keep = 1 - turnoverFraction(bar.turnover);
    for (let i = 0; i < n; i++) dist[i] *= keep;
    let low = num(bar.low);
    let high = num(bar.high);
    const volume = num(bar.volume);
    if (volume <= 0 || low <= 0 || high <= 0) continue;
    if (high < low) [low, high] = [high, low];
    addBar(dist, axis, volume, low, high, costCentre(bar, low, high, volume));
  }

  const lastBar = candles[candles.length - 1];
  const current = num(lastBar.close) > 0 ? num(lastBar.close) : num(lastBar.high);
  const sumVol = dist.reduce((a, b) => a + b, 0);
  let costSum = 0;
  let profitVol = 0;
  const items = dist.map((vol, i) => {
    const price = axis.minPrice + (i + 0.5) * axis.width;
    costSum += vol * price;
    if (price <= current) profitVol += vol;
    return { price, vol, ratio: sumVol > 0 ? vol / sumVol : 0 };
  });
  return {
    current,
    avgCost: sumVol > 0 ? costSum / sumVol : 0,
    profitRatio: sumVol > 0 ? profitVol / sumVol : 0,
    minPrice: axis.minPrice,
    maxPrice: axis.maxPrice,
    sumVol,
    items,
  };
}
