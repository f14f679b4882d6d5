// The cards of the market page. Every card keeps its last real data on a failed refresh
// (marked with its time) and starts from the previous run's data in the store. Made-up
// figures appear only where nothing real was ever seen, and never reach the store.
import { registerPage, run, every } from '../registry.js';
import { currentPage } from '../router.js';
import { $, el, errorText, nowHMS } from '../ui.js';
import { inShell } from '../bridge.js';
import { state, storeGet, storeSet, aiReady, today, trimMap, STORE_CAPS } from '../store.js';
import {
  fetchSectors, fetchSentiment, fetchHotStocks, fetchNorthFlow, fetchStockNews, classifyNews, explainSentiment, openUrl,
} from '../api.js';
import { signedPct } from '../logic/ticker.js';
import { localDateText } from '../tradingcal.js';
import { isChinaToday } from '../logic/marketclock.js';
import {
  clampScore, scoreText, explanationText, sentimentDetail, explanationKey, lastReading,
} from '../sentiment.js';

const STORE_EVERY_MS = 60 * 1000;
const HEAT_REUSE_MS = 25 * 1000;
const HOT_REUSE_MS = 5 * 60 * 1000;
const NORTH_MAX_AGE_MS = 2 * 3600 * 1000;
const NORTH_PERIOD_MS = 30 * 60 * 1000;
const HOT_ROWS = 10;
const WATCH_NEWS_STORED = 20;
const WATCH_NEWS_SHOWN = 6;
const CLASSIFY_BATCH = 20;

const DEMO_HEAT = [
  ['机器人', 3.2, 0.9], ['人工智能', 2.7, 0.78], ['半导体', 1.4, 0.55],
  ['券商', 0.9, 0.42], ['消费', -0.6, -0.35], ['油气', -1.8, -0.7],
].map(([name, pct, v]) => ({ name, chg: signedPct(pct), v }));

const DEMO_SENTIMENT = {
  score: -45.97,
  label: '偏空谨慎',
  components: [['上证指数', -0.81, 0.35], ['深证成指', -0.65, 0.25], ['创业板指', -1.10, 0.20], ['沪深300', -0.74, 0.20]]
    .map(([name, change_pct, weight]) => ({ name, change_pct, weight })),
};

// ---------- time labels ----------

const pad2 = (n) => String(n).padStart(2, '0');

export function fmtCacheTs(ts) {
  const d = new Date(ts);
  const hm = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  return localDateText(d) === localDateText(new Date()) ? hm : `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${hm}`;
}

// A card's last good data: `data`, its time `ts`, whether it came from the store.
const lastGood = () => ({ data: null, ts: 0, fromDisk: false });

function remember(card, data, ts = Date.now(), fromDisk = false) {
  Object.assign(card, { data, ts, fromDisk });
}

// Meta text of last good data shown after a failed refresh.
const keptMeta = (card) => (card.fromDisk ? '缓存 ' : '沿用 ') + fmtCacheTs(card.ts);

const halfUp = (x) => Math.floor(x + 0.5);
const finite = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
const nonEmptyArray = (v) => Array.isArray(v) && v.length > 0;

// ---------- sentiment gauge ----------

const sent = lastReading;
const explanations = new Map();  // explanationKey → Promise of the AI text, for this run
let whyOpened = 0;  // which opening of the flip side an arriving answer belongs to

const isReading = (s) => s !== null && typeof s === 'object' && Number.isFinite(s.score);

function sentTone(score) {
  if (score >= 25) return ['rgba(255,77,79,.15)', 'var(--up)'];
  if (score <= -25) return ['rgba(20,200,125,.15)', 'var(--down)'];
  return ['rgba(245,166,35,.15)', 'var(--warn)'];
}

function paintSentiment(s, meta) {
  const score = clampScore(s.score);
  const [ground, colour] = sentTone(score);
  const tag = $('sentTag');
  if (!tag) return;
  $('sentVal').textContent = scoreText(score);
  tag.textContent = String(s.label ?? '');
  Object.assign(tag.style, { background: ground, color: colour });
  $('needle').style.transform = `rotate(${score * 0.9}deg)`;
  $('sentMeta').textContent = meta;
}

