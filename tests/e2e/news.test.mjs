// The news page in a real Chromium against `kitefin serve` and a fake Cailian Press telegraph,
// on a virtual clock.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startFakes, openApp, launchBrowser, chinaTime } from './market_fakes.mjs';
import { until } from './harness.mjs';

let fakes;
let browser;
before(async () => {
  fakes = await startFakes();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await fakes?.close();
});
beforeEach(() => fakes.reset());

const AT = chinaTime('2026-03-02T10:00:00');


async function showNews(page) {
  await page.click('.nav-item[data-page="news"]');
  await page.waitForSelector('#page-news.active');
}

const rows = (page) => page.$$eval('#feedFull .feed-item', (list) => list.map((r) => ({
  time: r.querySelector('.feed-time').textContent,
  txt: r.querySelector('.feed-txt').textContent,
  badges: [...r.querySelectorAll('.feed-tags .tag')].map((b) => [b.className, b.textContent, b.title]),
  link: r.classList.contains('has-link'),
  title: r.title,
})));

test('55 news: all drawn, the first 40 stored', async (t) => {
  fakes.answers.telegraph = Array.from({ length: 55 }, (_, i) => ({ title: `快讯 ${i + 1}` }));
  const { page, stored } = await openApp(t, browser, fakes, { at: AT });
  await showNews(page);
  await page.waitForFunction(() => document.querySelectorAll('#feedFull .feed-item').length === 55);
  const drawn = await rows(page);
  assert.deepEqual([drawn[0].txt, drawn[54].txt], ['快讯 1', '快讯 55']);
  assert.equal(drawn[0].time, '10:00');   // ctime of 10:00 China time
  await until(async () => (await stored('news_cache'))?.length === 40, 'news_cache');
  const cache = await stored('news_cache');
  assert.deepEqual([cache[0].txt, cache[39].txt], ['快讯 1', '快讯 40']);
  assert.equal(await page.$eval('#newsMeta', (m) => m.textContent), '10:00:00');
});

test('badges: provider tag, dictionary verdict, both or none; headline markup shown literally', async (t) => {
  fakes.answers.telegraph = [
    { title: '普通消息', subject: '' },
    { title: '央行例会', subject: '要闻' },
    { title: '某股涨停后大股东减持', subject: '公司' },
    { title: '股东减持计划', subject: '' },
    { title: '<b>加粗</b><img src=x onerror="window.__pwned=1">' },
  ];
  const { page } = await openApp(t, browser, fakes, { at: AT });
  await showNews(page);
  await page.waitForFunction(() => document.querySelectorAll('#feedFull .feed-item').length === 5);
  const got = (await rows(page)).map((r) => [r.txt, r.badges]);
  assert.deepEqual(got, [
    ['普通消息', []],
    ['央行例会', [['tag bull', '要闻', '']]],
    ['某股涨停后大股东减持', [['tag bull', '利好', '本地词典：利好'], ['tag bull', '公司', '']]],
    ['股东减持计划', [['tag bear', '利空', '本地词典：利空']]],
    ['<b>加粗</b><img src=x onerror="window.__pwned=1">', []],
  ]);
  assert.equal(await page.$('#feedFull b, #feedFull img'), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('a row with a link opens it through the shell; a row without one does nothing', async (t) => {
  fakes.answers.telegraph = [
    { title: '无链接' },
    { title: '有链接', url: 'https://www.cls.cn/detail/1' },
  ];
  const { page } = await openApp(t, browser, fakes, { at: AT });
  await showNews(page);
  await page.waitForFunction(() => document.querySelectorAll('#feedFull .feed-item').length === 2);
  const [plain, linked] = await rows(page);
  assert.deepEqual([plain.link, plain.title, linked.link, linked.title], [false, '', true, '点击看原文']);
  // Browser mode hands the opener to the tab itself: record what it is asked to open.
  await page.evaluate(() => {
    window.__opened = [];
    window.open = (url) => { window.__opened.push(url); };
  });
  await page.click('#feedFull .feed-item:nth-child(1) .feed-txt');
  assert.deepEqual(await page.evaluate(() => window.__opened), []);
  await page.click('#feedFull .feed-item:nth-child(2) .feed-time');
  assert.deepEqual(await page.evaluate(() => window.__opened), ['https://www.cls.cn/detail/1']);
});

test('cold start offline: the stored list with its stored times at once, then kept on failure', async (t) => {
  const news_cache = [
    { time: '08:15', txt: '昨夜消息', url: '', tags: [['要闻', 'bull']] },
    { time: '', txt: '无时间消息', url: 'https://example.com/x', tags: [['<i>x</i>', 'onerror']] },
  ];
  const { page } = await openApp(t, browser, fakes, { at: AT, store: { news_cache } });
  await showNews(page);
  await page.waitForFunction(() => document.querySelectorAll('#feedFull .feed-item').length === 2);
  const drawn = await rows(page);
  assert.deepEqual(drawn.map((r) => [r.time, r.txt, r.badges.map((b) => b[1])]),
    [['08:15', '昨夜消息', ['要闻']], ['', '无时间消息', []]]);
  assert.equal(await page.$eval('#newsMeta', (m) => m.textContent), '10:00:00');

  // The minute timer fails again: the list stays, drawn anew.
  const asked = fakes.count('telegraph');
  await page.clock.runFor(60_000);
  await until(() => fakes.count('fastnews') > 0 && fakes.count('telegraph') > asked, 'the next news load');
  await page.waitForFunction(() => document.getElementById('newsMeta').textContent === '10:01:00');
  assert.deepEqual((await rows(page)).map((r) => r.txt), ['昨夜消息', '无时间消息']);
});

test('nothing at all: the loading placeholder and an empty meta', async (t) => {
  const { page } = await openApp(t, browser, fakes, { at: AT });
  await showNews(page);
  await page.waitForFunction(() => document.querySelector('#feedFull .rec-empty')?.textContent === '快讯加载中…');
  assert.equal(await page.$eval('#newsMeta', (m) => m.textContent), '');
  assert.equal(await page.$$eval('#feedFull .feed-item', (l) => l.length), 0);
});
