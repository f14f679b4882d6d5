// The market page in a real Chromium against `kitefin serve` and loopback fake providers, on a
// virtual clock: banner, sentiment gauge and its flip side, northbound line, heat grid, hot
// list, watchlist news, and the last-good and cold-start rules of every card.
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

const MONDAY_10 = chinaTime('2026-03-02T10:00:00');
const YESTERDAY_15 = chinaTime('2026-03-01T15:00:00');


const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const call = (page, name, ...args) => page.evaluate(async ({ name, args }) => {
  const market = { ...await import('/pages/market.js'), ...await import('/sentiment.js') };
  return market[name](...args);
}, { name, args });
const heatCells = (page) => page.$$eval('#heatGrid .heat-cell', (cells) => cells.map((c) => ({
  name: c.querySelector('.heat-name').textContent, chg: c.querySelector('.heat-chg').textContent,
  background: c.style.background, border: c.style.borderColor,
})));

// ---------- banner ----------

test('banner by trading day and hours; none during the sessions', async (t) => {
  const cases = [
    ['2026-03-07T10:00:00', '🔴 A股休市（节假日/周末）· 资金流向 / 板块热力等沿用上一交易日数据'],  // Saturday
    ['2026-10-01T10:00:00', '🔴 A股休市（节假日/周末）· 资金流向 / 板块热力等沿用上一交易日数据'],  // National Day
    ['2026-03-02T09:29:59', '🔴 A股暂未开盘 · 资金流向 / 板块热力等沿用上一交易日数据'],
    ['2026-03-02T09:30:00', null],
    ['2026-03-02T11:29:00', null],
    ['2026-03-02T11:45:00', '🟠 午间休市（11:30–13:00）· 数据暂停更新'],
    ['2026-03-02T13:00:00', null],
    ['2026-03-02T15:00:00', '🔴 A股已收盘 · 当前为今日收盘数据'],
  ];
  for (const [time, expected] of cases) {
    const { page } = await openApp(t, browser, fakes, { at: chinaTime(time), settle: false });
    const banner = await page.$eval('#mktBanner', (b) => ({ shown: b.classList.contains('show'), text: b.textContent,
      visible: getComputedStyle(b).display !== 'none' }));
    assert.deepEqual(banner, expected === null ? { shown: false, text: '', visible: false }
      : { shown: true, text: expected, visible: true }, time);
    await page.context().close();
  }
});

test('banner follows the clock every 30 s and pulses between 1 and .82 while shown', async (t) => {
  const { page } = await openApp(t, browser, fakes, { at: chinaTime('2026-03-02T11:29:45'), settle: false });
  assert.equal(await page.$eval('#mktBanner', (b) => b.classList.contains('show')), false);
  await page.clock.runFor(30_000);
  assert.equal(await text(page, 'mktBanner'), '🟠 午间休市（11:30–13:00）· 数据暂停更新');

  const opacities = [];
  for (let i = 0; i < 24; i++) {
    await page.clock.runFor(100);
    opacities.push(await page.$eval('#mktBanner', (b) => Number(getComputedStyle(b).opacity)));
  }
  // One 2.4-s cycle, a sample each frame: it reaches both ends.
  assert.ok(Math.max(...opacities) > 0.99 && Math.min(...opacities) < 0.83, String(opacities));
  assert.ok(opacities.every((o) => o >= 0.82 && o <= 1), String(opacities));
});

// ---------- sentiment gauge ----------

const FOUR = (pct) => [['上证指数', pct], ['深证成指', pct], ['创业板指', pct], ['沪深300', pct]];