export async function renderSentiment() {
  const s = await fetchSentiment();
  if (isReading(s)) {
    remember(sent, s);
    if (sent.ts - sent.written > STORE_EVERY_MS) {
      storeSet('sent_cache', { s, ts: sent.ts });
      sent.written = sent.ts;
    }
    paintSentiment(s, nowHMS());
  } else if (sent.data) {
    paintSentiment(sent.data, keptMeta(sent));
  } else {
    // A plain browser preview remembers the demo so its flip side can be tried.
    if (!inShell) remember(sent, DEMO_SENTIMENT);
    paintSentiment(DEMO_SENTIMENT, '演示数据');
  }
}

function whyRow(c) {
  const row = el('div', 'why-row');
  const pct = finite(c?.change_pct);
  row.append(el('span', 'why-name', c?.name ?? ''), el('span', 'num ' + (pct >= 0 ? 'up-c' : 'down-c'), signedPct(pct)),
    el('span', 'num why-weight', '×' + Math.round(finite(c?.weight) * 100) + '%'));
  return row;
}

function flipSentiment(back) {
  $('sentFlip')?.classList.toggle('flipped', back);
}

async function openSentWhy() {
  const s = sent.data;
  if (!s) return;
  const components = Array.isArray(s.components) ? s.components : [];
  $('sentWhyTitle').textContent = '为什么是「' + s.label + '」';
  $('sentWhyIdx').replaceChildren(...components.map(whyRow));
  const txt = $('sentWhyTxt');
  const base = explanationText(s);
  const opening = ++whyOpened;
  flipSentiment(true);
  if (!aiReady()) {
    txt.textContent = base + '\n\n接入 AI（设置页）后，这里会有结合盘面的进一步解读。';
    return;
  }
  const key = explanationKey(today(), s.label, s.score);
  let answer = explanations.get(key);
  if (!answer) {
    txt.textContent = base + '\n\nAI 解读中…';
    answer = explainSentiment(s.score, s.label, sentimentDetail(components));
    explanations.set(key, answer);
    answer.catch(() => explanations.delete(key));  // a failure is asked again next time
  }
  try {
    const text = await answer;
    if (opening === whyOpened) txt.textContent = base + '\n\nAI 解读：' + String(text ?? '');
  } catch (e) {
    if (opening === whyOpened) txt.textContent = base + '\n\nAI 解读失败：' + errorText(e);
  }
}

// ---------- sector heat grid ----------

const heat = { ...lastGood(), written: 0, busy: false, error: '' };

export function heatColor(v) {
  const x = Number.isFinite(v) ? v : 0;
  const a = 0.24 + Math.min(0.5, Math.abs(x) * 0.55);
  const border = Math.min(0.95, a + 0.25);
  const rgb = x >= 0 ? '255,77,79' : '20,200,125';
  return { background: `rgba(${rgb},${a})`, color: x >= 0 ? '#ff9a9b' : '#7ee3b4', borderColor: `rgba(${rgb},${border})` };
}

const heatCell = (record) => {
  const pct = finite(record.change_pct);
  return { name: String(record.name ?? ''), chg: signedPct(pct), v: Math.max(-1, Math.min(1, pct / 4)) };
};

// All boards when there are at most six, else the four strongest and the two weakest.
export function pickCells(records) {
  const chosen = records.length <= 6 ? records : [...records.slice(0, 4), ...records.slice(-2)];
  return chosen.map(heatCell);
}

// The sector cells, or null after remembering why not.
async function pickSectors() {
  if (!inShell) return null;
  const { answer: records, error } = await fetchSectors();
  if (error !== undefined) {
    heat.error = error.slice(0, 80);
    return null;
  }
  if (!Array.isArray(records) || records.length < 3) {
    heat.error = Array.isArray(records) ? `仅返回 ${records.length} 个板块` : '';
    return null;
  }
  return pickCells(records);
}

