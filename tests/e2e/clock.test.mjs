// The market clock in a real Chromium: China time whatever the browser's zone, and a machine
// that sleeps for hours on a virtual clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, ipc, until } from './harness.mjs';
import { startFakeMarket, fakeOrigins, sinaLine } from './watch_fakes.mjs';

let fake;
let server;
let browser;
before(async () => {
  fake = await startFakeMarket();
  server = await startServe({ config: { origins: fakeOrigins(fake) } });
  browser = await launchBrowser();
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1700));
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await fake?.close();
});

const stored = async (key) => JSON.parse((await ipc(server, 'db_get', { key })).ok ?? 'null');

// A page on a paused virtual clock at `at`, in the browser zone `timezoneId`.
async function pageAt(at, timezoneId) {
  const page = await newPage(browser, { timezoneId });
  await page.clock.install({ time: at - 60000 });
  await page.clock.pauseAt(at);
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

const banner = (page) => page.$eval('#mktBanner', (b) => ({ shown: b.classList.contains('show'), text: b.textContent }));

test('far from China the banner and the daily AI score follow China time', async () => {
  const cases = [
    // 09:45 in China is still Sunday evening in New York.
    ['2026-03-02T09:45:00+08:00', 'America/New_York', { shown: false, text: '' }],
    // 07:30 in China: Sunday in UTC and in New York, the day's scores are Monday's already.
    ['2026-03-02T07:30:00+08:00', 'America/New_York',
      { shown: true, text: '🔴 A股暂未开盘 · 资金流向 / 板块热力等沿用上一交易日数据' }],
    ['2026-03-02T07:30:00+08:00', 'UTC', { shown: true, text: '🔴 A股暂未开盘 · 资金流向 / 板块热力等沿用上一交易日数据' }],
  ];
  await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-e2e' });
  for (const [instant, zone, wanted] of cases) {
    await ipc(server, 'db_set', { key: 'watchlist', value: '["sh600519"]' });
    await ipc(server, 'db_set', { key: 'ai_cache', value: 'null' });
    const page = await pageAt(Date.parse(instant), zone);
    assert.deepEqual(await banner(page), wanted, `${instant} in ${zone}`);
    await page.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));
    await page.waitForFunction(() => document.querySelector('.w-row .w-gauge')?.title === 'AI 打分 +42');
    let cache;
    await until(async () => (cache = await stored('ai_cache'))?.sh600519, `the score in the store, ${instant} in ${zone}`);
    assert.equal(cache.sh600519.day, '2026-03-02', `${instant} in ${zone}`);
    assert.deepEqual(page.consoleErrors, []);
    await page.context().close();
  }
  await ipc(server, 'secret_set', { name: 'ai_key', value: '' });
});

const PROBED = ['renderTicker', 'renderSentiment', 'renderHeat', 'renderHot', 'renderWatch',
  'loadNews', 'loadWatchNews', 'checkAlarms', 'settlePredictions', 'initRecommend'];

test('six hours of sleep: one refresh of each kind on waking, and the new day', async () => {
  // Sunday 22:00 in China, asleep until Monday 04:00.
  const page = await pageAt(Date.parse('2026-03-01T22:00:00+08:00'), 'Europe/Berlin');
  await page.waitForLoadState('networkidle');
  await page.evaluate(async (names) => {
    const { registerPage } = await import('/registry.js');
    window.__calls = [];
    const probe = { id: 'probe' };
    for (const n of names) probe[n] = () => { window.__calls.push(n); };
    registerPage(probe);
  }, PROBED);
  await page.clock.runFor(30_000);
  assert.equal(await page.evaluate(() => window.__calls.filter((n) => n === 'renderTicker').length), 3, 'awake: a tick every 10 s');
  assert.equal((await banner(page)).text, '🔴 A股休市（节假日/周末）· 资金流向 / 板块热力等沿用上一交易日数据');

  await page.evaluate(() => { window.__calls.length = 0; });
  await page.clock.fastForward('06:00:00');
  await page.clock.runFor(4_000);  // the second news load follows the first after 3 s
  const calls = await page.evaluate(() => window.__calls);
  const counts = Object.fromEntries(PROBED.map((n) => [n, calls.filter((c) => c === n).length]));
  assert.deepEqual(counts, Object.fromEntries(PROBED.map((n) => [n, 1])), calls.join(' '));
  assert.equal((await banner(page)).text, '🔴 A股暂未开盘 · 资金流向 / 板块热力等沿用上一交易日数据');
  assert.equal(await page.evaluate(() => import('/store.js').then((s) => s.today())), '2026-03-02');

  // Then the ordinary rhythm again.
  await page.evaluate(() => { window.__calls.length = 0; });
  await page.clock.runFor(10_000);
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((n) => n === 'renderTicker')), ['renderTicker']);
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});