test('sentiment: demo before any reading and never stored; real reading stored; kept with its time on failure', async (t) => {
  const { page, stored } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  assert.equal(await text(page, 'sentMeta'), '演示数据');
  assert.equal(await text(page, 'sentVal'), '-46.0');
  assert.equal(await text(page, 'sentTag'), '偏空谨慎');
  assert.equal(await call(page, 'getSentiment'), null, 'the demo is no reading');
  assert.equal(await stored('sent_cache'), null);

  fakes.answers.indices = FOUR(1);
  await call(page, 'renderSentiment');
  assert.equal(await text(page, 'sentMeta'), '10:00:00');
  assert.equal(await text(page, 'sentVal'), '+46.2');
  const tag = await page.$eval('#sentTag', (e) => ({ text: e.textContent, bg: e.style.background }));
  assert.deepEqual(tag, { text: '偏多乐观', bg: 'rgba(255, 77, 79, 0.15)' });
  assert.match(await page.$eval('#needle', (e) => e.style.transform), /rotate\(41\.58\d*deg\)/);
  // The card's gauge is the big drawing, not the watch rows' small one.
  const size = await page.$eval('#needle', (e) => {
    const style = getComputedStyle(e.ownerSVGElement);
    return [style.width, style.height];
  });
  assert.deepEqual(size, ['200px', '120px']);
  const reading = await call(page, 'getSentiment');
  assert.equal(reading.score, 46.21);
  await until(async () => (await stored('sent_cache'))?.ts === MONDAY_10, 'sent_cache');
  assert.deepEqual(await stored('sent_cache'), { s: reading, ts: MONDAY_10 });

  delete fakes.answers.indices;
  await page.clock.runFor(5 * 60_000);
  await call(page, 'renderSentiment');
  assert.equal(await text(page, 'sentMeta'), '沿用 10:00');
  assert.equal(await text(page, 'sentVal'), '+46.2');
});

test('sentiment is written to the store at most once a minute', async (t) => {
  fakes.answers.indices = FOUR(1);
  const { page, stored } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  await until(async () => (await stored('sent_cache'))?.s.score === 46.21, 'first write');
  fakes.answers.indices = FOUR(-1);
  await page.clock.runFor(30_000);
  await call(page, 'renderSentiment');
  assert.equal(await text(page, 'sentVal'), '-46.2');
  // Had the reading 30 s later been written, this one 31 s after it would be held back.
  fakes.answers.indices = FOUR(0.8);
  await page.clock.runFor(31_000);
  await call(page, 'renderSentiment');
  await until(async () => (await stored('sent_cache'))?.s.score === 37.99, 'write a minute after the first');
  assert.equal((await stored('sent_cache')).ts, MONDAY_10 + 61_000);
});

