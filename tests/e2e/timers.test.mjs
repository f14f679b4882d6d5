// main's timers on a virtual clock: refresh ticks, news timer, foreground warm-up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, openFrame, ipc } from './harness.mjs';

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

const PROBED = ['renderTicker', 'renderSentiment', 'renderHeat', 'renderHot', 'renderWatch',
  'loadNews', 'loadWatchNews', 'checkAlarms'];

// Opens the frame on a paused virtual clock and registers a probe page that records, in
// order, every renderer main calls from then on.
async function probedFrame(shownPage) {
  const page = await newPage(browser);
  const start = Date.parse('2026-03-02T10:00:00+08:00');
  // Installed a minute early: pauseAt only moves forward, and a busy machine may take seconds.
  await page.clock.install({ time: start - 60000 });
  await page.clock.pauseAt(start + 1000);  // the page loads on a stopped clock
  await openFrame(page, server);
  await page.evaluate(async ({ names, shown }) => {
    const { registerPage } = await import('/registry.js');
    const { switchPage } = await import('/router.js');
    window.__calls = [];
    const probe = { id: 'probe' };
    for (const n of names) probe[n] = () => { window.__calls.push(n); };
    registerPage(probe);
    if (shown !== 'market') switchPage(shown);
    window.__calls.length = 0;  // the show hook's own calls are not ticks
  }, { names: PROBED, shown: shownPage });
  return page;
}

// Each 10 s step holds exactly one tick, whatever the phase of the timer.
async function runTicks(page, count) {
  for (let i = 0; i < count; i++) await page.clock.runFor(10_000);
}

// Splits the recorded calls into ticks: each tick starts with renderTicker.
const ticks = (calls) => calls.reduce((out, n) => {
  if (n === 'renderTicker') out.push([]);
  else if (out.length) out.at(-1).push(n);
  return out;
}, []);

test('refresh ticks: market shown every tick, the watchlist on ticks 1 and 4', async () => {
  const page = await probedFrame('market');
  await runTicks(page, 4);
  const perTick = ticks(await page.evaluate(() => window.__calls.filter((n) => n.startsWith('render'))));
  assert.deepEqual(perTick, [
    ['renderSentiment', 'renderHeat', 'renderHot', 'renderWatch'],
    ['renderSentiment', 'renderHeat', 'renderHot'],
    ['renderSentiment', 'renderHeat', 'renderHot'],
    ['renderSentiment', 'renderHeat', 'renderHot', 'renderWatch'],
  ]);
  await page.context().close();
});

test('refresh ticks with another page shown: hidden groups on alternate thirds', async () => {
  const page = await probedFrame('news');
  await runTicks(page, 6);
  const perTick = ticks(await page.evaluate(() => window.__calls.filter((n) => n.startsWith('render'))));
  const market = ['renderSentiment', 'renderHeat', 'renderHot'];
  assert.deepEqual(perTick, [['renderWatch'], [], market, ['renderWatch'], [], market]);
  await page.context().close();
});

test('news every 60 s and the watchlist news 20 s later', async () => {
  const page = await probedFrame('market');
  const news = () => page.evaluate(() => window.__calls.filter((n) => n.endsWith('News')));
  await page.clock.runFor(5_000);
  assert.deepEqual(await news(), ['loadWatchNews'], 'the start-up loads the watchlist news after 3 s');
  await page.clock.runFor(56_000);
  assert.deepEqual(await news(), ['loadWatchNews', 'loadNews']);
  await page.clock.runFor(20_000);
  assert.deepEqual(await news(), ['loadWatchNews', 'loadNews', 'loadWatchNews']);
  await page.context().close();
});

test('focus events less than 5 s apart cause one warm-up only', async () => {
  const page = await probedFrame('market');
  const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const warmUps = () => page.evaluate(() => window.__calls.filter((n) => n === 'checkAlarms').length);
  await focus();
  assert.equal(await warmUps(), 0, 'the start counts as a warm-up');
  await page.clock.runFor(5_500);
  await focus();
  assert.equal(await warmUps(), 1);
  await page.clock.runFor(2_000);
  await focus();
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  assert.equal(await warmUps(), 1);
  await page.clock.runFor(3_500);
  await focus();
  assert.equal(await warmUps(), 2);
  // The warm-up refreshes everything, then the two news loads 3 s apart.
  const calls = await page.evaluate(() => window.__calls.slice(-7));
  assert.deepEqual(calls, ['renderTicker', 'renderSentiment', 'renderHeat', 'renderHot', 'renderWatch',
    'loadWatchNews', 'checkAlarms']);
  await page.context().close();
});
