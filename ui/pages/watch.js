// The watchlist page: the user's securities with price, day change and a daily AI score
// gauge; adding by code, name or pinyin initials; deleting. Cache first: it paints at once
// from what it has and repaints quietly when the quotes arrive.
import { registerPage, run } from '../registry.js';
import { state, storeGet, storeSet, saveWatch, saveAiCache, today, aiReady } from '../store.js';
import { fetchQuotes, normalizeCode, pairCode, searchStocks, analyzeStock } from '../api.js';
import { inShell } from '../bridge.js';
import { currentPage } from '../router.js';
import { $, flashHint, nowHMS, el } from '../ui.js';
import { createGauge, gaugeGradient, setGauge } from '../widgets/gauge.js';
import { signedScore, validEntry } from '../logic/gauge.js';
// The alarms (and through them the trading calendar) watch this page's list; loading them
// here registers their timers' hooks with the frame.
import '../alarm.js';
import {
  loadPositions, newPositionLine, fillPosition, buildPortfolio, fillPortfolio, openEditor, closeEditor, checkTargets,
} from '../widgets/position.js';

const SUGGEST_DELAY_MS = 280;
const BLUR_CLOSE_MS = 180;
const GRADIENT_ID = 'watchGaugeGrad';
const FULL_CODE = /^(sh|sz)?\d{6}$/i;
const PREVIEW_HITS = [
  { code: 'sh600519', name: '贵州茅台', market: '沪A' },
  { code: 'sz300750', name: '宁德时代', market: '深A' },
  { code: 'sz002594', name: '比亚迪', market: '深A' },
];

const cacheMap = new Map();   // code → last quote
const lastNames = new Map();  // code → name
const pendingAi = new Set();  // codes whose analysis is in flight
const rows = new Map();       // code → its row's elements, kept so a needle can swing
let cacheLoad = null;
let fetching = false;
let sugHits = [];
let sugTimer = null;
let refreshedAt = '';
let ui = null;

const watchlist = () => (Array.isArray(state.watchlist) ? state.watchlist : []);
const isMap = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
// A damaged stored value must not stop the page: it reads as an empty cache.
function aiCache() {
  if (!isMap(state.aiCache)) state.aiCache = {};
  return state.aiCache;
}
const upper = (code) => String(code).toUpperCase();
const nameOf = (code, q) => (q && q.name) || lastNames.get(code) || upper(code);

// ---------- quotes ----------

function loadCacheOnce() {
  cacheLoad ??= storeGet('watch_quotes_cache', null).then((stored) => {
    if (!isMap(stored)) return;
    for (const [code, q] of Object.entries(stored)) {
      if (!q || typeof q !== 'object') continue;
      if (!cacheMap.has(code)) cacheMap.set(code, q);
      if (q.name && !lastNames.has(code)) lastNames.set(code, String(q.name));
    }
  });
  return cacheLoad;
}

// Made-up figures for a plain browser preview only; the program itself never shows them.
export function previewQuote(code) {
  const seed = [...code].reduce((sum, ch) => sum + ch.charCodeAt(0), 0);
  const pct = ((seed % 13) - 6) / 2;
  return { code, name: '模拟 ' + upper(code), price: 10 + (seed % 190) + (seed % 7) / 10, change: pct, change_pct: pct };
}

const quoteOf = (code) => cacheMap.get(code) ?? (inShell ? undefined : previewQuote(code));


export async function renderWatch() {
  await Promise.all([loadCacheOnce(), loadPositions()]);
  paint();
  const codes = watchlist();
  if (fetching || codes.length === 0 || !inShell) return;
  fetching = true;
  try {
    const quotes = await fetchQuotes([...codes]);
    if (!quotes) return;
    const fresh = [];
    for (const q of quotes) {
      const code = pairCode(q?.code, watchlist());
      if (!code) continue;
      cacheMap.set(code, q);
      if (q.name) lastNames.set(code, String(q.name));
      fresh.push([code, q]);
    }
    checkTargets(fresh, nameOf);
    storeSet('watch_quotes_cache', Object.fromEntries(cacheMap));
    refreshedAt = nowHMS();
    paint();
    for (const code of watchlist()) if (cacheMap.has(code)) ensureAnalysis(code, cacheMap.get(code));
  } finally {
    fetching = false;
  }
}

// ---------- daily AI score ----------

async function ensureAnalysis(code, q) {
  if (!aiReady() || validEntry(aiCache()[code], today()) || pendingAi.has(code)) return;
  // An untraded security has no price to judge; it is analysed once it trades.
  if (!(Number(q.price) > 0)) return;
  pendingAi.add(code);
  try {
    const answer = await analyzeStock(q.name, code, q.price, q.change_pct);
    if (!answer || !Number.isFinite(answer.score)) throw new Error('回答缺少 score');
    aiCache()[code] = { score: answer.score, analysis: String(answer.analysis ?? ''), name: q.name, day: today() };
    saveAiCache();
    if (currentPage() === 'watch') paint();
  } catch (e) {
    console.warn('AI 分析失败:', e);
  } finally {
    pendingAi.delete(code);
  }
}