test('flip side: components, wording, and one AI explanation per day, label and score bucket', async (t) => {
  fakes.answers.indices = FOUR(0.8);          // score 37.99 → bucket 8
  fakes.answers.explanation = () => `解读#${fakes.count('explanation')}`;
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10, ai: true });
  // Only the face turned to the user is visible: the other is hidden outright, not only by its back
  // face (WebKitGTK's shared-memory renderer draws back faces).
  const faces = (front, back) => page.waitForFunction(([f, b]) =>
    getComputedStyle(document.getElementById('sentFront')).visibility === f
      && getComputedStyle(document.querySelector('.sent-back')).visibility === b, [front, back]);
  await faces('visible', 'hidden');
  await page.click('#sentFront');
  await page.waitForFunction(() => document.getElementById('sentWhyTxt').textContent.includes('AI 解读：'));
  await faces('hidden', 'visible');
  assert.equal(await text(page, 'sentWhyTitle'), '为什么是「偏多乐观」');
  const rows = await page.$$eval('#sentWhyIdx .why-row', (r) => r.map((x) => x.textContent));
  assert.deepEqual(rows, ['上证指数+0.80%×35%', '深证成指+0.80%×25%', '创业板指+0.80%×20%', '沪深300+0.80%×20%']);
  assert.equal(await text(page, 'sentWhyTxt'),
    '算法：指数涨跌幅加权平均 +0.80%，tanh 压缩映射到 -100~100，得 +38.0 分 → 偏多乐观。\n\nAI 解读：解读#1');
  const request = JSON.parse(fakes.requests('explanation')[0].body);
  assert.match(request.messages[1].content, /上证指数 \+0\.80%，深证成指 \+0\.80%，创业板指 \+0\.80%，沪深300 \+0\.80%/);
  assert.ok(await page.$eval('#sentFlip', (e) => e.classList.contains('flipped')));
  await page.click('#sentBackBtn');
  assert.equal(await page.$eval('#sentFlip', (e) => e.classList.contains('flipped')), false, 'the back button flips back');
  await faces('visible', 'hidden');

  // Buckets: 37.99 → 8, 42.19 → 8, 43.01 → 9.
  const scores = [[0.9, 1, '偏多乐观', 42.19, '解读#1'], [0.92, 2, '偏多乐观', 43.01, '解读#2'], [0.8, 2, '偏多乐观', 37.99, '解读#1']];
  for (const [pct, asked, label, score, answer] of scores) {
    fakes.answers.indices = FOUR(pct);
    await call(page, 'renderSentiment');
    assert.equal((await call(page, 'getSentiment')).score, score);
    await page.click('#sentFront');
    await page.waitForFunction(() => document.getElementById('sentWhyTxt').textContent.includes('AI 解读：'));
    assert.equal(fakes.count('explanation'), asked, `score ${score}`);
    assert.match(await text(page, 'sentWhyTitle'), new RegExp(label));
    assert.ok((await text(page, 'sentWhyTxt')).endsWith('AI 解读：' + answer), `score ${score}`);
    await page.click('#sentBackBtn');
  }
});

test('flip side without AI, and an AI failure that is asked again next time', async (t) => {
  fakes.answers.indices = FOUR(-3);
  const noAi = await openApp(t, browser, fakes, { at: MONDAY_10 });
  await noAi.page.click('#sentFront');
  assert.equal(await text(noAi.page, 'sentWhyTxt'), '算法：指数涨跌幅加权平均 -3.00%，tanh 压缩映射到 -100~100，得 -90.5 分 → 极度恐慌。'
    + '\n\n接入 AI（设置页）后，这里会有结合盘面的进一步解读。');
  assert.equal(fakes.log.filter((r) => r.ai).length, 0, 'no AI request at all without a key');

  fakes.answers.explanation = { status: 402, type: 'application/json', body: JSON.stringify({ error: { message: '余额不足' } }) };
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10, ai: true });
  await page.click('#sentFront');
  await page.waitForFunction(() => document.getElementById('sentWhyTxt').textContent.includes('AI 解读失败：'));
  assert.match(await text(page, 'sentWhyTxt'), /。\n\nAI 解读失败：AI 服务返回 402：.*余额不足/);
  fakes.answers.explanation = () => '<b>恐慌</b>情绪';
  await page.click('#sentBackBtn');
  await page.click('#sentFront');
  await page.waitForFunction(() => document.getElementById('sentWhyTxt').textContent.includes('AI 解读：'));
  assert.match(await text(page, 'sentWhyTxt'), /AI 解读：<b>恐慌<\/b>情绪$/);
  assert.equal(await page.$('#sentWhyTxt b'), null, 'model text is text');
});

test('the gauge front does nothing without a reading inside the shell', async (t) => {
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  await page.click('#sentFront');
  assert.equal(await page.$eval('#sentFlip', (e) => e.classList.contains('flipped')), false);
});

// ---------- sector heat grid ----------

const boards = (n) => Array.from({ length: n }, (_, i) => [`板块${i + 1}`, 3 - i * 0.5]);

test('heat grid: two calls 10 s apart make one request; after 25 s it asks again', async (t) => {
  fakes.answers.sectors = boards(6);
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  assert.equal(fakes.count('sectors'), 1);
  await page.clock.runFor(10_000);
  await call(page, 'renderHeat');
  assert.equal(fakes.count('sectors'), 1);
  assert.equal(await text(page, 'heatMeta'), '10:00:10');
  await page.clock.runFor(16_000);
  await call(page, 'renderHeat');
  assert.equal(fakes.count('sectors'), 2);
});

