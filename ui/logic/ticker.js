// Index ticker entries: what the track shows for a list of quotes. Pure.

// Shown only until the first real quotes of a run arrive; never mixed with real entries.
export const DEMO_TICKER = [
  { name: '上证指数', price: 4095.45, pct: -0.81 },
  { name: '深证成指', price: 14280.78, pct: -0.65 },
  { name: '富时A50', price: 14820.10, pct: 0.32 },
  { name: '台湾加权', price: 33400.32, pct: -0.54 },
  { name: '道琼斯', price: 46558.47, pct: -0.26 },
  { name: '纳斯达克', price: 22105.30, pct: 0.18 },
].map(({ name, price, pct }) => ({ name, price: price.toFixed(2), pct: signedPct(pct), up: pct >= 0 }));

export function signedPct(value) {
  const n = Number.isFinite(Number(value)) ? Number(value) : 0;
  return (n >= 0 ? '+' : '') + n.toFixed(2) + '%';
}

// One entry per quote, in the order given; the colour follows the change in price.
export function tickerEntries(quotes) {
  return (quotes ?? []).map((q) => ({
    name: String(q.name ?? ''),
    price: (Number(q.price) || 0).toFixed(2),
    pct: signedPct(q.change_pct),
    up: (Number(q.change) || 0) >= 0,
  }));
}
