// Price alarms in the running frame: the start-up check and the 60-second timer on a virtual
// clock, the in-app hint, the browser's notification, and the trading calendar with the
// holiday dataset served from a loopback "package CDN".
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, ipc, until } from './harness.mjs';
import { startFakeMarket, fakeOrigins, sinaLine } from './watch_fakes.mjs';

const at = (text) => Date.parse(text + '+08:00');
const MINUTE = 60_000;

let fake;
let server;
let browser;
before(async () => {
  fake = await startFakeMarket();
  server = await startServe({ config: { origins: fakeOrigins(fake) } });
  browser = await launchBrowser();
  await ipc(server, 'db_set', { key: 'watchlist', value: JSON.stringify(['sh600519', 'sz160922', 'sz000858']) });
  await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ alarm: true, alarmPct: 5 }) });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1789.28));   // +6.00 %
  fake.sina.set('sz000858', sinaLine('sz000858', '五粮液', 142.3, 139.454));    // −2.00 %
  // Untraded today: price 0 (its change is meaningless until the first trade).
  fake.sina.set('sz160922', 'var hq_str_sz160922="恒生中小,0.000,1.074,0.000,0.000,0.000,1.053,1.110,0,0.000,'
    + '42000,1.053,7500,1.050,0,0.000,0,0.000,0,0.000,3100,1.110,100,1.130,2900,1.169,12000,1.170,0,0.000,2019-04-08,09:41:45,00";');
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await fake?.close();
});
beforeEach(() => { fake.holidays = null; });

// The frame on a paused virtual clock, recording every hint bubble and every notification
// the page creates (the real Notification is still called). The permission is the recorder's:
// the headless shell reports notifications denied whatever the context grants.
async function openAt(time, { notifications = true } = {}) {
  const page = await newPage(browser);
  await page.addInitScript((permission) => {
    window.__hints = [];
    window.__notes = [];
    new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) if (n.classList?.contains('hint')) window.__hints.push(n.textContent);
    }).observe(document, { childList: true, subtree: true });
    const Real = window.Notification;
    window.Notification = class extends Real {
      static get permission() { return permission; }
      constructor(title, options) {
        super(title, options);
        window.__notes.push([title, options?.body]);
      }
    };
  }, notifications ? 'granted' : 'denied');
  page.quoteCalls = { sent: 0, done: 0 };
  page.on('request', (r) => { if (r.url().includes('/ipc/fetch_quotes')) page.quoteCalls.sent += 1; });
  page.on('requestfinished', (r) => { if (r.url().includes('/ipc/fetch_quotes')) page.quoteCalls.done += 1; });
  page.on('requestfailed', (r) => { if (r.url().includes('/ipc/fetch_quotes')) page.quoteCalls.done += 1; });
  await page.clock.install({ time });
  await page.clock.pauseAt(time + 1000);
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

// Waits until every quote request sent so far is answered and handled.
async function quiet(page) {
  await until(() => page.quoteCalls.done >= page.quoteCalls.sent, () => `quote answers: ${JSON.stringify(page.quoteCalls)}`);
  await page.evaluate(() => import('/bridge.js').then((b) => b.invoke('app_info')));
}

const alarmsSeen = async (page) => ({
  hints: (await page.evaluate(() => window.__hints)).filter((h) => h.startsWith('⚠️')),
  notes: await page.evaluate(() => window.__notes),
});

const MESSAGE = '贵州茅台 涨 +6.00%（现价 1789.28）';

test('on a trading day a stock beyond the threshold alerts at start, then at most every 5 minutes', async () => {
  const page = await openAt(at('2026-03-02T10:00:00'));
  await page.waitForFunction(() => window.__notes.length > 0);
  await quiet(page);
  assert.deepEqual(await alarmsSeen(page), {
    hints: ['⚠️ 涨跌报警 · ' + MESSAGE],
    notes: [['kitefin 涨跌报警', MESSAGE]],
  });

  for (let minute = 1; minute <= 4; minute++) {
    await page.clock.runFor(MINUTE);
    await quiet(page);
  }
  assert.equal((await alarmsSeen(page)).hints.length, 1, 'quiet for the next four checks');
  await page.clock.runFor(MINUTE);
  await page.waitForFunction(() => window.__notes.length === 2);
  assert.equal((await alarmsSeen(page)).hints.length, 2);
  await page.context().close();
});

test('without notification permission only the in-app hint is shown', async () => {
  const page = await openAt(at('2026-03-02T10:00:00'), { notifications: false });
  await page.waitForFunction(() => window.__hints.some((h) => h.startsWith('⚠️')));
  await quiet(page);
  assert.deepEqual(await alarmsSeen(page), { hints: ['⚠️ 涨跌报警 · ' + MESSAGE], notes: [] });
  await page.context().close();
});

test('closed days raise nothing: a weekend, a built-in holiday, a holiday of the downloaded dataset', async () => {
  fake.holidays = JSON.stringify({ holidays: { '2027-02-08': 'Spring Festival,春节,1' }, workdays: {}, inLieuDays: {} });
  const cases = [
    ['2026-02-28T10:00:00', false],  // Saturday
    ['2026-02-16T10:00:00', false],  // Spring Festival 2026, built in
    ['2027-02-08T10:00:00', false],  // Monday, closed only by the dataset
    ['2027-02-09T10:00:00', true],   // an ordinary Tuesday of 2027
  ];
  let served = fake.count('/npm/chinese-days/dist/chinese-days.json');
  for (const [time, alerts] of cases) {
    const page = await openAt(at(time));
    // The dataset is fetched at start-up; the first alarm check may run before it lands, so
    // judge the check the timer runs a minute later.
    await until(() => fake.count('/npm/chinese-days/dist/chinese-days.json') > served, `the holiday dataset, ${time}`);
    served = fake.count('/npm/chinese-days/dist/chinese-days.json');
    await quiet(page);
    await page.evaluate(() => { window.__hints.length = 0; window.__notes.length = 0; });
    await page.clock.runFor(5 * MINUTE);
    await quiet(page);
    assert.equal((await alarmsSeen(page)).hints.length > 0, alerts, time);
    await page.context().close();
  }
});
