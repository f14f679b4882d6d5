// A hidden window costs nothing: no command goes out and nothing animates until it is shown
// again. Headless Chromium never hides a page by itself, so the test turns the document's
// visibility the way a minimised or tray-hidden window does (state, then the event).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, openFrame, ipc, trackShift } from './harness.mjs';

let server;
let browser;
before(async () => {
  server = await startServe();
  browser = await launchBrowser();
  await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ interval: 10 }) });
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// Every command the page sends, in order.
function recordCommands(page) {
  const sent = [];
  page.on('request', (req) => {
    const m = /\/ipc\/([^?]+)$/.exec(req.url());
    if (m) sent.push(decodeURIComponent(m[1]));
  });
  return sent;
}

// A marker request the page makes after the clock step: once it is seen, every request the
// step started has been seen too (one page, one ordered event stream).
async function settled(page) {
  const marker = `/logo.png?settled=${Math.random()}`;
  await Promise.all([page.waitForRequest((r) => r.url().includes(marker)),
    page.evaluate((m) => fetch(m), marker)]);
}

const setVisibility = (page, state) => page.evaluate((s) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => s === 'hidden' });
  document.dispatchEvent(new Event('visibilitychange'));
}, state);

// Where the ticker track and the banner pulse stand: the track's shift in % and the opacity.
const motion = async (page) => ({
  shift: await trackShift(page),
  opacity: await page.$eval('#mktBanner', (b) => b.style.opacity),
});

test('while hidden no command is sent and the ticker and banner stand still; shown again, both go on', async () => {
  const page = await newPage(browser);
  // The lunch break of a trading day: the market page shows its closed-market banner.
  const start = Date.parse('2026-03-02T12:00:00+08:00');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
  await openFrame(page, server);
  await page.waitForSelector('#mktBanner.show');
  const sent = recordCommands(page);

  // Shown: one refresh period sends the ticker's quotes request, and both move.
  await page.clock.runFor(10_000);
  await settled(page);
  assert.ok(sent.includes('fetch_quotes'), `a shown window refreshes: ${sent}`);
  const shown = await motion(page);
  await page.clock.runFor(1_000);
  const moved = await motion(page);
  assert.ok(moved.shift < shown.shift && moved.opacity !== shown.opacity, JSON.stringify([shown, moved]));

  await setVisibility(page, 'hidden');
  sent.length = 0;
  const hidden = await motion(page);
  // Long enough for every frame timer: refresh, news, alarms, settling, theme.
  for (let i = 0; i < 12; i++) await page.clock.runFor(60_000);
  await settled(page);
  assert.deepEqual(sent, [], 'nothing is sent while hidden');
  assert.deepEqual(await motion(page), hidden, 'nothing moves while hidden');

  await setVisibility(page, 'visible');
  await settled(page);
  assert.ok(sent.includes('fetch_quotes'), `the return refreshes at once: ${sent}`);
  await page.clock.runFor(1_000);
  const back = await motion(page);
  // From where it stood: a second's crawl (26 s a lap of 50 %), not the twelve minutes away.
  assert.ok(back.shift < hidden.shift && hidden.shift - back.shift < 3, JSON.stringify([hidden, back]));
  assert.notEqual(back.opacity, hidden.opacity);
  await page.context().close();
});

test('a news follow-up due while the window is hidden is dropped; the return loads it', async () => {
  const page = await newPage(browser);
  const start = Date.parse('2026-03-02T10:00:00+08:00');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
  await openFrame(page, server);
  await page.evaluate(async () => {
    const { registerPage } = await import('/registry.js');
    window.__calls = [];
    registerPage({ id: 'probe', loadNews: () => window.__calls.push('loadNews'),
      loadWatchNews: () => window.__calls.push('loadWatchNews') });
  });
  const calls = () => page.evaluate(() => window.__calls);

  await page.clock.runFor(5_000);   // start-up follow-up at 3 s: shown, so it runs
  assert.deepEqual(await calls(), ['loadWatchNews']);
  await page.clock.runFor(56_000);  // the news tick at 60 s
  assert.deepEqual(await calls(), ['loadWatchNews', 'loadNews']);
  await setVisibility(page, 'hidden');
  await page.clock.runFor(120_000);  // its follow-up at 80 s and the next ticks fall while hidden
  assert.deepEqual(await calls(), ['loadWatchNews', 'loadNews']);
  await setVisibility(page, 'visible');
  await page.clock.runFor(3_000);
  assert.deepEqual(await calls(), ['loadWatchNews', 'loadNews', 'loadWatchNews', 'loadNews'],
    'the warm-up on return: the watchlist news first on the market page, the full feed 3 s later');
  await page.context().close();
});
