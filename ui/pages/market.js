// Market overview: the index ticker above every page and the cards of the market page.
import { registerPage } from '../registry.js';
import { el } from '../ui.js';
import { fetchQuotes, INDEX_CODES } from '../api.js';
import { DEMO_TICKER, tickerEntries } from '../ticker.js';

let realTickerDrawn = false;
let lastSent = null;

// The last good sentiment reading (this run or the store), or null.
export const getSentiment = () => lastSent;

function tickerItem({ name, price, pct, up }) {
  const item = document.createElement('span');
  item.className = 'tick-item';
  const tone = up ? 'up-c' : 'down-c';
  const priceEl = document.createElement('b');
  priceEl.className = tone;
  priceEl.textContent = price;
  const pctEl = document.createElement('span');
  pctEl.className = tone;
  pctEl.textContent = pct;
  item.append(name + ' ', priceEl, ' ', pctEl);
  return item;
}

// Twice in a row: the track scrolls by half its width, so the second copy closes the loop.
function drawTicker(entries) {
  const track = document.getElementById('tickerTrack');
  if (!track) return;
  track.replaceChildren(...[...entries, ...entries].map(tickerItem));
}

// A failed refresh keeps the last real entries; demo entries only before any real ones.
export async function renderTicker() {
  const quotes = await fetchQuotes(INDEX_CODES);
  if (quotes) {
    drawTicker(tickerEntries(quotes));
    realTickerDrawn = true;
  } else if (!realTickerDrawn) {
    drawTicker(DEMO_TICKER);
  }
}

function cardHead(title, metaId) {
  const head = el('div', 'card-head');
  const meta = el('span', 'meta', '--:--:--');
  meta.id = metaId;
  head.append(el('span', 'bar'), el('h2', null, title), meta);
  return head;
}

function withId(node, id) {
  node.id = id;
  return node;
}

// Card order: sentiment, northbound line, AI picks (filled by the recommendation module),
// sector heat, hot list, watchlist news.
function buildMarkup(container) {
  const sent = el('section', 'card fade-in sent-card');
  sent.append(cardHead('市场情绪', 'sentMeta'), withId(el('div', 'sent-flip'), 'sentFlip'));
  const north = withId(el('div', 'north-line'), 'northLine');
  north.hidden = true;
  const rec = withId(el('section', 'card'), 'recCard');
  const heat = el('section', 'card fade-in');
  heat.append(cardHead('板块热力', 'heatMeta'), withId(el('div', 'heat-grid'), 'heatGrid'));
  const hot = withId(el('section', 'card fade-in'), 'hotCard');
  hot.hidden = true;
  hot.append(cardHead('人气榜', 'hotMeta'), withId(el('div', 'hot-list'), 'hotList'));
  const news = el('section', 'card fade-in');
  news.append(cardHead('自选股快讯', 'watchNewsMeta'), withId(el('div', 'feed'), 'feed'));
  container.replaceChildren(sent, north, rec, heat, hot, news);
}

registerPage({
  id: 'market',
  init: ({ container }) => buildMarkup(container),
  renderTicker,
});
