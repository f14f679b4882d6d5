// Positions: what the user holds of a watchlist code, and what it is worth against today's
// quote. Pure: the watch page and the band both draw from here, and node tests it. These
// figures stay on the machine; nothing here builds a request.
import { signedPct } from './ticker.js';

export const MAX_SHARES = 100_000_000;
export const MAX_PRICE = 100_000;
export const MASK = '****';
export const NONE = '--';

const WAN = 1e4;
const YI = 1e8;
const isMap = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const positive = (v) => Number.isFinite(v) && v > 0;

// ---------- input ----------

const SHARES_TEXT = /^\d+$/;
const PRICE_TEXT = /^\d+(\.\d{1,3})?$/;

export const SHARES_ERROR = `股数须为 1 到 ${MAX_SHARES} 之间的整数`;
export const COST_ERROR = `成本价须为大于 0、不超过 ${MAX_PRICE} 的数，最多 3 位小数`;
export const PAIR_ERROR = '股数和成本价要一起填';
export const TARGET_ERROR = `目标价须为大于 0、不超过 ${MAX_PRICE} 的数，最多 3 位小数`;
export const ORDER_ERROR = '“高于”的价格须大于“低于”的价格';

export function parseShares(text) {
  const t = String(text ?? '').trim();
  const n = Number(t);
  return SHARES_TEXT.test(t) && n >= 1 && n <= MAX_SHARES ? n : null;
}

export function parsePrice(text) {
  const t = String(text ?? '').trim();
  const n = Number(t);
  return PRICE_TEXT.test(t) && n > 0 && n <= MAX_PRICE ? n : null;
}

const blank = (text) => String(text ?? '').trim() === '';

// The row editor's four fields → what to store, or the first fault and its field.
// Empty shares and cost mean no holding; an empty target means none on that side.
export function readEditor({ shares, cost, above, below }) {
  let holding = null;
  if (!blank(shares) || !blank(cost)) {
    if (blank(shares) || blank(cost)) return { error: PAIR_ERROR, field: blank(shares) ? 'shares' : 'cost' };
    const n = parseShares(shares);
    if (n === null) return { error: SHARES_ERROR, field: 'shares' };
    const c = parsePrice(cost);
    if (c === null) return { error: COST_ERROR, field: 'cost' };
    holding = { shares: n, cost: c };
  }
  const targets = {};
  for (const [side, text] of [['above', above], ['below', below]]) {
    if (blank(text)) continue;
    const p = parsePrice(text);
    if (p === null) return { error: TARGET_ERROR, field: side };
    targets[side] = p;
  }
  if (targets.above !== undefined && targets.below !== undefined && targets.above <= targets.below) {
    return { error: ORDER_ERROR, field: 'above' };
  }
  return { holding, targets: Object.keys(targets).length ? targets : null };
}

// ---------- stored values ----------

// Only well-formed entries of a stored `holdings` value; a damaged one must not stop a page.
export function cleanHoldings(stored) {
  const out = {};
  if (!isMap(stored)) return out;
  for (const [code, h] of Object.entries(stored)) {
    if (!isMap(h)) continue;
    const shares = Number(h.shares);
    const cost = Number(h.cost);
    if (Number.isInteger(shares) && shares >= 1 && shares <= MAX_SHARES && positive(cost) && cost <= MAX_PRICE) {
      out[code] = { shares, cost, updated: Number(h.updated) || 0 };
    }
  }
  return out;
}

// ---------- figures ----------

const traded = (q) => isMap(q) && positive(Number(q.price));

// One code's figures, or null where there is nothing to show: never quoted, or no trade yet
// today (a price of 0 is no price, not a 100 % loss).
export function positionFigures(holding, quote) {
  if (!holding || !traded(quote)) return null;
  const { shares, cost } = holding;
  const price = Number(quote.price);
  return {
    value: price * shares,
    day: (Number(quote.change) || 0) * shares,
    total: (price - cost) * shares,
    totalPct: ((price - cost) / cost) * 100,
  };
}

// The sum over the listed codes that have a holding. Without a trade today a code counts at
// its previous close with no change; one never quoted counts at its cost.
export function portfolio(codes, holdings, quotes) {
  let value = 0;
  let day = 0;
  let total = 0;
  let base = 0;
  let count = 0;
  for (const code of codes) {
    const h = holdings[code];
    if (!h) continue;
    count += 1;
    const q = quotes.get(code);
    const change = traded(q) ? Number(q.change) || 0 : 0;
    const quotedPrev = isMap(q) && positive(Number(q.prev_close)) ? Number(q.prev_close) : null;
    const price = traded(q) ? Number(q.price) : quotedPrev ?? h.cost;
    const prev = quotedPrev ?? price - change;
    value += price * h.shares;
    day += change * h.shares;
    total += (price - h.cost) * h.shares;
    base += prev * h.shares;
  }
  if (count === 0) return null;
  return { value, day, dayPct: base > 0 ? (day / base) * 100 : null, total };
}

// ---------- text ----------

// Two decimals in 元 below 1 万, then 万, then 亿; the unit is chosen after rounding, so
// 9999.999 reads 1.00万 and never 10000.00元.
export function amountText(v, { signed = false } = {}) {
  if (!Number.isFinite(v)) return NONE;
  const abs = Math.abs(v);
  let text;
  if (Math.round(abs * 100) < WAN * 100) text = abs.toFixed(2) + '元';
  else if (Math.round((abs / WAN) * 100) < WAN * 100) text = (abs / WAN).toFixed(2) + '万';
  else text = (abs / YI).toFixed(2) + '亿';
  const zero = /^0\.00/.test(text);
  if (v < 0 && !zero) return '-' + text;
  return signed ? '+' + text : text;
}

// Gains red, losses green (the A-share colours); zero has none.
export function tone(v) {
  if (!Number.isFinite(v) || Math.round(v * 100) === 0) return 'flat';
  return v > 0 ? 'up' : 'down';
}

const amount = (v, hide, signed) => (hide ? MASK : amountText(v, { signed }));

// What a holding's row shows under its quote; amounts masked when `hide`, percents never.
export function positionTexts(holding, quote, hide = false) {
  const f = positionFigures(holding, quote);
  if (!f) return { value: NONE, day: NONE, total: NONE, totalPct: NONE, dayTone: 'flat', totalTone: 'flat' };
  return {
    value: amount(f.value, hide, false),
    day: amount(f.day, hide, true),
    total: amount(f.total, hide, true),
    totalPct: signedPct(f.totalPct),
    dayTone: tone(f.day),
    totalTone: tone(f.total),
  };
}

export function portfolioTexts(p, hide = false) {
  if (!p) return null;
  return {
    value: amount(p.value, hide, false),
    day: amount(p.day, hide, true),
    dayPct: p.dayPct === null ? NONE : signedPct(p.dayPct),
    total: amount(p.total, hide, true),
    dayTone: tone(p.day),
    totalTone: tone(p.total),
  };
}

// A price as quoted: two decimals, three when the third is needed (funds and ETFs).
export function priceText(v) {
  const n = Number(v);
  const two = n.toFixed(2);
  return Number(two) === Number(n.toFixed(3)) ? two : n.toFixed(3);
}