function paintHeat(cells, meta, tooltip = '') {
  const grid = $('heatGrid');
  if (!grid) return;
  grid.replaceChildren(...cells.map((c) => {
    const cell = el('div', 'heat-cell');
    Object.assign(cell.style, heatColor(Number(c.v)));
    cell.append(el('span', 'heat-name', c.name ?? ''), el('span', 'heat-chg num', c.chg ?? ''));
    return cell;
  }));
  grid.title = tooltip;
  $('heatMeta').textContent = meta;
}

export async function renderHeat() {
  if (heat.data && !heat.fromDisk && Date.now() - heat.ts < HEAT_REUSE_MS) {
    paintHeat(heat.data, nowHMS());
    return;
  }
  if (heat.busy) {
    if (heat.data) paintHeat(heat.data, heat.fromDisk ? '缓存 ' + fmtCacheTs(heat.ts) : nowHMS());
    return;
  }
  heat.busy = true;
  let cells;
  try {
    cells = await pickSectors();
  } finally {
    heat.busy = false;
  }
  if (cells) {
    remember(heat, cells);
    if (heat.ts - heat.written > STORE_EVERY_MS) {
      storeSet('heat_cache', { data: cells, ts: heat.ts });
      heat.written = heat.ts;
    }
    paintHeat(cells, nowHMS());
  } else if (heat.data) {
    paintHeat(heat.data, keptMeta(heat));
  } else {
    paintHeat(DEMO_HEAT, heat.error ? '演示·' + heat.error : '演示数据', '演示数据（接口暂未成功）');
  }
}

// ---------- northbound line ----------

let northBusy = false;

function paintNorth(list) {
  const line = $('northLine');
  if (!line) return;
  line.hidden = !list;
  if (!list) return;
  const d = list[0];
  const hu = finite(d.hu);
  const sz = finite(d.sz);
  line.replaceChildren('北向资金 ' + String(d.date ?? '').slice(5, 10) + ' 成交 ', el('b', 'num', halfUp(hu + sz) + '亿'),
    `（沪 ${halfUp(hu)} + 深 ${halfUp(sz)}）· 净买额自2024-08起不再披露`);
}

export async function renderNorth() {
  if (!inShell || northBusy) return;
  northBusy = true;
  try {
    const cache = await storeGet('north_cache', null);
    let list = nonEmptyArray(cache?.list) ? cache.list : null;
    if (!list || !(Date.now() - Number(cache.ts) <= NORTH_MAX_AGE_MS)) {
      const fresh = await fetchNorthFlow();
      if (fresh) {
        list = fresh;
        storeSet('north_cache', { list, ts: Date.now() });
      }
    }
    paintNorth(list);
  } catch (e) {
    console.warn('北向资金失败:', e);
  } finally {
    northBusy = false;
  }
}

// ---------- hot list ----------

const hot = { ...lastGood(), busy: false, shown: [] };

function hotRow(rec, i) {
  const row = el('div', 'hot-row');
  row.dataset.i = String(i);
  const pct = finite(rec.change_pct);
  const name = el('div', 'hot-name');
  name.append(el('span', null, rec.name ?? ''), el('small', 'num', String(rec.code ?? '').slice(2)));
  row.append(el('span', 'hot-rank num' + (i < 3 ? ' top' : ''), Number(rec.rank) || i + 1), name);
  if (rec.tag) row.append(el('span', 'hot-tag', rec.tag));
  row.append(el('span', 'hot-chg num ' + (pct >= 0 ? 'up-c' : 'down-c'), signedPct(pct)));
  return row;
}

function paintHot(list, meta) {
  const card = $('hotCard');
  if (!card) return;
  hot.shown = list.slice(0, HOT_ROWS);
  $('hotList').replaceChildren(...hot.shown.map(hotRow));
  $('hotMeta').textContent = meta;
  card.hidden = false;
}

