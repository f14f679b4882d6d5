// Market overview. For now the index ticker above every page; the cards of the market page
// itself come later and the page shows a quiet empty state meanwhile.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';
import { fetchQuotes, INDEX_CODES } from '../api.js';
import { DEMO_TICKER, tickerEntries } from '../ticker.js';

let realTickerDrawn = false;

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

registerPage({
  id: 'market',
  init: ({ container }) => emptyState(container, '行情', '指数、板块热度、人气榜与市场情绪将在这里展示。'),
  renderTicker,
});
