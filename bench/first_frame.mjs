// Page benchmark: time from navigation start to the shell's first frame with a warm store,
// and the JS heap before and after 10 minutes of refresh ticks (virtual clock) against the
// market simulator.
//
//   node bench/first_frame.mjs [runs]        (needs build/kitefin and npm ci in tests/e2e)
import { startServe, launchBrowser, newPage, openFrame, ipc } from '../tests/e2e/harness.mjs';
import { demoConfig } from '../tools/simulator/demo_config.mjs';
import { startSimulator } from '../tools/simulator/process.mjs';

const runs = Number(process.argv[2] ?? 15);
const { origin: sim, child: simulator } = await startSimulator();
const server = await startServe({ config: demoConfig(sim) });
const browser = await launchBrowser();

// Warm store: a realistic amount of page state under its keys.
const watchlist = Array.from({ length: 30 }, (_, i) => 'sh' + String(600000 + i * 7).padStart(6, '0'));
const aiCache = Object.fromEntries(watchlist.map((c) => [c, { score: 70, analysis: '分析'.repeat(200), name: c, day: '2026-03-01' }]));
for (const [key, value] of Object.entries({
  settings: { theme: 'night', interval: 10 }, watchlist, ai_cache: aiCache,
  predictions: Array.from({ length: 500 }, (_, i) => ({ code: watchlist[i % 30], day: '2026-01-01', dir: 'up' })),
})) await ipc(server, 'db_set', { key, value: JSON.stringify(value) });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const paints = [];
const ready = [];
for (let i = 0; i < runs; i++) {
  const page = await newPage(browser);
  await openFrame(page, server);
  const t = await page.evaluate(() => ({
    paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime,
    ready: performance.getEntriesByName('kitefin:ready')[0]?.startTime,
  }));
  paints.push(t.paint);
  ready.push(t.ready);
  await page.context().close();
}
console.log(`first frame (first contentful paint): median ${median(paints).toFixed(1)} ms, ` +
  `min ${Math.min(...paints).toFixed(1)} ms, max ${Math.max(...paints).toFixed(1)} ms over ${runs} runs`);
console.log(`start-up pass done (state loaded, pages initialised): median ${median(ready).toFixed(1)} ms`);

const page = await newPage(browser);
await page.clock.install();
await openFrame(page, server);
const cdp = await page.context().newCDPSession(page);
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1024;
};
const before = await heap();
// One tick at a time, each given real time for its requests to the simulator to finish.
for (let tick = 0; tick < 60; tick++) {
  await page.clock.runFor(10_000);
  await page.waitForTimeout(100);
}
const afterTicks = await heap();
console.log(`JS heap: ${before.toFixed(0)} KiB after start, ${afterTicks.toFixed(0)} KiB after 10 min of ticks ` +
  `(${(afterTicks - before).toFixed(0)} KiB)`);

console.log('ticker after the ticks: ' +
  (await page.$$eval('#tickerTrack .tick-item', (items) => items.slice(0, 3).map((i) => i.textContent).join(' | '))));

await browser.close();
await server.stop();
simulator.kill();