test('heat grid: which boards are shown, and the failure texts before any real data', async (t) => {
  const cases = [
    [boards(14), ['板块1', '板块2', '板块3', '板块4', '板块13', '板块14'], /^10:00:00$/],
    [boards(6), ['板块1', '板块2', '板块3', '板块4', '板块5', '板块6'], /^10:00:00$/],
    [boards(3), ['板块1', '板块2', '板块3'], /^10:00:00$/],
    [boards(2), ['机器人', '人工智能', '半导体', '券商', '消费', '油气'], /^演示·仅返回 2 个板块$/],
    [undefined, ['机器人', '人工智能', '半导体', '券商', '消费', '油气'], /^演示·板块解析为空$/],
  ];
  for (const [answer, names, meta] of cases) {
    fakes.reset();
    if (answer) fakes.answers.sectors = answer;
    const { page, stored } = await openApp(t, browser, fakes, { at: MONDAY_10 });
    const cells = await heatCells(page);
    assert.deepEqual(cells.map((c) => c.name), names);
    assert.match(await text(page, 'heatMeta'), meta);
    const demo = !answer || answer.length < 3;
    assert.equal(await page.$eval('#heatGrid', (g) => g.title), demo ? '演示数据（接口暂未成功）' : '');
    if (demo) assert.equal(await stored('heat_cache'), null, 'demo cells never reach the store');
    await page.context().close();
  }
});

test('heat colours: strength by change, full colour from ±4 % on', async (t) => {
  fakes.answers.sectors = [['强', 5], ['中', 2], ['平', 0], ['弱', -6]];
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  // The browser keeps alpha in 8 bits: compare to within one step.
  const colour = (css) => {
    const [r, g, b, a] = /rgba\(([^)]*)\)/.exec(css)[1].split(',').map(Number);
    return { rgb: [r, g, b].join(','), a };
  };
  const expected = [
    ['强', '+5.00%', '255,77,79', 0.74, 0.95],
    ['中', '+2.00%', '255,77,79', 0.515, 0.765],
    ['平', '+0.00%', '255,77,79', 0.24, 0.49],
    ['弱', '-6.00%', '20,200,125', 0.74, 0.95],
  ];
  const cells = await heatCells(page);
  assert.equal(cells.length, expected.length);
  cells.forEach((cell, i) => {
    const [name, chg, rgb, alpha, borderAlpha] = expected[i];
    const bg = colour(cell.background);
    const border = colour(cell.border);
    assert.deepEqual([cell.name, cell.chg, bg.rgb, border.rgb], [name, chg, rgb, rgb]);
    assert.ok(Math.abs(bg.a - alpha) < 0.004 && Math.abs(border.a - borderAlpha) < 0.004, `${name}: ${cell.background} ${cell.border}`);
  });
});

test('heat grid: a failure after success keeps the cells marked 沿用 with their time', async (t) => {
  fakes.answers.sectors = boards(6);
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  delete fakes.answers.sectors;
  await page.clock.runFor(30_000);
  await call(page, 'renderHeat');
  assert.equal(await text(page, 'heatMeta'), '沿用 10:00');
  assert.equal((await heatCells(page))[0].name, '板块1');
});

