// Market page benchmark against the market simulator, in headless Chromium:
//  1. first paint of the market cards from a warm store: time from navigation start until the
//     gauge, the heat grid and the hot list all show the stored data (drawn before any answer
//     of the network is used);
//  2. JS heap after 10 minutes of refresh ticks (virtual clock) with every card live: ticker,
//     gauge, heat grid, hot list each tick, the news and the watchlist news (with AI verdicts)
//     every minute, the northbound line on its own timer.
//
//   node bench/market_page.mjs [runs]        (needs build/kitefin and npm ci in tests/e2e)
import { startServe, launchBrowser, newPage, openFrame, ipc } from '../tests/e2e/harness.mjs';
import { demoConfig } from '../tools/simulator/demo_config.mjs';
import { startSimulator } from '../tools/simulator/process.mjs';

const runs = Number(process.argv[2] ?? 15);
const { origin: sim, child: simulator } = await startSimulator();
const server = await startServe({ config: demoConfig(sim) });
const browser = await launchBrowser();

const watchlist = ['sh600519', 'sz000858', 'sh601318', 'sz300750', 'sh600036', 'sz000333'];
await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ theme: 'night', interval: 10 }) });
await ipc(server, 'db_set', { key: 'watchlist', value: JSON.stringify(watchlist) });
await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-bench' });

// Warm the store the way a user's previous run does: one session with live data.
{
  const page = await newPage(browser);
  await openFrame(page, server);
  await page.waitForFunction(() => document.querySelectorAll('#hotList .hot-row').length > 0
    && document.getElementById('northLine').hidden === false, null, { timeout: 30_000 });
  await page.context().close();
  const keys = ['heat_cache', 'sent_cache', 'hot_cache', 'north_cache', 'news_cache'];
  for (const key of keys) {
    if ((await ipc(server, 'db_get', { key })).ok === null) throw new Error(key + ' was not written by the warm-up run');
  }
}

// Reports the first moment the three stored cards are all on screen.
const CARDS_PAINTED = `
  new MutationObserver((_, observer) => {
    const meta = (id) => document.getElementById(id)?.textContent ?? '';
    if (document.querySelector('#heatGrid .heat-cell') && document.querySelector('#hotList .hot-row')
        && meta('sentMeta').startsWith('缓存')) {
      performance.mark('bench:cards');
      observer.disconnect();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cards = [];
const paints = [];
for (let i = 0; i < runs; i++) {
  const page = await newPage(browser);
  await page.addInitScript(CARDS_PAINTED);
  await openFrame(page, server);
  const t = await page.evaluate(() => ({
    cards: performance.getEntriesByName('bench:cards')[0]?.startTime,
    paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime,
  }));
  if (t.cards === undefined) throw new Error('the stored cards were never all on screen');
  cards.push(t.cards);
  paints.push(t.paint);
  await page.context().close();
}
const ms = (x) => x.toFixed(1) + ' ms';
console.log(`market cards from the warm store: median ${ms(median(cards))}, min ${ms(Math.min(...cards))}, `
  + `max ${ms(Math.max(...cards))} over ${runs} runs (first contentful paint median ${ms(median(paints))})`);

const page = await newPage(browser);
await page.clock.install();
await openFrame(page, server);
const cdp = await page.context().newCDPSession(page);
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1024;
};
// One 10 s tick at a time, each given real time for its requests to the simulator to finish.
async function tenMinutes() {
  for (let tick = 0; tick < 60; tick++) {
    await page.clock.runFor(10_000);
    await page.waitForTimeout(100);
  }
}
const start = await heap();
await tenMinutes();
const first = await heap();
await tenMinutes();
const second = await heap();
const kib = (x) => x.toFixed(0) + ' KiB';
console.log(`JS heap: ${kib(start)} after start, ${kib(first)} after 10 min of ticks, ${kib(second)} after 20 min `
  + `(${(first - start).toFixed(0)} / ${(second - first).toFixed(0)} KiB)`);
console.log('cards after the ticks: heat ' + await page.$eval('#heatMeta', (e) => e.textContent)
  + ', hot ' + await page.$$eval('#hotList .hot-row', (r) => r.length) + ' rows'
  + ', watch news ' + await page.$eval('#watchNewsMeta', (e) => e.textContent)
  + ', arrows ' + await page.$$eval('#feed .wn-arrow', (r) => r.length)
  + ', news ' + await page.$$eval('#feedFull .feed-item', (r) => r.length) + ' rows');

await browser.close();
await server.stop();
simulator.kill();
