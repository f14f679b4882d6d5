// What the market cards share: the last-good record every card keeps, the time labels of
// kept data, the card head.
import { el } from '../../ui.js';
import { localDateText } from '../../tradingcal.js';

export const STORE_EVERY_MS = 60 * 1000;

// ---------- time labels ----------

const pad2 = (n) => String(n).padStart(2, '0');

export function fmtCacheTs(ts) {
  const d = new Date(ts);
  const hm = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  return localDateText(d) === localDateText(new Date()) ? hm : `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${hm}`;
}

// A card's last good data: `data`, its time `ts`, whether it came from the store.
export const lastGood = () => ({ data: null, ts: 0, fromDisk: false });

export function remember(card, data, ts = Date.now(), fromDisk = false) {
  Object.assign(card, { data, ts, fromDisk });
}

// Meta text of last good data shown after a failed refresh.
export const keptMeta = (card) => (card.fromDisk ? '缓存 ' : '沿用 ') + fmtCacheTs(card.ts);

// Cold start: the store's copy is drawn only when the card has nothing as new.
export const fresher = (card, ts) => card.data && card.ts >= ts;
export const records = (list) => (Array.isArray(list) ? list.filter((r) => r !== null && typeof r === 'object') : []);

export const halfUp = (x) => Math.floor(x + 0.5);
export const finite = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
export const nonEmptyArray = (v) => Array.isArray(v) && v.length > 0;

// ---------- markup ----------

export function withId(node, id) {
  node.id = id;
  return node;
}

export function cardHead(title, metaId) {
  const head = el('div', 'card-head');
  head.append(el('span', 'bar'), el('h2', null, title), withId(el('span', 'meta', '--:--:--'), metaId));
  return head;
}
