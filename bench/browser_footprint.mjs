// Footprint of browser mode in headless Chromium against the market simulator: CPU of each
// Chromium process type over an idle window (as % of one core) with the frame shown on the
// market page, and the page's JS heap after a collection. (Headless Chromium never hides a
// tab, so the hidden state is measured in the desktop benchmark only.)
//
//   node bench/browser_footprint.mjs [idle seconds, default 60]   (needs build/kitefin, npm ci in tests/e2e)
import { setTimeout as sleep } from 'node:timers/promises';
import { startServe, launchBrowser, newPage, openFrame } from '../tests/e2e/harness.mjs';
import { demoConfig } from '../tools/simulator/demo_config.mjs';
import { startSimulator } from '../tools/simulator/process.mjs';

const idleSeconds = Number(process.argv[2] ?? 60);
const SETTLE_MS = 10_000;

const { origin: sim, child: simulator } = await startSimulator();
const server = await startServe({ config: demoConfig(sim) });
const browser = await launchBrowser();
const system = await browser.newBrowserCDPSession();

// Seconds of CPU used so far, summed per process type (browser, renderer, GPU, utility…).
async function cpuByType() {
  const { processInfo } = await system.send('SystemInfo.getProcessInfo');
  const sums = {};
  for (const p of processInfo) sums[p.type] = (sums[p.type] ?? 0) + p.cpuTime;
  return sums;
}

async function idleWindow(label) {
  const before = await cpuByType();
  await sleep(idleSeconds * 1000);
  const after = await cpuByType();
  const parts = Object.keys(after).sort().map((type) =>
    `${type} ${(100 * (after[type] - (before[type] ?? 0)) / idleSeconds).toFixed(2)} %`);
  console.log(`${label}, CPU over ${idleSeconds} s as % of one core: ${parts.join(', ')}`);
}

const page = await newPage(browser);
await openFrame(page, server);
await sleep(SETTLE_MS);
await idleWindow('frame shown on the market page');

const cdp = await page.context().newCDPSession(page);
await cdp.send('HeapProfiler.collectGarbage');
const heap = await cdp.send('Runtime.getHeapUsage');
console.log(`JS heap after a collection: ${(heap.usedSize / 1048576).toFixed(1)} MiB used of ` +
  `${(heap.totalSize / 1048576).toFixed(1)} MiB`);

await browser.close();
await server.stop();
simulator.kill();
