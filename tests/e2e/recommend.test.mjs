// The "今日 AI 推荐" card in a real Chromium against `kitefin serve`, with a fake quote, K-line
// and chat-completions service, on a virtual clock (today is 2026-03-06).
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, openFrame, ipc, until } from './harness.mjs';
import { startFakes, dailyBars, gate } from './recommend_fakes.mjs';

const NOW = Date.parse('2026-03-06T10:00:00+08:00');
const TODAY = '2026-03-06';
const FALLING = [10, 9.9, 9.8, 9.7, 9.6, 9.5, 9.4];
const ONE_FLAT_DAY = [10, 9.9, 9.9, 9.8, 9.7, 9.6, 9.5];
const PENDING_TEXT = '⏳ AI 正在初选候选池并对每支入选股逐股做产业链深度调研，约需 3~6 分钟…';

let fake;
let server;
let browser;
before(async () => {
  fake = await startFakes();
  server = await startServe({ config: { origins: { sina_quote: fake.origin, eastmoney_kline: fake.origin } } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await fake?.close();
});
beforeEach(() => fake.reset());

const pick = (code, name, score = 70, more = {}) =>
  ({ code, name, score, reason: name + ' 的理由', price: 0, change_pct: 0, ...more });
const dayBefore = (date, n) => new Date(Date.parse(date + 'T00:00:00Z') - n * 86400000).toISOString().slice(0, 10);
const storedHistory = async () => JSON.parse((await ipc(server, 'db_get', { key: 'rec_history' })).ok);
// The card writes the store without waiting for it: polls until today's picks there pass `test`.
async function storedToday(test) {
  let last;
  await until(async () => test((last = await storedHistory())[TODAY]), () => `today's picks, still ${JSON.stringify(last?.[TODAY])}`);
  return last;
}

// Seeds the store, opens the frame on a paused clock at NOW and records the cross-page calls
// the card makes. `settle` false skips the wait for a quiet network (for answers held back).
async function openCard({ history = {}, watchlist = [], key = 'sk-test', settle = true } = {}) {
  for (const [k, v] of [['rec_history', history], ['watchlist', watchlist], ['kline_cache', {}],
    ['settings', { aiBase: fake.origin }]]) {
    await ipc(server, 'db_set', { key: k, value: JSON.stringify(v) });
  }
  await ipc(server, 'secret_set', { name: 'ai_key', value: key });
  const page = await newPage(browser);
  await page.addInitScript(() => {
    const fetchOf = window.fetch.bind(window);
    window.klineFetches = 0;
    window.klinePending = 0;
    window.fetch = (url, ...rest) => {
      if (!String(url).includes('/ipc/fetch_kline')) return fetchOf(url, ...rest);
      window.klineFetches += 1;
      window.klinePending += 1;
      return fetchOf(url, ...rest).finally(() => { window.klinePending -= 1; });
    };
  });
  await page.clock.install({ time: NOW });
  await page.clock.pauseAt(NOW + 60_000);  // a minute of margin for a slow start of the browser
  if (settle) await openFrame(page, server);
  else {
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
  }
  await recordOpens(page);
  return page;
}

// Records what the card asks the analysis and K-line pages to show.
function recordOpens(page) {
  return page.evaluate(async () => {
    const { registerPage } = await import('/registry.js');
    window.__opened = [];
    registerPage({
      id: 'recommend-probe',
      showAnalysis: (a) => window.__opened.push(['analysis', a]),
      showKline: (code, name) => window.__opened.push(['kline', code, name]),
    });
  });
}

// The analysis page opened by a row click; its back button returns to the market page.
async function backToMarket(page) {
  await page.waitForSelector('#page-analysis', { state: 'visible' });
  await page.click('#anaBack');
  await page.waitForSelector('#recList', { state: 'visible' });
}

const rows = (page) => page.$$eval('#recList .rec-row', (list) => list.map((r) => ({
  i: r.dataset.i,
  rank: r.querySelector('.rec-rank').textContent,
  name: r.querySelector('.rec-name').textContent,
  streak: r.querySelector('.rec-streak')?.textContent ?? null,
  code: r.querySelector('.rec-code').textContent,
  score: r.querySelector('.rec-score').textContent,
  price: r.querySelector('.rec-price').textContent,
  priceTone: r.querySelector('.rec-price').className.replace('rec-price', '').trim(),
})));
const klineFetches = (page) => page.evaluate(() => window.klineFetches);
const listText = (page) => page.$eval('#recList', (e) => e.textContent);
const hintShown = (page, text) => page.waitForSelector(`.shell .hint >> text="${text}"`);

// Colour of the thumbnail drawn for row i: 'blank', 'red' or 'green' by the dominant hue.
const sparkTone = (page, i) => page.$eval(`#recList canvas[data-spark="${i}"]`, (c) => {
  const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let red = 0;
  let green = 0;
  for (let k = 0; k < px.length; k += 4) {
    if (px[k + 3] === 0) continue;
    if (px[k] > px[k + 1]) red += 1;
    else green += 1;
  }
  return red + green === 0 ? 'blank' : red > green ? 'red' : 'green';
});

test('a pick with price 0 shows the loading text until the live price arrives', async () => {
  const quotes = gate();
  fake.reset({
    quoteGate: quotes,
    quotes: { sh600519: { name: '贵州茅台', price: 20, prevClose: 19 }, sz000001: { name: '平安银行', price: 12, prevClose: 12.5 } },
  });
  const page = await openCard({ settle: false, history: { [TODAY]: [
    pick('sh600519', '贵州茅台', 88),
    pick('sz000001', '平安银行', 61, { price: 12.5, change_pct: 1.2 }),
  ] } });
  await page.waitForSelector('#recList .rec-row');
  assert.deepEqual(await rows(page), [
    { i: '0', rank: '1', name: '贵州茅台', streak: null, code: 'SH600519', score: '+88', price: '现价加载中…', priceTone: '' },
    { i: '1', rank: '2', name: '平安银行', streak: null, code: 'SZ000001', score: '+61', price: '现价 12.50　+1.20%', priceTone: 'up-c' },
  ]);
  assert.equal(await page.textContent('#recMeta'), TODAY);

  quotes.open();
  await page.waitForSelector('#recList .rec-price >> text="现价 20.00　+5.26%"');
  assert.deepEqual((await rows(page)).map((r) => [r.price, r.priceTone]),
    [['现价 20.00　+5.26%', 'up-c'], ['现价 12.00　-4.00%', 'down-c']]);
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

test('a new day is generated at start-up, stored, and the 31st date is dropped', async () => {
  const history = {};
  for (let n = 1; n <= 30; n++) history[dayBefore(TODAY, n)] = [pick('sz000001', '平安银行')];
  fake.reset({ picks: [{ code: '600519', name: '贵州茅台', score: 80, reason: '产业链理由' }] });
  const page = await openCard({ history });
  await page.waitForSelector('#recList .rec-row');

  const stored = await storedToday((picks) => picks !== undefined);
  const dates = Object.keys(stored).sort();
  assert.equal(dates.length, 30);
  assert.equal(dates[0], dayBefore(TODAY, 29), 'the oldest date is gone');
  assert.equal(dates.at(-1), TODAY);
  assert.deepEqual(stored[TODAY], [{ code: 'sh600519', name: '贵州茅台', score: 80, reason: '产业链理由', price: 0, change_pct: 0 }]);
  const ask = fake.aiBodies.find((b) => b.messages[0].content.includes('多流派研究助手'));
  assert.match(ask.messages.at(-1).content, /^今天是 2026-03-06/);
  assert.equal((await rows(page))[0].price, '现价加载中…', 'not in the pool and no live quote');
  await page.context().close();
});

test('falling picks are hidden once their bars are known; a flat day keeps a pick', async () => {
  const cases = [
    { bars: { sh600001: FALLING, sh600002: ONE_FLAT_DAY, sh600003: FALLING.slice(1) }, visible: ['1', '2'], text: null },
    { bars: { sh600001: FALLING, sh600002: FALLING, sh600003: [10, 9, 8, 7, 6, 5, 4, 3] }, visible: [],
      text: '今日候选均连续6日逐日下行，已按规则全部剔除' },
  ];
  for (const { bars, visible, text } of cases) {
    fake.reset({ bars: Object.fromEntries(Object.entries(bars).map(([c, closes]) => [c, dailyBars(closes)])) });
    const page = await openCard({ history: { [TODAY]: [
      pick('sh600001', '一路下行'), pick('sh600002', '中间走平'), pick('sh600003', '六根K线'),
    ] } });
    await page.waitForFunction(() => !document.querySelector('#recList canvas[data-spark="0"]'));
    assert.deepEqual((await rows(page)).map((r) => r.i), visible);
    if (text) {
      assert.equal(await listText(page), text);
      assert.equal(await page.textContent('#recNote'), '');
    } else {
      assert.deepEqual([await sparkTone(page, 1), await sparkTone(page, 2)], ['green', 'green']);
      assert.match(await page.textContent('#recNote'), /^右侧缩略图＝近30日收盘价折线/);
    }
    await page.context().close();
  }
});

test('seven recommendation days in a row earn the star; a gap resets the count', async () => {
  const history = {};
  for (let n = 0; n < 7; n++) {
    const date = dayBefore(TODAY, n);
    history[date] = [pick('sh600519', '贵州茅台', 90), pick('sz000001', '平安银行', -3)];
    if (n < 6) history[date].push(pick('sh601899', '紫金矿业', 50));
  }
  history[dayBefore(TODAY, 3)].splice(1, 1);  // 平安银行 missing four days ago
  const page = await openCard({ history });
  await page.waitForSelector('#recList .rec-row');
  assert.deepEqual((await rows(page)).map((r) => [r.name, r.streak, r.score]), [
    ['★贵州茅台', '已连续 7 日推荐', '+90'], ['平安银行', null, '-3'], ['紫金矿业', null, '+50'],
  ]);
  assert.equal(await page.$eval('#recList .rec-row[data-i="1"] .rec-score', (e) => e.className), 'rec-score mono down-c');

  await page.click('#recList .rec-row[data-i="0"] .rec-name');
  await backToMarket(page);
  await page.click('#recList .rec-row[data-i="1"] .rec-code');
  assert.deepEqual(await page.evaluate(() => window.__opened), [
    ['analysis', { title: '贵州茅台 · AI 推荐', score: 90, text: '贵州茅台 的理由',
      meta: 'SH600519 · 今日推荐 · ★ 已连续 7 日 · 仅供参考，不构成投资建议', back: 'market' }],
    ['analysis', { title: '平安银行 · AI 推荐', score: -3, text: '平安银行 的理由',
      meta: 'SZ000001 · 今日推荐 · 仅供参考，不构成投资建议', back: 'market' }],
  ]);
  await page.context().close();
});

test('a failed regeneration keeps the list of the day; a successful one replaces it', async () => {
  const held = gate();
  const before = { [TODAY]: [pick('sh600519', '贵州茅台', 90)] };
  fake.reset({ aiStatus: 500, aiGate: held });
  const page = await openCard({ history: before });
  await page.waitForSelector('#recList .rec-row');

  await page.click('#recRefresh');
  assert.deepEqual(await page.$eval('#recRefresh', (b) => [b.textContent, b.disabled]), ['⏳ 生成中…', true]);
  assert.equal(await listText(page), PENDING_TEXT);
  held.open();
  await hintShown(page, 'AI 推荐失败，已保留上次结果');
  assert.deepEqual((await rows(page)).map((r) => r.name), ['贵州茅台']);
  assert.deepEqual(await page.$eval('#recRefresh', (b) => [b.textContent, b.disabled]), ['↻ 重新生成', false]);
  assert.deepEqual(await storedHistory(), before);

  fake.reset({ picks: [{ code: 'sz000001', name: '平安银行', score: 66, reason: '新理由' }] });
  await page.click('#recRefresh');
  await page.waitForSelector('#recList .rec-name >> text="平安银行"');
  assert.deepEqual((await rows(page)).map((r) => r.name), ['平安银行']);
  await storedToday((picks) => picks?.[0]?.code === 'sz000001');
  assert.deepEqual((await storedHistory())[TODAY].map((p) => p.code), ['sz000001']);
  await page.context().close();
});

test('without a list the card says why: no key, waiting, or the generation error', async () => {
  let page = await openCard({ key: '' });
  assert.equal(await listText(page), '接入 AI（设置页）后，每天自动生成 3 支推荐');
  assert.equal(fake.aiBodies.length, 0);
  await page.click('#recRefresh');
  await hintShown(page, '先在设置页接入 AI API Key');
  await page.context().close();

  fake.reset({ picks: [{ code: '600519', name: '贵州茅台', score: 0, reason: '零分' }] });
  page = await openCard();
  await page.waitForSelector('#recList .err-text');
  assert.equal(await listText(page), '⚠️ AI 未返回有效推荐，请点「重新生成」重试');
  assert.equal(await page.textContent('#recMeta'), '');
  assert.deepEqual(await storedHistory(), {});
  await page.context().close();
});

test('names and reasons with markup are shown and handed on as text', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const page = await openCard({ history: { [TODAY]: [pick('sh600519', evil, 77, { reason: '<b>理由</b>' + evil })] } });
  await page.waitForSelector('#recList .rec-row');
  assert.equal((await rows(page))[0].name, evil);
  assert.equal(await page.$('#recCard img, #recCard b b'), null);
  await page.click('#recList .rec-row .rec-price');
  const [[kind, shown]] = await page.evaluate(() => window.__opened);
  assert.equal(kind, 'analysis');
  assert.equal(shown.text, '<b>理由</b>' + evil);
  assert.equal(shown.title, evil + ' · AI 推荐');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

test('a pick joins the watchlist once; the thumbnail opens the K-line page', async () => {
  fake.reset({ bars: { sh600519: dailyBars([10, 10.5, 11]) } });
  const page = await openCard({ watchlist: ['sz000001'], history: { [TODAY]: [
    pick('sh600519', '贵州茅台'), pick('sz000001', '平安银行'),
  ] } });
  await page.waitForSelector('#recList .rec-row');
  const buttons = () => page.$$eval('#recList .rec-add', (list) => list.map((b) => [b.textContent, b.title, b.className]));
  assert.deepEqual(await buttons(), [['＋', '一键加入自选', 'rec-add'], ['✓', '已在自选', 'rec-add added']]);

  await page.click('#recList .rec-row[data-i="0"] .rec-add');
  await hintShown(page, '已加入自选：贵州茅台');
  assert.deepEqual(await buttons(), [['✓', '已在自选', 'rec-add added'], ['✓', '已在自选', 'rec-add added']]);
  let watchlist;
  await until(async () => (watchlist = JSON.parse((await ipc(server, 'db_get', { key: 'watchlist' })).ok)).length === 2,
    () => `the added pick in the stored watchlist, still ${JSON.stringify(watchlist)}`);
  assert.deepEqual(watchlist, ['sz000001', 'sh600519']);
  await page.click('#recList .rec-row[data-i="1"] .rec-add');
  await hintShown(page, '已在自选里了');

  assert.equal(await sparkTone(page, 0), 'red');
  await page.click('#recList canvas[data-spark="0"]');
  assert.deepEqual(await page.evaluate(() => window.__opened), [['kline', 'sh600519', '贵州茅台']]);
  await page.context().close();
});

// A failing K-line fetch takes the core a few real seconds (every provider, with its pauses):
// the virtual clock waits for the fetches in flight that are not held at the gate, or it would
// outrun them.
const settled = (page) => until(async () => (await page.evaluate(() => window.klinePending)) <= fake.klineWaiting);

async function step(page) {
  await settled(page);
  await page.clock.runFor(1000);
}

// Moves the virtual clock on in 1 s steps until `cond` holds once the fetches have settled;
// answers the time it took.
async function stepUntil(page, cond) {
  for (let ms = 0; ms <= 200_000; ms += 1000) {
    await settled(page);
    if (await cond()) return ms;
    await page.clock.runFor(1000);
  }
  return assert.fail('not reached within 200 s on the virtual clock');
}

test('thumbnails load three at a time and failed ones are retried in at most four passes', async () => {
  const held = gate();
  const codes = ['sh600001', 'sh600002', 'sh600003', 'sh600004', 'sh600005'];
  fake.reset({
    klineGate: held,
    bars: {
      sh600001: dailyBars([1, 2, 3]),
      sh600002: (attempt) => (attempt >= 3 ? dailyBars([3, 2, 1]) : null),  // fails twice
      sh600003: null,                                                       // never
    },
  });
  const page = await openCard({ settle: false, history: { [TODAY]: codes.map((c) => pick(c, c)) } });
  await page.waitForSelector('#recList .rec-row');
  await until(() => fake.klineWaiting >= 3);
  assert.equal(await klineFetches(page), 3, 'no fourth load while three are running');
  held.open();

  const tones = () => Promise.all([0, 1, 2].map((i) => sparkTone(page, i)));
  await until(async () => (await sparkTone(page, 0)) === 'red');
  assert.deepEqual(await tones(), ['red', 'blank', 'blank']);
  const firstRetry = await stepUntil(page, async () => (await klineFetches(page)) > 5);
  assert.ok(firstRetry >= 31_000, `first retry after ${firstRetry} ms`);
  await stepUntil(page, async () => (await sparkTone(page, 1)) === 'green');
  assert.deepEqual(await tones(), ['red', 'green', 'blank']);
  await stepUntil(page, () => fake.klineAsks.sh600003 === 5);

  const sent = await klineFetches(page);
  for (let n = 0; n < 100; n++) await step(page);
  assert.equal(await klineFetches(page), sent, 'no fifth retry pass');
  assert.deepEqual([fake.klineAsks.sh600001, fake.klineAsks.sh600002, fake.klineAsks.sh600003], [1, 3, 5]);
  await page.context().close();
});

test('the track record: from each past pick to the newest close, cached for the run', async () => {
  fake.reset({ bars: {
    sh600001: dailyBars([10, 11]),            // +10 % from 03-04
    sh600002: dailyBars([20, 19]),            // −5 %
    sh600003: dailyBars([8, 8, 9]),           // picked on a Sunday: from the next bar, 03-03
    sh600004: dailyBars([5]),                 // only the recommendation day: not measurable
  } });
  const history = {
    [TODAY]: [pick('sh600009', '今日股', 99)],
    '2026-03-04': [pick('sh600001', '上涨股', 80), pick('sh600002', '下跌股', -2)],
    '2026-03-01': [pick('sh600003', '周日荐', 60)],
    '2026-03-05': [pick('sh600004', '昨日股', 50)],
  };
  const page = await openCard({ history });
  assert.equal(await page.isHidden('#recPerfPanel'), true);
  await page.click('#recPerf');
  await page.waitForSelector('#recPerfPanel .rec-perf-sum');
  const panel = () => page.$eval('#recPerfPanel', (p) => ({
    sum: p.querySelector('.rec-perf-sum').textContent,
    tones: [...p.querySelectorAll('.rec-perf-sum b')].map((b) => b.className),
    rows: [...p.querySelectorAll('.rec-perf-row')].map((r) => [...r.children].map((c) => c.textContent).join(' ')),
  }));
  const shown = await panel();
  assert.deepEqual(shown, {
    sum: '胜率 67%（2/3） · 平均 +5.83% · 推荐日收盘 → 最新收盘',
    tones: ['up-c', 'up-c'],
    rows: ['03-04 上涨股 +80 +10.00%', '03-04 下跌股 -2 -5.00%', '03-01 周日荐 +60 +12.50%'],
  });

  const asked = { ...fake.klineAsks };
  await page.click('#recPerf');
  assert.equal(await page.isHidden('#recPerfPanel'), true);
  await page.click('#recPerf');
  assert.deepEqual(await panel(), shown);
  assert.deepEqual(fake.klineAsks, asked, 'the second opening sends nothing');
  await page.context().close();
});

test('with no past picks the track record says so', async () => {
  const page = await openCard({ history: { [TODAY]: [pick('sh600519', '贵州茅台')] } });
  await page.click('#recPerf');
  await page.waitForSelector('#recPerfPanel >> text="还没有可回算的历史推荐（需要往日推荐 + 至少一个交易日）"');
  await page.context().close();
});

test('a plain browser preview shows the sample picks and asks no model', async () => {
  const page = await newPage(browser);
  await page.clock.install({ time: NOW });
  await page.goto(server.origin + '/');  // no token: not inside the program
  await page.waitForSelector('#recList .rec-row');
  await recordOpens(page);
  assert.equal((await rows(page)).length, 3);
  assert.equal(await page.textContent('#recMeta'), TODAY);
  await page.click('#recList .rec-row[data-i="0"] .rec-name');
  const [[, sample]] = await page.evaluate(() => window.__opened);
  assert.match(sample.text, /^（示例）/);
  await backToMarket(page);
  await page.click('#recRefresh');
  await hintShown(page, '浏览器预览无法调用 AI');
  assert.equal(fake.aiBodies.length, 0);
  await page.context().close();
});

test('a thumbnail retry waits while the window is hidden and runs once on return', async () => {
  const page = await openCard({ history: { [TODAY]: [pick('sh600003', '拉不到K线')] } });
  const fetches = () => klineFetches(page);
  await stepUntil(page, async () => (await fetches()) === 3);  // the first load and two retries
  // The third retry pass ends with a redraw of the list; the fourth and last retry is set then.
  const held = gate();
  fake.klineGate = held;
  await stepUntil(page, async () => (await fetches()) === 4);
  await page.evaluate(() => { document.querySelector('#recList .rec-row').seen = true; });
  held.open();
  await until(() => page.evaluate(() => !document.querySelector('#recList .rec-row').seen));

  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await page.clock.runFor(100_000);
  assert.equal(await fetches(), 4, 'nothing while hidden');
  await page.evaluate(() => { document.querySelector('#recList .rec-row').seen = true; });
  await setHidden(false);
  assert.equal(await fetches(), 5, 'the missed retry at once on return');
  await until(() => page.evaluate(() => !document.querySelector('#recList .rec-row').seen));
  for (let n = 0; n < 100; n++) await step(page);
  assert.equal(await fetches(), 5, 'and no more after the last one');
  await page.context().close();
});
