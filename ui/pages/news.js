// The "7×24 快讯" page: the market-wide news flashes, newest first as the provider sends them,
// each marked with the local dictionary verdict. The last good list is kept in the store so a
// cold start shows real news at once; a failed fetch keeps what is on screen.
import { registerPage } from '../registry.js';
import { $, el, nowHMS } from '../ui.js';
import { inShell } from '../bridge.js';
import { storeGet, storeSet } from '../store.js';
import { fetchNews, openUrl } from '../api.js';
import { scoreNews } from '../sentiment.js';

const STORED_ENTRIES = 40;
const TAG_STYLES = new Set(['bull', 'bear', 'neutral']);

// Only a plain browser preview (no core behind the page) shows these.
const PREVIEW_NEWS = [
  { time: '09:31', txt: '（预览）沪指高开，半导体板块集体走高', url: '', tags: [['要闻', 'bull']] },
  { time: '09:45', txt: '（预览）某公司公告拟回购股份，彰显发展信心', url: '', tags: [] },
  { time: '10:02', txt: '（预览）某上市公司股东拟减持不超过1%股份', url: '', tags: [['公司', 'bull']] },
  { time: '10:20', txt: '（预览）两市成交额较上一交易日小幅放量', url: '', tags: [] },
  { time: '10:36', txt: '（预览）统计局发布月度经济数据，工业生产平稳', url: '', tags: [['宏观', 'bull']] },
];

const news = { list: inShell ? [] : PREVIEW_NEWS, hydrated: false, drawn: [] };

const text = (v) => (typeof v === 'string' ? v : '');

// A news item as fetched becomes a page entry: the provider's tag is its one badge.
function toEntry(item) {
  const tag = text(item?.tag);
  return { time: text(item?.time), txt: text(item?.txt), url: text(item?.url), tags: tag ? [[tag, 'bull']] : [] };
}

// A stored entry is outside input too: keep only well-formed badges.
function storedEntry(entry) {
  const tags = Array.isArray(entry?.tags) ? entry.tags : [];
  return {
    time: text(entry?.time), txt: text(entry?.txt), url: text(entry?.url),
    tags: tags.filter((t) => Array.isArray(t) && text(t[0]) && TAG_STYLES.has(t[1])),
  };
}

async function hydrateNewsCache() {
  news.hydrated = true;
  const stored = await storeGet('news_cache', null);
  if (Array.isArray(stored) && stored.length > 0 && news.list.length === 0) news.list = stored.map(storedEntry);
}

export async function loadNews() {
  if (!inShell) return;
  if (!news.hydrated) await hydrateNewsCache();
  const items = await fetchNews();
  if (!items) return;
  news.list = items.map(toEntry);
  storeSet('news_cache', news.list.slice(0, STORED_ENTRIES));
}

const DICTIONARY_BADGES = { bull: ['tag bull', '利好', '本地词典：利好'], bear: ['tag bear', '利空', '本地词典：利空'] };

function badges(entry) {
  const out = [];
  const verdict = DICTIONARY_BADGES[scoreNews(entry.txt).label];
  if (verdict) {
    const badge = el('span', verdict[0], verdict[1]);
    badge.title = verdict[2];
    out.push(badge);
  }
  for (const [label, style] of entry.tags) out.push(el('span', 'tag ' + style, label));
  return out;
}

function feedRow(entry, i) {
  const row = el('div', 'feed-item');
  row.dataset.i = String(i);
  if (entry.url) {
    row.classList.add('has-link');
    row.title = '点击看原文';
  }
  const body = el('div', 'feed-body');
  const tags = el('div', 'feed-tags');
  tags.append(...badges(entry));
  body.append(el('div', 'feed-txt', entry.txt), tags);
  row.append(el('span', 'feed-time num', entry.time), body);
  return row;
}

export function renderFeed(targetId = 'feedFull') {
  const target = $(targetId);
  if (!target) return;
  const meta = $('newsMeta');
  news.drawn = news.list;
  if (news.list.length === 0) {
    target.replaceChildren(el('div', 'rec-empty', '快讯加载中…'));
    if (meta) meta.textContent = '';
    return;
  }
  target.replaceChildren(...news.list.map(feedRow));
  if (meta) meta.textContent = nowHMS();
}

// Rows are looked up in the list as drawn, so a refresh between drawing and the click
// cannot open another row's link.
function onFeedClick(e) {
  const row = e.target.closest('.feed-item');
  const entry = row && news.drawn[Number(row.dataset.i)];
  if (entry?.url) openUrl(entry.url);
}

export function initNews({ container }) {
  const card = el('section', 'card fade-in news-card');
  const head = el('div', 'card-head');
  const meta = el('span', 'meta', '--:--:--');
  meta.id = 'newsMeta';
  head.append(el('span', 'bar'), el('h2', null, '7×24 快讯'), meta);
  const feed = el('div', 'feed');
  feed.id = 'feedFull';
  feed.addEventListener('click', onFeedClick);
  card.append(head, feed);
  container.replaceChildren(card);
}

registerPage({
  id: 'news',
  init: initNews,
  drawNews: () => renderFeed('feedFull'),
  loadNews: async () => {
    await loadNews();
    renderFeed('feedFull');
  },
});