export async function renderHot() {
  if (!inShell) return;
  if (hot.data && !hot.fromDisk && Date.now() - hot.ts < HOT_REUSE_MS) {
    paintHot(hot.data, fmtCacheTs(hot.ts));
    return;
  }
  if (hot.busy) return;
  hot.busy = true;
  let list;
  try {
    list = await fetchHotStocks();
  } finally {
    hot.busy = false;
  }
  if (list) {
    remember(hot, list);
    storeSet('hot_cache', { list, ts: hot.ts });
    paintHot(list, nowHMS());
  } else if (hot.data) {
    paintHot(hot.data, keptMeta(hot));
  }
}

function onHotClick(e) {
  const row = e.target.closest('.hot-row');
  const rec = row && hot.shown[Number(row.dataset.i)];
  if (rec) run('showKline', rec.code, rec.name);
}

// ---------- cold start ----------

// Draws the previous run's real data at once; it never blocks the first real fetch.
export async function hydrateMarketCache() {
  if (!inShell) return;
  const [heatCache, sentCache, hotCache] = await Promise.all(
    ['heat_cache', 'sent_cache', 'hot_cache'].map((key) => storeGet(key, null)));
  ensureMarkup();
  const fresher = (card, ts) => card.data && card.ts >= ts;
  const records = (list) => (Array.isArray(list) ? list.filter((r) => r !== null && typeof r === 'object') : []);
  const heatCells = records(heatCache?.data);
  const hotList = records(hotCache?.list);
  if (heatCells.length > 0 && !fresher(heat, finite(heatCache.ts))) {
    remember(heat, heatCells, finite(heatCache.ts), true);
    paintHeat(heat.data, keptMeta(heat));
  }
  if (isReading(sentCache?.s) && !fresher(sent, finite(sentCache.ts))) {
    remember(sent, sentCache.s, finite(sentCache.ts), true);
    paintSentiment(sent.data, keptMeta(sent));
  }
  if (hotList.length > 0 && !fresher(hot, finite(hotCache.ts))) {
    remember(hot, hotList, finite(hotCache.ts), true);
    paintHot(hot.data, keptMeta(hot));
  }
}

// ---------- watchlist news ----------

const watchNews = { list: [], hydrated: false, labels: new Map(), labelsLoaded: false };

function labelOf(value) {
  const n = Number(value);
  return Number.isInteger(n) && n !== 0 ? Math.sign(n) : 0;
}

async function loadLabels() {
  if (watchNews.labelsLoaded) return;
  watchNews.labelsLoaded = true;
  const stored = await storeGet('news_sentiment', null);
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return;
  for (const [txt, label] of Object.entries(stored)) {
    if (!watchNews.labels.has(txt)) watchNews.labels.set(txt, labelOf(label));
  }
}

async function classifyWatchNews() {
  if (!aiReady() || watchNews.list.length === 0) return;
  const titles = [...new Set(watchNews.list.map((item) => String(item.txt ?? '')))]
    .filter((t) => !watchNews.labels.has(t)).slice(0, CLASSIFY_BATCH);
  if (titles.length === 0) return;
  const labels = await classifyNews(titles);
  if (!labels) return;
  titles.forEach((t, i) => watchNews.labels.set(t, labelOf(labels[i])));
  storeSet('news_sentiment', Object.fromEntries(trimMap(watchNews.labels, STORE_CAPS.news_sentiment)));
  if (currentPage() === 'market') renderWatchNews();
}

// The stored verdicts are read before the network answer, so the cached list is drawn
// with its arrows while the fetch is still under way.
export async function loadWatchNews() {
  if (aiReady()) await loadLabels();
  if (!watchNews.hydrated) {
    watchNews.hydrated = true;
    if (watchNews.list.length === 0) {
      const cached = await storeGet('watch_news_cache', null);
      if (Array.isArray(cached) && watchNews.list.length === 0) watchNews.list = cached;
    }
  }
  const codes = Array.isArray(state.watchlist) ? state.watchlist : [];
  if (codes.length === 0) {
    watchNews.list = [];
    return;
  }
  const items = await fetchStockNews(codes);
  if (items) {
    watchNews.list = items;
    storeSet('watch_news_cache', items.slice(0, WATCH_NEWS_STORED));
  }
  await classifyWatchNews();
}