function gaugeState(code) {
  if (!aiReady()) return { score: 0, valid: false, tip: '接入 AI 后分析（设置页填 API key）' };
  const entry = aiCache()[code];
  if (validEntry(entry, today())) return { score: entry.score, valid: true, tip: 'AI 打分 ' + signedScore(entry.score) };
  return { score: 0, valid: false, tip: 'AI 分析中…' };
}

function openAnalysis(code) {
  if (!aiReady()) {
    flashHint(inShell ? '先在设置页接入 AI API Key' : '浏览器预览无法调用 AI');
    return;
  }
  const entry = aiCache()[code];
  if (!validEntry(entry, today())) {
    flashHint('AI 正在分析这支股票，稍候再点');
    return;
  }
  run('showAnalysis', {
    title: (lastNames.get(code) || entry.name || upper(code)) + ' · AI 分析',
    score: entry.score,
    text: entry.analysis,
    meta: `${upper(code)} · 分析日期 ${entry.day} · 仅供参考，不构成投资建议`,
    back: 'watch',
  });
}

// ---------- paint ----------

function newRow(code) {
  const row = el('div', 'w-row');
  row.dataset.code = code;
  const nameBlock = el('div', 'w-name');
  const name = el('b');
  const codeText = el('span', 'mono');
  nameBlock.append(name, codeText);
  const gaugeBtn = el('button', 'w-gauge');
  const gauge = createGauge(document, GRADIENT_ID);
  gaugeBtn.append(gauge);
  const quoteBlock = el('div', 'w-quote');
  const price = el('div', 'w-price mono');
  const pct = el('div', 'w-pct mono');
  quoteBlock.append(price, pct);
  const hold = el('button', 'w-hold', '持');
  hold.title = '持仓与价格提醒';
  const del = el('button', 'w-del', '✕');
  del.title = '删除';
  const position = newPositionLine();
  row.append(nameBlock, gaugeBtn, quoteBlock, hold, del, position.line);
  return { row, name, codeText, gaugeBtn, gauge, quoteBlock, price, pct, position };
}

const fmt2 = (v) => (Number(v) || 0).toFixed(2);

function fillQuote(r, q) {
  r.quoteBlock.classList.remove('up-c', 'down-c', 'pending');
  if (!q) {
    r.price.textContent = '--';
    r.pct.textContent = '加载中';
    r.quoteBlock.classList.add('pending');
  } else if (!(Number(q.price) > 0)) {
    // No trade yet today (call auction, suspension): no price and no change to show.
    r.price.textContent = '--';
    r.pct.textContent = '未成交';
    r.quoteBlock.classList.add('pending');
  } else {
    const pct = Number(q.change_pct) || 0;
    r.price.textContent = fmt2(q.price);
    r.pct.textContent = (pct >= 0 ? '+' : '') + fmt2(pct) + '%';
    r.quoteBlock.classList.add(pct >= 0 ? 'up-c' : 'down-c');
  }
}

// Moves rows only when the order changed: re-inserting a row would cut its needle's swing.
function placeRows(list, wanted) {
  const current = [...list.children];
  if (current.length === wanted.length && current.every((node, i) => node === wanted[i])) return;
  list.replaceChildren(...wanted);
}

export function paint() {
  if (!ui) return;
  const codes = watchlist();
  ui.meta.textContent = codes.length ? `${codes.length} 支` + (refreshedAt ? ` · ${refreshedAt}` : '') : '';
  ui.empty.hidden = codes.length > 0;
  for (const code of rows.keys()) if (!codes.includes(code)) rows.delete(code);
  const fresh = [];
  for (const code of codes) {
    if (!rows.has(code)) {
      rows.set(code, newRow(code));
      fresh.push(code);
    }
    const r = rows.get(code);
    const q = quoteOf(code);
    r.name.textContent = nameOf(code, q);
    r.codeText.textContent = upper(code);
    fillQuote(r, q);
    fillPosition(r.position, code, q);
  }
  fillPortfolio(ui.portfolio, codes, quoteOf);
  placeRows(ui.list, codes.map((code) => rows.get(code).row));
  // New needles start straight up once laid out, then swing to their score.
  if (fresh.length) ui.list.getBoundingClientRect();
  for (const code of codes) {
    const r = rows.get(code);
    const g = gaugeState(code);
    setGauge(r.gauge, g.score, g.valid);
    r.gaugeBtn.title = g.tip;
  }
}

// ---------- adding, deleting, row clicks ----------

function addByCode(code, name) {
  if (watchlist().includes(code)) {
    flashHint('已在自选里了');
    return;
  }
  if (!Array.isArray(state.watchlist)) state.watchlist = [];
  state.watchlist.push(code);
  if (name) lastNames.set(code, String(name));
  saveWatch();
  ui.input.value = '';
  closeSuggestions();
  flashHint('已添加：' + (lastNames.get(code) || upper(code)));
  renderWatch();
}

function removeCode(code) {
  closeEditor();
  state.watchlist = watchlist().filter((c) => c !== code);
  saveWatch();
  paint();
}

const search = async (kw) => (inShell ? searchStocks(kw) : previewSearch(kw));