test('cold start: stored heat, sentiment and hot list drawn at once as 缓存, and still fetched', async (t) => {
  const store = {
    heat_cache: { data: [{ name: '昨日板块', chg: '+1.00%', v: 0.25 }], ts: YESTERDAY_15 },
    sent_cache: { s: { score: -30, label: '偏空谨慎', components: [] }, ts: YESTERDAY_15 },
    hot_cache: { list: [{ rank: 1, code: 'sh600519', name: '贵州茅台', change_pct: 1.5, hot: 1, tag: '' }], ts: YESTERDAY_15 },
  };
  for (const kind of ['sectors', 'indices', 'hot']) fakes.hold(kind);
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10, store, settle: false });
  assert.deepEqual((await heatCells(page)).map((c) => c.name), ['昨日板块']);
  assert.equal(await text(page, 'heatMeta'), '缓存 03-01 15:00');
  assert.equal(await text(page, 'sentMeta'), '缓存 03-01 15:00');
  assert.equal(await text(page, 'sentVal'), '-30.0');
  assert.equal(await text(page, 'hotMeta'), '缓存 03-01 15:00');
  assert.equal(await page.$eval('#hotList', (l) => l.textContent.includes('贵州茅台600519')), true);

  // The data from disk blocked none of the first fetches.
  await until(() => ['sectors', 'indices', 'hot'].every((kind) => fakes.count(kind) === 1), 'the first fetches');
  fakes.answers.sectors = boards(3);
  fakes.answers.indices = FOUR(1);
  fakes.answers.hot = [{ code: 'sz000001', name: '平安银行' }];
  for (const release of [...fakes.holds.values()]) release();
  await page.waitForFunction(() => document.getElementById('hotMeta').textContent === '10:00:00');
  await page.waitForFunction(() => document.getElementById('heatMeta').textContent === '10:00:00');
  await page.waitForFunction(() => document.getElementById('sentMeta').textContent === '10:00:00');
  assert.deepEqual((await heatCells(page)).map((c) => c.name), ['板块1', '板块2', '板块3']);
});

test('cold start: failed first fetches leave the stored data marked 缓存, never the demo', async (t) => {
  const store = {
    heat_cache: { data: [{ name: '昨日板块', chg: '-1.00%', v: -0.25 }], ts: chinaTime('2026-03-02T09:00:00') },
    sent_cache: { s: { score: 10, label: '中性', components: [] }, ts: chinaTime('2026-03-02T09:00:00') },
  };
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10, store });
  assert.equal(await text(page, 'heatMeta'), '缓存 09:00');
  assert.equal(await text(page, 'sentMeta'), '缓存 09:00');
  assert.equal(await text(page, 'sentTag'), '中性');
  assert.deepEqual((await heatCells(page)).map((c) => c.name), ['昨日板块']);
});

// ---------- northbound line ----------

// The line is drawn by the page's own start-up call, which the start-up pass does not await.
const lineShows = (page, line) => page.waitForFunction((l) => document.getElementById('northLine').textContent === l, line);
const northLine = (date, total, hu, sz) => `北向资金 ${date} 成交 ${total}亿（沪 ${hu} + 深 ${sz}）· 净买额自2024-08起不再披露`;

test('northbound line: total in 亿 rounded half up, one request per channel, stored with its time', async (t) => {
  fakes.answers.north = { '001': [['2026-02-27', 61240], ['2026-02-26', 50000]], '003': [['2026-02-27', 70190]] };
  const { page, stored } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  await lineShows(page, northLine('02-27', 1314, 612, 702));
  assert.equal(await page.$eval('#northLine b', (b) => b.textContent), '1314亿');
  assert.equal(fakes.count('north'), 2);
  await until(async () => (await stored('north_cache'))?.ts === MONDAY_10, 'north_cache');
  assert.deepEqual((await stored('north_cache')).list[0], { date: '2026-02-27', hu: 612.4, sz: 701.9 });
});

