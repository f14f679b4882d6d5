// Watchlist benchmark with 50 codes against the market simulator, in Chromium:
//  - paint from cached quotes: building all 50 rows (first paint of a run) and a repaint of
//    rows that exist, each up to the next frame;
//  - one refresh cycle: `renderWatch` from the request to the repainted rows;
//  - the JS heap before and after 10 minutes of refresh ticks on the watchlist page (virtual
//    clock, each tick given real time for its requests).
//
//   node bench/watch_bench.mjs [runs]        (needs build/kitefin and npm ci in tests/e2e)
import { startServe, launchBrowser, newPage, openFrame, ipc } from '../tests/e2e/harness.mjs';
import { demoConfig } from '../tools/simulator/demo_config.mjs';
import { startSimulator } from '../tools/simulator/process.mjs';
import { allSecurities } from '../tools/simulator/market.mjs';

const runs = Number(process.argv[2] ?? 30);
const { origin: sim, child: simulator } = await startSimulator();
const server = await startServe({ config: demoConfig(sim) });
const browser = await launchBrowser();

// Every simulated A-share, index and fund, then codes the simulator does not know (those rows
// stay "--" but are painted like the others).
const known = allSecurities().filter((s) => /^(sh|sz)\d{6}$/.test(s.code)).map((s) => s.code);
const watchlist = [...known, ...Array.from({ length: 50 - known.length }, (_, i) => 'sh' + String(605000 + i).padStart(6, '0'))];
const cache = Object.fromEntries(watchlist.map((code, i) => [code, {
  code, name: '缓存' + i, price: 10 + i, prev_close: 10, change: i, change_pct: i / 10 - 2, open: 10, high: 10 + i,
  low: 10, volume: 1000, amount: 10000, source: 'sina',
}]));
for (const [key, value] of Object.entries({ settings: { theme: 'night', interval: 10 }, watchlist, watch_quotes_cache: cache })) {
  await ipc(server, 'db_set', { key, value: JSON.stringify(value) });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (xs) => `median ${median(xs).toFixed(2)} ms, min ${Math.min(...xs).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms`;

// The longest refresh period: no tick of the frame runs between the measured calls (a virtual
// clock would stop performance.now() as well).
await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ theme: 'night', interval: 600 }) });
const page = await newPage(browser);
await openFrame(page, server);
await page.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));

// Times one paint of the rows: the script alone, and with the style and layout it causes.
const timePaint = (fresh) => page.evaluate(async (rebuild) => {
  const { paint } = await import('/pages/watch.js');
  const { state } = await import('/store.js');
  const codes = state.watchlist;
  if (rebuild) {
    state.watchlist = [];
    paint();
    state.watchlist = codes;
  }
  const t0 = performance.now();
  paint();
  const t1 = performance.now();
  document.getElementById('watchList').getBoundingClientRect();
  return [t1 - t0, performance.now() - t0];
}, fresh);

const built = [[], []];
const repainted = [[], []];
for (let i = 0; i < runs; i++) {
  (await timePaint(true)).forEach((t, k) => built[k].push(t));
  (await timePaint(false)).forEach((t, k) => repainted[k].push(t));
}
console.log(`paint of 50 rows from cached quotes (${runs} runs), script / script with style and layout:`);
console.log(`  building the rows:        ${ms(built[0])} / ${ms(built[1])}`);
console.log(`  repainting existing rows: ${ms(repainted[0])} / ${ms(repainted[1])}`);

const cycles = [];
for (let i = 0; i < runs; i++) {
  cycles.push(await page.evaluate(async () => {
    const { renderWatch } = await import('/pages/watch.js');
    const t0 = performance.now();
    await renderWatch();
    return performance.now() - t0;
  }));
}
console.log(`refresh cycle (fetch_quotes of 50 codes through the bridge to the simulator, then paint): ${ms(cycles)}`);
const fresh = await page.$$eval('#watchList .w-name b', (names) => names.filter((n) => !n.textContent.startsWith('缓存')).length);
console.log(`rows quoted by the simulator (the others keep their cached quote): ${fresh} of ${watchlist.length}`);
await page.context().close();

await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ theme: 'night', interval: 10 }) });
const ticking = await newPage(browser);
await ticking.clock.install();
await openFrame(ticking, server);
await ticking.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));
const cdp = await ticking.context().newCDPSession(ticking);
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1024;
};
const before = await heap();
for (let tick = 0; tick < 60; tick++) {
  await ticking.clock.runFor(10_000);
  await ticking.waitForTimeout(150);
}
const afterTicks = await heap();
for (let tick = 0; tick < 60; tick++) {
  await ticking.clock.runFor(10_000);
  await ticking.waitForTimeout(150);
}
const afterMore = await heap();
console.log(`JS heap with 50 codes on the watchlist page: ${before.toFixed(0)} KiB after start, ` +
  `${afterTicks.toFixed(0)} KiB after 10 min of ticks, ${afterMore.toFixed(0)} KiB after 20 min`);

await browser.close();
await server.stop();
simulator.kill();
