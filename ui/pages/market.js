// The market page: its cards, composed. Every card keeps its last real data on a failed
// refresh (marked with its time) and starts from the previous run's data in the store. Made-up
// figures appear only where nothing real was ever seen, and never reach the store. The cards
// are in market/, one module each.
import { registerPage, every } from '../registry.js';
import { $, el } from '../ui.js';
import { inShell } from '../bridge.js';
import { storeGet } from '../store.js';
import { withId } from './market/shared.js';
import { renderSentiment, restoreSentiment, sentimentCard, wireSentiment } from './market/sentiment.js';
import { renderNorth, northLine, NORTH_PERIOD_MS } from './market/north.js';
import { heatColor, pickCells, renderHeat, restoreHeat, sectorsCard } from './market/sectors.js';
import { renderHot, restoreHot, hotCard, wireHot } from './market/hot.js';
import { loadWatchNews, renderWatchNews, watchNewsCard, wireWatchNews } from './market/watchnews.js';

export { fmtCacheTs } from './market/shared.js';
export { renderSentiment, heatColor, pickCells, renderHeat, renderNorth, renderHot, loadWatchNews, renderWatchNews };
// Names other code has always reached through the market page, whose work now lives in the
// frame's widgets and the sentiment module.
export { renderTicker } from '../widgets/ticker_bar.js';
export { updateMktBanner } from '../widgets/banner.js';
export { getSentiment } from '../sentiment.js';
// The trading-hours state of a moment (a Date or ms, default now), on China time.
export { sessionState as marketStatus } from '../logic/marketclock.js';

// ---------- cold start ----------

// Draws the previous run's real data at once; it never blocks the first real fetch.
export async function hydrateMarketCache() {
  if (!inShell) return;
  const [heatCache, sentCache, hotCache] = await Promise.all(
    ['heat_cache', 'sent_cache', 'hot_cache'].map((key) => storeGet(key, null)));
  ensureMarkup();
  restoreHeat(heatCache);
  restoreSentiment(sentCache);
  restoreHot(hotCache);
}

// ---------- markup and start-up ----------

// Card order: sentiment, northbound line, AI picks (filled by the recommendation module),
// sector heat, hot list, watchlist news.
function buildMarkup(container) {
  const rec = withId(el('section', 'card'), 'recCard');
  container.replaceChildren(sentimentCard(), northLine(), rec, sectorsCard(), hotCard(), watchNewsCard());
}

// The store may be read before the page is initialised; the cards exist from whichever
// comes first.
function ensureMarkup(container = $('page-market')) {
  if (container && !$('sentFlip')) buildMarkup(container);
}

export function initMarket({ container } = {}) {
  ensureMarkup(container);
  wireHot();
  wireWatchNews();
  wireSentiment();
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