test('northbound line: a cache younger than two hours is used without a request; the 30-minute timer refreshes it once stale', async (t) => {
  fakes.answers.north = { '001': [['2026-03-02', 100.4]], '003': [] };
  const cached = (age) => ({ north_cache: { list: [{ date: '2026-02-27', hu: 0.5, sz: 1.5 }], ts: MONDAY_10 - age } });
  const cachedLine = northLine('02-27', 2, 1, 2);

  const stale = await openApp(t, browser, fakes, { at: MONDAY_10, store: cached(2 * 3600_000 + 60_000) });
  assert.equal(fakes.count('north'), 2);
  await lineShows(stale.page, northLine('03-02', 1, 1, 0));

  fakes.reset();
  fakes.answers.north = { '001': [['2026-03-02', 100.4]], '003': [] };
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10, store: cached(105 * 60_000) });
  await lineShows(page, cachedLine);
  assert.equal(fakes.count('north'), 0);
  await page.clock.runFor(30 * 60_000);
  await until(() => fakes.count('north') === 2, 'the timer\'s refresh');
  await lineShows(page, northLine('03-02', 1, 1, 0));
});

test('northbound line: hidden with nothing at all; a stale cache is kept when the fetch fails', async (t) => {
  const bare = await openApp(t, browser, fakes, { at: MONDAY_10 });
  // A call of our own that runs to its end (not skipped as busy) asks both channels again.
  await until(async () => {
    await call(bare.page, 'renderNorth');
    return fakes.count('north') >= 4;
  }, 'a complete refresh');
  assert.equal(await bare.page.$eval('#northLine', (l) => l.hidden), true);

  fakes.reset();

  const store = { north_cache: { list: [{ date: '2026-02-20', hu: 0.5, sz: 1.5 }], ts: YESTERDAY_15 } };
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10, store });
  await lineShows(page, northLine('02-20', 2, 1, 2));
  await until(() => fakes.count('north') === 2, 'the failed refresh');
});

// ---------- hot list ----------

const hotStocks = (n, order) => Array.from({ length: n }, (_, i) => ({
  code: (i % 2 ? 'sz' : 'sh') + String(600000 + i), name: `热股${i + 1}`, pct: i % 3 === 0 ? -1.234 : 2.5, order,
  tag: i === 0 ? '人气飙升榜首的超长标签文字' : undefined,
}));