// "YYYY-MM-DD HH:MM:SS" (China time): the time today, the date on other days; anything shorter unchanged.
function newsTime(time) {
  const t = String(time ?? '');
  if (t.length < 16) return t;
  return isChinaToday(t) ? t.slice(11, 16) : t.slice(5, 10);
}

const ARROWS = { 1: ['▲', 'up-c', '利好'], [-1]: ['▼', 'down-c', '利空'], 0: ['—', 'muted', '中性/影响不明'] };

// The item's own numeric sentiment wins over the AI's verdict.
function arrowOf(item) {
  if (typeof item.sentiment === 'number') return ARROWS[Math.sign(item.sentiment) || 0];
  const label = watchNews.labels.get(String(item.txt ?? ''));
  return label === undefined ? null : ARROWS[label];
}

function watchNewsItem(item, i) {
  const row = el('div', 'feed-item wn-item');
  row.dataset.i = String(i);
  if (item.url) {
    row.classList.add('has-link');
    row.title = '点击打开原文';
  }
  row.append(el('span', 'feed-time num', newsTime(item.time)));
  const body = el('div', 'feed-body');
  const text = el('div', 'feed-txt');
  const arrow = arrowOf(item);
  if (arrow) {
    const mark = el('span', 'wn-arrow ' + arrow[1], arrow[0]);
    mark.title = arrow[2];
    text.append(mark);
  }
  text.append(String(item.txt ?? ''));
  body.append(text);
  if (item.tag) {
    const tags = el('div', 'feed-tags');
    tags.append(el('span', 'tag neutral', item.tag));
    body.append(tags);
  }
  row.append(body);
  return row;
}

function emptyFeed(lines) {
  const box = el('div', 'wn-empty');
  box.append(...lines.map((line) => el('p', null, line)));
  return box;
}

let watchNewsShown = [];

export function renderWatchNews() {
  const feed = $('feed');
  if (!feed) return;
  const meta = $('watchNewsMeta');
  watchNewsShown = [];
  if (inShell && (state.watchlist?.length ?? 0) === 0) {
    feed.replaceChildren(emptyFeed(['添加自选股后，这里展示与它们相关的最新快讯']));
    meta.textContent = '相关快讯';
  } else if (watchNews.list.length === 0) {
    feed.replaceChildren(emptyFeed(['暂无自选股相关快讯（近 200 条 7×24 中未提及）', '全部快讯见底部「快讯」']));
    meta.textContent = '相关快讯';
  } else {
    watchNewsShown = watchNews.list.slice(0, WATCH_NEWS_SHOWN);
    feed.replaceChildren(...watchNewsShown.map(watchNewsItem));
    meta.textContent = '相关 ' + watchNews.list.length + ' 条';
  }
}

function onWatchNewsClick(e) {
  const row = e.target.closest('.feed-item');
  const item = row && watchNewsShown[Number(row.dataset.i)];
  if (item?.url) openUrl(item.url);
}

// ---------- markup and start-up ----------

const SVG_NS = 'http://www.w3.org/2000/svg';

function svg(tag, attrs) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
}

function gauge() {
  const drawing = svg('svg', { viewBox: '0 0 200 120', class: 'gauge' });
  const grad = svg('linearGradient', { id: 'sentGrad', x1: '0', y1: '0', x2: '1', y2: '0' });
  for (const [offset, colour] of [['0', '#14c87d'], ['.5', '#f5a623'], ['1', '#ff4d4f']]) {
    grad.append(svg('stop', { offset, 'stop-color': colour }));
  }
  const defs = svg('defs', {});
  defs.append(grad);
  const arc = 'M14 100 A86 86 0 0 1 186 100';
  const needle = svg('g', { id: 'needle', class: 'needle' });
  needle.append(svg('line', { x1: '100', y1: '100', x2: '100', y2: '28' }), svg('circle', { cx: '100', cy: '100', r: '5' }));
  drawing.append(defs, svg('path', { d: arc, class: 'gauge-track' }), svg('path', { d: arc, class: 'gauge-arc' }), needle);
  return drawing;
}

