// The band window's page: the first watchlist securities as small gauges while the main window
// is hidden. A separate document: it reads the store itself and shares no state with the main
// window. The helpers above `startBand` are pure, so node can test them.
import { inShell, invoke } from './bridge.js';
import { fetchQuotes, pairCode } from './api.js';
import { every } from './registry.js';
import { signedPct } from './logic/ticker.js';
import { today } from './store.js';
import { cleanHoldings, portfolio, portfolioTexts } from './logic/holdings.js';
import { needleAngle } from './logic/gauge.js';
import { createGauge, setGauge } from './widgets/gauge.js';

// Needle angle in degrees: −100 points left, 0 (and no score, null) up, +100 right.
export { needleAngle };

export const MAX_SHOW = 8;
const REFRESH_MS = 10000;
const GRADIENT_ID = 'ggm';  // defined in band.html

const SUMMARY_H = 60;

// Height asked of the core, in logical pixels: grip, list padding, portfolio lines, items,
// overflow line; a lone item gets room to breathe.
export function bandHeight(items, overflow, summary = false) {
  const h = 26 + 4 + (summary ? SUMMARY_H : 0) + 76 * items + (overflow ? 18 : 0) + (items === 1 && !overflow ? 30 : 0);
  return Math.max(h, 110);
}

// Today's AI score of a code, or null (missing, another day's, or not a number).
export function validScore(entry, day) {
  if (!entry || typeof entry !== 'object' || entry.day !== day) return null;
  const score = Number(entry.score);
  return Number.isFinite(score) ? score : null;
}

export function tooltip(score) {
  const head = score === null ? '接入 AI 后显示打分' : 'AI 打分 ' + (score > 0 ? '+' : '') + score;
  return head + ' · 点击返回主窗';
}

// The change line: no trade yet today has no change to show; 0 counts as a rise.
export function changeLine(quote) {
  if (Number(quote.price) === 0) return { text: '未成交', tone: 'idle' };
  const pct = Number(quote.change_pct) || 0;
  return { text: signedPct(pct), tone: pct >= 0 ? 'up' : 'down' };
}

// What the band shows for one answer: at most MAX_SHOW rows in answer order, each carrying
// the AI score of its own watchlist code; quotes for no watchlist code are left out.
export function bandRows(quotes, codes, aiCache, day) {
  const rows = [];
  for (const q of quotes) {
    const code = pairCode(q && q.code, codes);
    if (!code) continue;
    const score = validScore(aiCache?.[code], day);
    rows.push({ code, name: String(q.name || '') || code.toUpperCase(), score, change: changeLine(q) });
  }
  return { shown: rows.slice(0, MAX_SHOW), hidden: Math.max(0, rows.length - MAX_SHOW) };
}

// The portfolio lines over the list, or null without a holding among the codes. Every
// watchlist code counts, shown or not.
export function bandSummary(quotes, codes, holdings, hide) {
  const byCode = new Map();
  for (const q of quotes) {
    const code = pairCode(q && q.code, codes);
    if (code) byCode.set(code, q);
  }
  return portfolioTexts(portfolio(codes, cleanHoldings(holdings), byCode), !!hide);
}

// Store reader: the core's store, then the local-storage mirror, then the fallback.
async function kv(key, fallback) {
  if (inShell) {
    try {
      const text = await invoke('db_get', { key });
      if (text !== null && text !== undefined) return JSON.parse(text);
    } catch { /* fall through to the mirror */ }
  }
  try {
    const text = globalThis.localStorage?.getItem('kf_' + key);
    if (text !== null && text !== undefined) return JSON.parse(text);
  } catch { /* unreadable mirror */ }
  return fallback;
}

function gauge(score) {
  const drawing = createGauge(document, GRADIENT_ID);
  drawing.setAttribute('aria-hidden', 'true');
  setGauge(drawing, score, score !== null);
  return drawing;
}

function div(className, text) {
  const node = document.createElement('div');
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function item(row) {
  const node = div('bs');
  node.title = tooltip(row.score);
  node.dataset.code = row.code;
  node.append(gauge(row.score), div('bn', row.name), div('bp ' + row.change.tone, row.change.text));
  return node;
}

let fitted = null;  // the last height asked for

function askHeight(height) {
  fitted = height;
  invoke('resize_band', { height }).catch(() => {});
}

const fit = (items, overflow, summary) => askHeight(bandHeight(items, overflow, summary));

// Showing the band gives it its standard size again; the content's height is asked back at once
// rather than after the next refresh.
function refitWhenShown(doc) {
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'visible' && fitted !== null) askHeight(fitted);
  });
}

function line(label, text, tone) {
  const node = div('bl ' + (tone || ''));
  node.append(div('bk', label), div('bv', text));
  return node;
}

function summaryBlock(t) {
  const node = div('bsum');
  node.id = 'bandSummary';
  node.title = `总市值 ${t.value} · 今日 ${t.day}（${t.dayPct}） · 总盈亏 ${t.total}`;
  node.append(line('市值', t.value), line('今日', t.day, t.dayTone), line('', t.dayPct, t.dayTone),
    line('盈亏', t.total, t.totalTone));
  return node;
}

function renderRows(list, { shown, hidden }, summary) {
  const nodes = shown.map(item);
  if (summary) nodes.unshift(summaryBlock(summary));
  if (hidden > 0) nodes.push(div('more', '还有 ' + hidden + ' 支…'));
  list.replaceChildren(...nodes);
  fit(shown.length, hidden > 0, !!summary);
}

function renderNote(list, first, second) {
  const note = div('empty', first);
  note.append(document.createElement('br'), second);
  list.replaceChildren(note);
}

function renderEmpty(list) {
  renderNote(list, '暂无自选股', '点这里返回主窗添加');
  fit(1, false);
}

async function load(list) {
  const stored = await kv('watchlist', []);
  const codes = Array.isArray(stored) ? stored.filter((c) => typeof c === 'string' && c) : [];
  if (codes.length === 0) {
    renderEmpty(list);
    return;
  }
  const [settings, aiCache, holdings] = await Promise.all([kv('settings', {}), kv('ai_cache', {}), kv('holdings', {})]);
  const source = typeof settings?.source === 'string' && settings.source ? settings.source : 'sina';
  const quotes = await fetchQuotes(codes, source);
  if (!quotes) return;
  const rows = bandRows(quotes, codes, aiCache, today());
  if (rows.shown.length > 0) renderRows(list, rows, bandSummary(quotes, codes, holdings, settings?.hideAmounts));
}

const restoreMain = () => invoke('restore_main').catch(() => {});

export function startBand(doc) {
  const list = doc.getElementById('list');
  if (!inShell) {
    // A plain browser: nothing to call, so say what this is.
    renderNote(list, '挂件预览', '在 kitefin 中显示自选股');
    return;
  }
  list.addEventListener('click', restoreMain);
  doc.getElementById('grip').addEventListener('dblclick', restoreMain);
  refitWhenShown(doc);
  load(list);
  every(REFRESH_MS, () => load(list));
}