test('hot list: positions when the rank is 0, ten rows of fifteen, top three marked, a row opens the K-line', async (t) => {
  fakes.answers.hot = hotStocks(15, 0);
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  const rows = await page.$$eval('#hotList .hot-row', (list) => list.map((r) => ({
    rank: r.querySelector('.hot-rank').textContent, top: r.querySelector('.hot-rank').classList.contains('top'),
    name: r.querySelector('.hot-name').textContent, tag: r.querySelector('.hot-tag')?.textContent ?? null,
    chg: r.querySelector('.hot-chg').textContent, tone: r.querySelector('.hot-chg').classList.contains('up-c') ? 'up' : 'down',
  })));
  assert.equal(rows.length, 10);
  assert.deepEqual(rows.map((r) => r.rank), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
  assert.deepEqual(rows.map((r) => r.top), [true, true, true, false, false, false, false, false, false, false]);
  assert.deepEqual(rows[0], { rank: '1', top: true, name: '热股1600000', tag: '人气飙升榜首的超长标签文字', chg: '-1.23%', tone: 'down' });
  assert.deepEqual(rows[1], { rank: '2', top: true, name: '热股2600001', tag: null, chg: '+2.50%', tone: 'up' });
  assert.ok(await page.$eval('#hotList .hot-tag', (e) => e.getBoundingClientRect().width <= 84));
  assert.equal(await page.$eval('#hotCard', (c) => c.hidden), false);

  await page.evaluate(async () => {
    const { registerPage } = await import('/registry.js');
    window.__kline = [];
    registerPage({ id: 'kline-probe', showKline: (code, name) => window.__kline.push([code, name]) });
  });
  await page.click('#hotList .hot-row:nth-child(2) .hot-chg');
  assert.deepEqual(await page.evaluate(() => window.__kline), [['sz600001', '热股2']]);
});

test('hot list: the provider rank is shown; reuse for 5 minutes; a failure keeps the list 沿用', async (t) => {
  fakes.answers.hot = hotStocks(3, 7);
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  assert.deepEqual(await page.$$eval('#hotList .hot-rank', (l) => l.map((e) => e.textContent)), ['7', '7', '7']);
  await page.clock.runFor(4 * 60_000);
  await call(page, 'renderHot');
  assert.equal(fakes.count('hot'), 1);
  assert.equal(await text(page, 'hotMeta'), '10:00');
  delete fakes.answers.hot;
  await page.clock.runFor(60_000);
  await call(page, 'renderHot');
  assert.equal(fakes.count('hot'), 2);
  assert.equal(await text(page, 'hotMeta'), '沿用 10:00');
});

test('hot list stays hidden with nothing real', async (t) => {
  const { page, stored } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  assert.equal(await page.$eval('#hotCard', (c) => c.hidden), true);
  assert.equal(await stored('hot_cache'), null);
});

// ---------- watchlist news ----------

const NEWS_AT = (hm) => `2026-03-02 ${hm}:00`;

test('watchlist news: empty watchlist, no items, items with times, tags, links and markup as text', async (t) => {
  const empty = await openApp(t, browser, fakes, { at: MONDAY_10 });
  await empty.page.clock.runFor(3000);
  await empty.page.waitForFunction(() => document.getElementById('watchNewsMeta').textContent === '相关快讯');
  assert.equal(await text(empty.page, 'feed'), '添加自选股后，这里展示与它们相关的最新快讯');

  const none = await openApp(t, browser, fakes, { at: MONDAY_10, store: { watchlist: ['sh600519'] } });
  await none.page.clock.runFor(3000);
  await none.page.waitForFunction(() => document.getElementById('feed').textContent.startsWith('暂无'));
  assert.deepEqual(await none.page.$$eval('#feed p', (p) => p.map((e) => e.textContent)),
    ['暂无自选股相关快讯（近 200 条 7×24 中未提及）', '全部快讯见底部「快讯」']);

  const many = Array.from({ length: 8 }, (_, i) => ({ title: `旧闻${i}`, time: `2026-02-28 09:0${i}:00` }));
  fakes.answers.stocknews = { '1.600519': [
    { title: '<img src=x onerror=window.__pwned=1>', time: NEWS_AT('09:59'), url: 'https://example.com/a' },
    { title: '昨日旧闻', time: '2026-03-01 18:00:00' },
    ...many,
  ] };
  fakes.answers.indices = [['贵州茅台', 1, '600519']];
  const { page, stored } = await openApp(t, browser, fakes, { at: MONDAY_10, store: { watchlist: ['sh600519'] } });
  await page.clock.runFor(3000);
  await page.waitForFunction(() => document.getElementById('watchNewsMeta').textContent === '相关 10 条');
  const rows = await page.$$eval('#feed .feed-item', (list) => list.map((r) => ({
    time: r.querySelector('.feed-time').textContent, txt: r.querySelector('.feed-txt').textContent,
    link: r.classList.contains('has-link'), title: r.title, tag: r.querySelector('.tag')?.textContent ?? null,
  })));
  assert.equal(rows.length, 6);
  assert.deepEqual(rows[0], { time: '09:59', txt: '<img src=x onerror=window.__pwned=1>', link: true, title: '点击打开原文', tag: '贵州茅台' });
  assert.deepEqual(rows[1], { time: '03-01', txt: '昨日旧闻', link: false, title: '', tag: '贵州茅台' });
  assert.deepEqual(rows.slice(2).map((r) => [r.time, r.txt]), [['02-28', '旧闻7'], ['02-28', '旧闻6'], ['02-28', '旧闻5'], ['02-28', '旧闻4']]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await until(async () => (await stored('watch_news_cache'))?.length === 10, 'watch_news_cache');

  await page.evaluate(() => {
    window.__opened = [];
    window.open = (url) => { window.__opened.push(url); };
  });
  await page.click('#feed .feed-item:nth-child(2)');
  await page.click('#feed .feed-item:nth-child(1)');
  assert.deepEqual(await page.evaluate(() => window.__opened), ['https://example.com/a']);
});

test('watchlist news: AI verdicts as arrows, asked once per headline, stored', async (t) => {
  fakes.answers.stocknews = { '1.600519': [
    { title: '公司回购', time: NEWS_AT('09:50') }, { title: '股东减持', time: NEWS_AT('09:40') },
    { title: '公司回购', time: NEWS_AT('09:30') }, { title: '例行公告', time: NEWS_AT('09:20') },
  ] };
  fakes.answers.classification = () => '[1, -1]';   // the third verdict is missing: neutral
  const { page, stored } = await openApp(t, browser, fakes, { at: MONDAY_10, ai: true, store: { watchlist: ['sh600519'] } });
  await page.clock.runFor(3000);
  await page.waitForFunction(() => document.querySelectorAll('#feed .wn-arrow').length === 4);
  const arrows = await page.$$eval('#feed .wn-arrow', (l) => l.map((a) => [a.textContent, a.title]));
  assert.deepEqual(arrows, [['▲', '利好'], ['▼', '利空'], ['▲', '利好'], ['—', '中性/影响不明']]);
  const asked = JSON.parse(fakes.requests('classification')[0].body).messages[1].content;
  assert.match(asked, /1\. 公司回购\n2\. 股东减持\n3\. 例行公告$/);

  await until(async () => (await stored('news_sentiment'))?.例行公告 === 0, 'stored verdicts');
  assert.deepEqual(await stored('news_sentiment'), { 公司回购: 1, 股东减持: -1, 例行公告: 0 });

  await call(page, 'loadWatchNews');
  assert.equal(fakes.count('stocknews'), 2);
  assert.equal(fakes.count('classification'), 1, 'classified headlines are not asked again');
});

test('watchlist news: an item\'s own numeric sentiment wins over the stored verdict', async (t) => {
  const store = {
    watchlist: ['sh600519'],
    watch_news_cache: [
      { time: NEWS_AT('09:00'), txt: '甲消息', tag: '', stocks: [], url: '', sentiment: -1 },
      { time: NEWS_AT('08:00'), txt: '乙消息', tag: '', stocks: [], url: '', sentiment: 0 },
      { time: NEWS_AT('07:00'), txt: '丙消息', tag: '', stocks: [], url: '' },
      { time: NEWS_AT('06:00'), txt: '丁消息', tag: '', stocks: [], url: '' },
    ],
    news_sentiment: { 甲消息: 1, 乙消息: 1, 丙消息: 1 },
  };
  const release = fakes.hold('stocknews');
  t.after(release);
  const { page } = await openApp(t, browser, fakes, { at: MONDAY_10, ai: true, store });
  await page.clock.runFor(3000);
  await until(() => fakes.count('stocknews') === 1, 'the watchlist news request');  // held: the cached list stays
  await call(page, 'renderWatchNews');
  const arrows = await page.$$eval('#feed .feed-item', (l) => l.map((r) => r.querySelector('.wn-arrow')?.textContent ?? null));
  assert.deepEqual(arrows, ['▼', '—', '▲', null]);
});

// ---------- nothing made up reaches the store ----------

test('with every provider down nothing is written to the market caches', async (t) => {
  const { page, stored, server } = await openApp(t, browser, fakes, { at: MONDAY_10 });
  await page.clock.runFor(10_000);
  await call(page, 'renderHeat');
  await call(page, 'renderSentiment');
  for (const key of ['heat_cache', 'sent_cache', 'hot_cache', 'north_cache']) assert.equal(await stored(key), null, key);
  assert.equal(server.storeBytes().includes('机器人'), false);
  assert.equal((await heatCells(page))[0].name, '机器人', 'the demo is on screen');
});