function withId(node, id) {
  node.id = id;
  return node;
}

function cardHead(title, metaId) {
  const head = el('div', 'card-head');
  head.append(el('span', 'bar'), el('h2', null, title), withId(el('span', 'meta', '--:--:--'), metaId));
  return head;
}

function sentimentCard() {
  const card = el('section', 'card fade-in sent-card');
  const front = withId(el('div', 'sent-face sent-front'), 'sentFront');
  const reading = el('div', 'sent-reading');
  reading.append(withId(el('span', 'sent-val num', '--'), 'sentVal'), withId(el('span', 'sent-tag', '--'), 'sentTag'));
  front.append(gauge(), reading, el('p', 'sent-scale', '市场情绪强弱 · 谨慎 ←→ 乐观'),
    el('p', 'sent-hint', '点击表盘，翻面看「为什么」→'));
  const back = el('div', 'sent-face sent-back');
  const head = el('div', 'why-head');
  head.append(withId(el('h3', null, ''), 'sentWhyTitle'), withId(el('button', 'back-btn', '← 返回'), 'sentBackBtn'));
  back.append(head, withId(el('div', 'why-idx'), 'sentWhyIdx'), withId(el('p', 'why-txt selectable'), 'sentWhyTxt'));
  const flip = withId(el('div', 'sent-flip'), 'sentFlip');
  flip.append(front, back);
  card.append(cardHead('市场情绪', 'sentMeta'), flip);
  return card;
}

// Card order: sentiment, northbound line, AI picks (filled by the recommendation module),
// sector heat, hot list, watchlist news.
function buildMarkup(container) {
  const north = withId(el('div', 'north-line'), 'northLine');
  north.hidden = true;
  const rec = withId(el('section', 'card'), 'recCard');
  const heatCard = el('section', 'card fade-in');
  heatCard.append(cardHead('板块热力', 'heatMeta'), withId(el('div', 'heat-grid'), 'heatGrid'));
  const hotCard = withId(el('section', 'card fade-in'), 'hotCard');
  hotCard.hidden = true;
  hotCard.append(cardHead('人气榜', 'hotMeta'), withId(el('div', 'hot-list'), 'hotList'),
    el('p', 'card-foot', '同花顺个股热度（小时榜）· 点击查看K线 · 热度≠推荐，仅供参考'));
  const newsCard = el('section', 'card fade-in');
  newsCard.append(cardHead('自选股快讯', 'watchNewsMeta'), withId(el('div', 'feed'), 'feed'));
  container.replaceChildren(sentimentCard(), north, rec, heatCard, hotCard, newsCard);
}

// The store may be read before the page is initialised; the cards exist from whichever
// comes first.
function ensureMarkup(container = $('page-market')) {
  if (container && !$('sentFlip')) buildMarkup(container);
}

export function initMarket({ container } = {}) {
  ensureMarkup(container);
  $('hotList').addEventListener('click', onHotClick);
  $('feed').addEventListener('click', onWatchNewsClick);
  $('sentFront').addEventListener('click', openSentWhy);
  $('sentBackBtn').addEventListener('click', (e) => {
    e.stopPropagation();
    flipSentiment(false);
  });
  renderNorth();
  every(NORTH_PERIOD_MS, renderNorth);
}

registerPage({
  id: 'market',
  init: initMarket,
  renderSentiment,
  renderHeat,
  renderHot,
  hydrateMarketCache,
  drawWatchNews: renderWatchNews,
  loadWatchNews: async () => {
    await loadWatchNews();
    renderWatchNews();
  },
});
