// The watchlist news card: the latest items that mention a watchlist security, each with the
// AI's verdict (good, bad, neutral) when AI is set up; an item with a link opens it.
import { $, el } from '../../ui.js';
import { currentPage } from '../../router.js';
import { inShell } from '../../bridge.js';
import { state, storeGet, storeSet, aiReady, trimMap, STORE_CAPS } from '../../store.js';
import { fetchStockNews, classifyNews, openUrl } from '../../api.js';
import { isChinaToday } from '../../logic/marketclock.js';
import { withId, cardHead } from './shared.js';

const WATCH_NEWS_STORED = 20;
const WATCH_NEWS_SHOWN = 6;
const CLASSIFY_BATCH = 20;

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

export function watchNewsCard() {
  const card = el('section', 'card fade-in');
  card.append(cardHead('自选股快讯', 'watchNewsMeta'), withId(el('div', 'feed'), 'feed'));
  return card;
}

export function wireWatchNews() {
  $('feed').addEventListener('click', onWatchNewsClick);
}
