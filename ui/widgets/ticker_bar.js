// The index ticker above every page: a crawling track of index quotes (the motion is main's).
import { registerPage } from '../registry.js';
import { el } from '../ui.js';
import { fetchQuotes, INDEX_CODES } from '../api.js';
import { DEMO_TICKER, tickerEntries } from '../logic/ticker.js';

let realTickerDrawn = false;

function tickerItem({ name, price, pct, up }) {
  const item = el('span', 'tick-item');
  const tone = up ? 'up-c' : 'down-c';
  item.append(name + ' ', el('b', tone, price), ' ', el('span', tone, pct));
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

registerPage({ id: 'ticker', renderTicker });