function previewSearch(kw) {
  const word = kw.toLowerCase();
  return PREVIEW_HITS.filter((h) => h.name.includes(kw) || h.code.includes(word));
}

const notFound = (kw) => '没找到「' + kw + '」相关的A股';

async function addWatch() {
  const kw = ui.input.value.trim();
  if (!kw) return;
  const code = normalizeCode(kw);
  if (code) {
    addByCode(code);
    return;
  }
  if (sugHits.length) {
    addByCode(sugHits[0].code, sugHits[0].name);
    return;
  }
  if (!inShell) flashHint('浏览器预览输入示例：茅台');
  const hits = await search(kw);
  if (hits.length === 0) flashHint(notFound(kw));
  else if (hits.length === 1) addByCode(hits[0].code, hits[0].name);
  else showSuggestions(kw, hits);
}

function onRowClick(e) {
  const row = e.target.closest('.w-row');
  if (!row) return;
  const code = row.dataset.code;
  if (e.target.closest('.w-edit')) return;
  if (e.target.closest('.w-del')) removeCode(code);
  else if (e.target.closest('.w-hold')) openEditor(row, code, nameOf(code, quoteOf(code)), paint);
  else if (e.target.closest('.w-gauge')) openAnalysis(code);
  else if (e.target.closest('.w-name, .w-quote')) run('showKline', code, lastNames.get(code));
}

// ---------- search drop-down ----------

function closeSuggestions() {
  clearTimeout(sugTimer);
  sugHits = [];
  ui.sug.hidden = true;
  ui.sug.replaceChildren();
}

function showSuggestions(kw, hits) {
  sugHits = hits;
  const items = hits.map((hit) => {
    const item = el('div', 'w-sug-item');
    const tag = el('span', 'tag neutral', hit.market);
    tag.hidden = !hit.market;
    item.append(el('b', null, hit.name), tag, el('span', 'w-sug-code mono', upper(hit.code)));
    // On mouse-down, before the input loses focus and closes the list.
    item.addEventListener('mousedown', (e) => {
      e.preventDefault();
      addByCode(hit.code, hit.name);
    });
    return item;
  });
  ui.sug.replaceChildren(...(items.length ? items : [el('div', 'w-sug-none', notFound(kw))]));
  ui.sug.hidden = false;
}

async function suggest(kw) {
  const hits = await search(kw);
  if (ui.input.value.trim() !== kw) return;  // typed on meanwhile: a stale answer
  showSuggestions(kw, hits);
}

function onInput() {
  clearTimeout(sugTimer);
  const kw = ui.input.value.trim();
  if (kw.length < 2 || FULL_CODE.test(kw)) {
    closeSuggestions();
    return;
  }
  sugTimer = setTimeout(() => suggest(kw), SUGGEST_DELAY_MS);
}

function onKeyDown(e) {
  if (e.isComposing) return;  // Enter and Escape that confirm or cancel an input-method word
  if (e.key === 'Enter') addWatch();
  else if (e.key === 'Escape') closeSuggestions();
}

// ---------- set-up ----------

function buildCard(container) {
  const card = el('section', 'card fade-in watch-card');
  const head = el('div', 'card-head');
  const meta = el('span', 'meta');
  meta.id = 'watchMeta';
  const portfolio = buildPortfolio(() => paint());
  head.append(el('span', 'bar'), el('h2', null, '自选股'), meta, portfolio.eye);

  const add = el('div', 'w-add');
  const field = el('div', 'w-field');
  const input = el('input', 'w-input');
  Object.assign(input, { id: 'watchInput', placeholder: '代码 / 名称 / 拼音首字母，如 600519、茅台、GZMT', autocomplete: 'off', spellcheck: false });
  const sug = el('div', 'w-sug');
  Object.assign(sug, { id: 'watchSug', hidden: true });
  field.append(input, sug);
  const addBtn = el('button', 'w-btn', '添加');
  addBtn.id = 'watchAddBtn';
  add.append(field, addBtn);

  const list = el('div', 'w-list');
  list.id = 'watchList';
  const empty = el('div', 'w-empty', '暂无自选，先加一支试试。点名称看K线，点小表盘看AI分析');
  empty.id = 'watchEmpty';
  card.append(head, portfolio.line, add, list, empty, gaugeGradient(document, GRADIENT_ID));
  container.replaceChildren(card);
  return { meta, input, sug, addBtn, list, empty, portfolio };
}

export function initWatch(container = $('page-watch')) {
  ui = buildCard(container);
  ui.addBtn.addEventListener('click', addWatch);
  // The input keeps the focus: a drop-down of several hits must not close on the blur.
  ui.addBtn.addEventListener('mousedown', (e) => e.preventDefault());
  ui.input.addEventListener('input', onInput);
  ui.input.addEventListener('keydown', onKeyDown);
  ui.input.addEventListener('blur', () => setTimeout(closeSuggestions, BLUR_CLOSE_MS));
  ui.list.addEventListener('click', onRowClick);
  paint();
}

registerPage({ id: 'watch', init: ({ container }) => initWatch(container), renderWatch });
