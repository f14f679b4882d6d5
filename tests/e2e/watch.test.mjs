// The watchlist page in a real Chromium against `kitefin serve` and loopback fake providers.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startServe, launchBrowser, newPage, ipc, until } from './harness.mjs';
import { startFakeMarket, fakeOrigins, sinaLine } from './watch_fakes.mjs';
import { demoConfig } from '../../tools/simulator/demo_config.mjs';
import { DEMO_WATCHLIST, seedWatchlist } from '../../tools/simulator/demo_seed.mjs';
import { security } from '../../tools/simulator/market.mjs';

const SAMPLES = new URL('../fixtures/provider-samples/', import.meta.url);
const MONDAY = Date.parse('2026-03-02T10:00:00+08:00');

let fake;
let server;
let browser;
before(async () => {
  fake = await startFakeMarket();
  server = await startServe({ config: { origins: fakeOrigins(fake) } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await fake?.close();
});

// Every test starts from an empty store and a quiet fake.
const STORE_KEYS = ['watchlist', 'watch_quotes_cache', 'ai_cache', 'settings'];
beforeEach(async () => {
  for (const key of STORE_KEYS) await ipc(server, 'db_set', { key, value: 'null' });
  await ipc(server, 'secret_set', { name: 'ai_key', value: '' });
  Object.assign(fake, { sinaRaw: null, sinaHeld: null, offline: false, eastmoney: [], holidays: null });
  fake.sina.clear();
  fake.search.clear();
  fake.ai = { score: 42, analysis: '「产业链位置」测试分析。', fail: false };
  fake.requests.length = 0;
});

async function seed(values) {
  for (const [key, value] of Object.entries(values)) await ipc(server, 'db_set', { key, value: JSON.stringify(value) });
}

const stored = async (key) => JSON.parse((await ipc(server, 'db_get', { key })).ok ?? 'null');

// The pages write the store without waiting: polls until the value (or the part `pick` takes
// from it) is there.
async function storedBecomes(key, wanted, pick = (value) => value) {
  let last;
  await until(async () => JSON.stringify(last = pick(await stored(key))) === JSON.stringify(wanted),
    () => `${key} = ${JSON.stringify(wanted)}, still ${JSON.stringify(last)}`);
}

// Opens the frame on the watchlist page. With `clock`, the page runs on a paused virtual
// clock from that time on.
async function openWatch({ clock, url = server.url } = {}) {
  const page = await recordingPage();
  if (clock) {
    await page.clock.install({ time: clock });
    await page.clock.pauseAt(clock + 1000);
  }
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));
  return page;
}

const rows = (page) => page.$$eval('#watchList .w-row', (list) => list.map((r) => {
  const quote = r.querySelector('.w-quote');
  return {
    code: r.dataset.code,
    name: r.querySelector('.w-name b').textContent,
    price: quote.querySelector('.w-price').textContent,
    pct: quote.querySelector('.w-pct').textContent,
    tone: ['up-c', 'down-c', 'pending'].filter((c) => quote.classList.contains(c)).join(' '),
  };
}));

// Waits until the rows read as `wanted` and returns them.
async function rowsBecome(page, wanted) {
  let last;
  await until(async () => JSON.stringify(last = await rows(page)) === JSON.stringify(wanted),
    () => `rows ${JSON.stringify(wanted)}, still ${JSON.stringify(last)}`);
  return last;
}

// A page that records every hint bubble it shows (each lives 1.8 s only).
async function recordingPage() {
  const page = await newPage(browser);
  await page.addInitScript(() => {
    window.__hints = [];
    new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) if (n.classList?.contains('hint')) window.__hints.push(n.textContent);
    }).observe(document, { childList: true, subtree: true });
  });
  return page;
}

const waitForHint = (page, text) => page.waitForFunction((t) => window.__hints.includes(t), text);

// Quote requests of the watchlist page (the ticker asks Sina for the indices too).
const watchQuoteRequests = (code) => fake.requests.filter((r) => r.path.startsWith('/list=') && r.path.includes(code)).length;

// One command's round trip through the page: whatever the page had received before has
// been handled by then.
const roundTrip = (page) => page.evaluate(() => import('/bridge.js').then((b) => b.invoke('app_info')));

const renderWatch = (page) => page.evaluate(() => import('/pages/watch.js').then((m) => m.renderWatch()));

test('first start: rows wait as "--" / 加载中, then show the quotes and keep them for the next run', async () => {
  await seed({ watchlist: ['sh600519', 'sz000858'] });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1772.4));
  fake.sina.set('sz000858', sinaLine('sz000858', '五粮液', 142.3, 135.185));
  let release;
  fake.sinaHeld = new Promise((r) => { release = r; });
  const page = await openWatch();
  await rowsBecome(page, [
    { code: 'sh600519', name: 'SH600519', price: '--', pct: '加载中', tone: 'pending' },
    { code: 'sz000858', name: 'SZ000858', price: '--', pct: '加载中', tone: 'pending' },
  ]);
  assert.equal(await page.textContent('#watchMeta'), '2 支');
  release();
  await rowsBecome(page, [
    { code: 'sh600519', name: '贵州茅台', price: '1772.40', pct: '+5.00%', tone: 'up-c' },
    { code: 'sz000858', name: '五粮液', price: '135.19', pct: '-5.00%', tone: 'down-c' },
  ]);
  assert.match(await page.textContent('#watchMeta'), /^2 支 · \d\d:\d\d:\d\d$/);
  await storedBecomes('watch_quotes_cache', ['sh600519', 'sz000858'], (cache) => Object.keys(cache ?? {}).sort());
  assert.equal((await stored('watch_quotes_cache')).sh600519.price, 1772.4);
  assert.equal(await page.isHidden('#watchEmpty'), true);
  await page.context().close();

  // Second start, providers unreachable: the previous run's quotes at once, and they stay.
  fake.sinaHeld = null;
  fake.offline = true;
  const askedBefore = watchQuoteRequests('sh600519');
  const again = await openWatch();
  const cached = [
    { code: 'sh600519', name: '贵州茅台', price: '1772.40', pct: '+5.00%', tone: 'up-c' },
    { code: 'sz000858', name: '五粮液', price: '135.19', pct: '-5.00%', tone: 'down-c' },
  ];
  await rowsBecome(again, cached);
  await until(() => watchQuoteRequests('sh600519') > askedBefore, 'the offline run to ask');
  await renderWatch(again);
  assert.deepEqual(await rows(again), cached);
  assert.deepEqual(again.consoleErrors, []);
  await again.context().close();
});

test('an empty watchlist shows the empty note and no count', async () => {
  const page = await openWatch();
  await page.waitForSelector('#watchEmpty', { state: 'visible' });
  assert.equal(await page.textContent('#watchEmpty'), '暂无自选，先加一支试试。点名称看K线，点小表盘看AI分析');
  assert.equal(await page.textContent('#watchMeta'), '');
  assert.deepEqual(await rows(page), []);
  assert.equal(await page.getAttribute('#watchInput', 'placeholder'), '代码 / 名称 / 拼音首字母，如 600519、茅台、GZMT');
  assert.equal(await page.textContent('#watchAddBtn'), '添加');
  await page.context().close();
});

test('Eastmoney answers with bare six-digit codes land on their sh/sz rows', async () => {
  await seed({ watchlist: ['sz000001', 'sh600519', 'sz300750'], settings: { source: 'eastmoney' } });
  fake.eastmoney = [
    { f2: 177240, f3: 500, f4: 8440, f12: '600519', f14: '贵州茅台', f18: 168800 },
    { f2: 1142, f3: 0, f4: 0, f12: '000001', f14: '平安银行', f18: 1142 },
  ];
  const page = await openWatch();
  await rowsBecome(page, [
    { code: 'sz000001', name: '平安银行', price: '11.42', pct: '+0.00%', tone: 'up-c' },
    { code: 'sh600519', name: '贵州茅台', price: '1772.40', pct: '+5.00%', tone: 'up-c' },
    { code: 'sz300750', name: 'SZ300750', price: '--', pct: '加载中', tone: 'pending' },
  ]);
  assert.equal(fake.count('/list='), fake.requests.filter((r) => r.path.startsWith('/list=sh000001')).length,
    'the watchlist asked Eastmoney, not Sina');
  await page.context().close();
});

test('untraded securities (price 0 in a real Sina answer) show "--" and 未成交', async () => {
  await seed({ watchlist: ['sz160922', 'sz160923', 'sz160924'] });
  fake.sinaRaw = readFileSync(new URL('sina_easyquotation_issue54.txt', SAMPLES), 'utf8');
  const page = await openWatch();
  await rowsBecome(page, [
    { code: 'sz160922', name: '恒生中小', price: '--', pct: '未成交', tone: 'pending' },
    { code: 'sz160923', name: 'SZ160923', price: '--', pct: '加载中', tone: 'pending' },
    { code: 'sz160924', name: '恒指LOF', price: '--', pct: '未成交', tone: 'pending' },
  ]);
  await page.context().close();
});

test('provider and user text with markup is shown as text', async () => {
  const evil = '<img src=x onerror=window.__pwned=1>';
  await seed({ watchlist: ['sh600519'] });
  fake.sina.set('sh600519', sinaLine('sh600519', evil, 100, 101));
  fake.search.set('<b>茅台', { hits: [['600000', `${evil}浦发`, '1', '<i>沪A</i>'], ['600036', '招商银行', '1', '沪A']] });
  const page = await openWatch();
  await rowsBecome(page, [{ code: 'sh600519', name: evil, price: '101.00', pct: '+1.00%', tone: 'up-c' }]);
  await page.fill('#watchInput', '<b>茅台');
  await page.waitForSelector('#watchSug .w-sug-item');
  assert.deepEqual(await page.$$eval('#watchSug .w-sug-item', (items) => items.map((i) => i.textContent)),
    [`${evil}浦发<i>沪A</i>SH600000`, '招商银行沪ASH600036']);
  assert.equal(await page.$('#page-watch img, #page-watch i'), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

test('adding: a code without a search, a duplicate, a single hit, several hits, nothing found', async () => {
  await seed({ watchlist: ['sz000858'] });
  fake.search.set('宁德', { hits: [['300750', '宁德时代', '0', '深A']] });
  fake.search.set('银行', { hits: [['600036', '招商银行', '1', '沪A'], ['000001', '平安银行', '0', '深A']] });
  const page = await openWatch({ clock: MONDAY });  // no debounced search gets in between
  const add = async (text, how = 'button') => {
    await page.fill('#watchInput', text);
    if (how === 'button') await page.click('#watchAddBtn');
    else await page.press('#watchInput', 'Enter');
  };

  await add(' 600519 ');
  await waitForHint(page, '已添加：SH600519');
  await storedBecomes('watchlist', ['sz000858', 'sh600519']);
  assert.equal(fake.count('/api/suggest/get'), 0, 'a code is added without a search');
  assert.equal(await page.inputValue('#watchInput'), '');

  await add('SH600519', 'enter');
  await waitForHint(page, '已在自选里了');
  await storedBecomes('watchlist', ['sz000858', 'sh600519']);

  await add('宁德', 'enter');
  await waitForHint(page, '已添加：宁德时代');
  await storedBecomes('watchlist', ['sz000858', 'sh600519', 'sz300750']);

  await add('银行');
  await page.waitForSelector('#watchSug .w-sug-item >> nth=1');
  assert.deepEqual(await page.evaluate(() => import('/store.js').then((s) => s.state.watchlist)),
    ['sz000858', 'sh600519', 'sz300750'], 'several hits: the user chooses');
  await page.click('#watchAddBtn');  // the drop-down holds hits: the first one is taken
  await waitForHint(page, '已添加：招商银行');
  await storedBecomes('watchlist', ['sz000858', 'sh600519', 'sz300750', 'sh600036']);
  assert.equal(await page.isHidden('#watchSug'), true);

  await add('不存在');
  await waitForHint(page, '没找到「不存在」相关的A股');
  assert.equal((await page.evaluate(() => import('/store.js').then((s) => s.state.watchlist))).length, 4);
  await page.context().close();
});

test('the drop-down: 280 ms after the last keystroke, never for a full code, stale answers dropped', async () => {
  fake.search.set('茅台', { hits: [['600519', '贵州茅台', '1', '沪A']] });
  let releaseSlow;
  fake.search.set('比亚', { hits: [['002594', '比亚迪', '0', '深A']], held: new Promise((r) => { releaseSlow = r; }) });
  fake.search.set('比亚迪', { hits: [['002594', '比亚迪', '0', '深A'], ['300750', '宁德时代', '0', '深A']] });
  const page = await openWatch({ clock: MONDAY });
  const searched = () => fake.requests.filter((r) => r.path === '/api/suggest/get').map((r) => r.params.get('input'));

  await page.fill('#watchInput', '茅台');
  await page.clock.runFor(279);
  assert.deepEqual(searched(), []);
  assert.equal(await page.isHidden('#watchSug'), true);
  await page.clock.runFor(1);
  await page.waitForSelector('#watchSug .w-sug-item');
  assert.deepEqual(searched(), ['茅台']);
  assert.deepEqual(await page.$$eval('#watchSug .w-sug-item', (i) => i.map((x) => x.textContent)), ['贵州茅台沪ASH600519']);

  await page.press('#watchInput', 'Escape');
  assert.equal(await page.isHidden('#watchSug'), true);

  for (const text of ['sh600519', 'SZ300750', '600519', '茅']) {
    await page.fill('#watchInput', text);
    await page.clock.runFor(1000);
  }
  assert.deepEqual(searched(), ['茅台'], 'full codes and single characters are never searched');
  assert.equal(await page.isHidden('#watchSug'), true);

  // The answer for 比亚 arrives after the user typed on: only 比亚迪's answer is shown.
  await page.fill('#watchInput', '比亚');
  await page.clock.runFor(280);
  await page.fill('#watchInput', '比亚迪');
  await page.clock.runFor(280);
  await page.waitForSelector('#watchSug .w-sug-item >> nth=1');
  const stale = page.waitForResponse((r) => r.url().includes('/ipc/search_stocks') && r.request().postData().includes('"比亚"'));
  releaseSlow();
  await stale;
  await roundTrip(page);
  assert.deepEqual(await page.$$eval('#watchSug .w-sug-item', (i) => i.map((x) => x.textContent)),
    ['比亚迪深ASZ002594', '宁德时代深ASZ300750']);

  // A press on a row adds it (on mouse-down, before the input's blur closes the list).
  await page.click('#watchSug .w-sug-item >> nth=1');
  await waitForHint(page, '已添加：宁德时代');
  await storedBecomes('watchlist', ['sz300750']);
  assert.equal(await page.isHidden('#watchSug'), true);

  // Leaving the input closes the list after 180 ms.
  await page.fill('#watchInput', '茅台');
  await page.clock.runFor(280);
  await page.waitForSelector('#watchSug .w-sug-item');
  await page.click('#watchMeta');
  await page.clock.runFor(179);
  assert.equal(await page.isVisible('#watchSug'), true);
  await page.clock.runFor(1);
  assert.equal(await page.isHidden('#watchSug'), true);
  await page.context().close();
});

test('deleting a row saves the list without a quote request and keeps the cached quote', async () => {
  await seed({ watchlist: ['sh600519', 'sz000858'] });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1688));
  fake.sina.set('sz000858', sinaLine('sz000858', '五粮液', 142.3, 142.3));
  const page = await openWatch({ clock: MONDAY });
  const asked = [];
  page.on('request', (r) => { if (r.url().includes('/ipc/fetch_quotes')) asked.push(JSON.parse(r.postData()).codes); });
  await rowsBecome(page, [
    { code: 'sh600519', name: '贵州茅台', price: '1688.00', pct: '+0.00%', tone: 'up-c' },
    { code: 'sz000858', name: '五粮液', price: '142.30', pct: '+0.00%', tone: 'up-c' },
  ]);
  await page.click('.w-row[data-code="sh600519"] .w-del');
  await rowsBecome(page, [{ code: 'sz000858', name: '五粮液', price: '142.30', pct: '+0.00%', tone: 'up-c' }]);
  assert.equal(await page.getAttribute('.w-row .w-del', 'title'), '删除');
  await storedBecomes('watchlist', ['sz000858']);
  await storedBecomes('watch_quotes_cache', true, (cache) => Boolean(cache?.sh600519));
  // The mirror holds the page's last write at once: no later one dropped the code.
  assert.ok(await page.evaluate(() => JSON.parse(localStorage.getItem('kf_watch_quotes_cache')).sh600519),
    'the deleted code stays cached');
  await roundTrip(page);
  assert.deepEqual(asked.filter((codes) => !codes.includes('sh600519')), [], 'no request after the delete');

  await page.click('.w-row .w-del');
  await page.waitForSelector('#watchEmpty', { state: 'visible' });
  assert.equal(await page.textContent('#watchMeta'), '');
  await page.context().close();
});

test('one quote request in flight: refreshes meanwhile only repaint', async () => {
  await seed({ watchlist: ['sh600519'] });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1700));
  let release;
  fake.sinaHeld = new Promise((r) => { release = r; });
  const page = await recordingPage();
  const asked = [];
  page.on('request', (r) => { if (r.url().includes('/ipc/fetch_quotes')) asked.push(JSON.parse(r.postData()).codes); });
  await page.clock.install({ time: MONDAY });
  await page.clock.pauseAt(MONDAY + 1000);
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));
  await until(() => watchQuoteRequests('sh600519') >= 1, 'the held quote request');
  for (let i = 0; i < 3; i++) await renderWatch(page);
  release();
  await rowsBecome(page, [{ code: 'sh600519', name: '贵州茅台', price: '1700.00', pct: '+0.71%', tone: 'up-c' }]);
  assert.deepEqual(asked.filter((codes) => codes.includes('sh600519')), [['sh600519']]);
  await page.context().close();
});

// ---------- AI score ----------

const gauge = (page, code) => page.$eval(`.w-row[data-code="${code}"] .w-gauge`, (btn) => ({
  tip: btn.title,
  dim: btn.querySelector('svg').classList.contains('dim'),
  opacity: btn.querySelector('.g-arc').getAttribute('opacity'),
  needle: btn.querySelector('.g-needle').style.transform,
}));

test('the daily AI score: yesterday\'s entry drawn dim and asked again, today\'s kept, failures retried', async () => {
  const day = new Date(MONDAY).toISOString().slice(0, 10);
  await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-e2e' });
  await seed({
    watchlist: ['sh600519', 'sz000858', 'sz000001'],
    ai_cache: {
      sh600519: { score: 60, analysis: '旧', name: '贵州茅台', day: '2026-03-01' },
      sz000858: { score: -150, analysis: '今日', name: '五粮液', day },
    },
  });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1700));
  fake.sina.set('sz000858', sinaLine('sz000858', '五粮液', 142.3, 140));
  fake.sina.set('sz000001', sinaLine('sz000001', '平安银行', 11.42, 11.5));
  fake.ai = { score: 35, analysis: '「产业链位置」新的分析。', fail: false };
  let release;
  fake.sinaHeld = new Promise((r) => { release = r; });
  const page = await openWatch({ clock: MONDAY });
  assert.deepEqual(await gauge(page, 'sh600519'), { tip: 'AI 分析中…', dim: true, opacity: '0.3', needle: 'rotate(0deg)' });
  assert.deepEqual(await gauge(page, 'sz000858'), { tip: 'AI 打分 -150', dim: false, opacity: '0.95', needle: 'rotate(-90deg)' });

  release();
  await page.waitForFunction(() => document.querySelector('.w-row[data-code="sh600519"] .w-gauge').title === 'AI 打分 +35');
  assert.deepEqual(await gauge(page, 'sh600519'), { tip: 'AI 打分 +35', dim: false, opacity: '0.95', needle: 'rotate(31.5deg)' });
  await storedBecomes('ai_cache', { score: 35, analysis: '「产业链位置」新的分析。', name: '贵州茅台', day },
    (cache) => cache?.sh600519);
  await page.waitForFunction(() => document.querySelector('.w-row[data-code="sz000001"] .w-gauge').title === 'AI 打分 +35');
  assert.deepEqual(fake.aiSubjects().sort(), ['平安银行', '贵州茅台'], 'today\'s entry is not asked again');

  // Later refreshes the same day ask nothing more.
  await renderWatch(page);
  await renderWatch(page);
  assert.equal(fake.aiSubjects().length, 2);

  // A failure leaves nothing and is tried again on the next refresh.
  await page.evaluate(() => import('/store.js').then((s) => { delete s.state.aiCache.sz000001; }));
  fake.ai.fail = true;
  const failed = page.waitForResponse((r) => r.url().includes('/ipc/analyze_stock'));
  await renderWatch(page);
  await failed;
  assert.deepEqual(await gauge(page, 'sz000001'), { tip: 'AI 分析中…', dim: true, opacity: '0.3', needle: 'rotate(0deg)' });
  fake.ai = { score: -20, analysis: '重试', fail: false };
  await renderWatch(page);
  await page.waitForFunction(() => document.querySelector('.w-row[data-code="sz000001"] .w-gauge').title === 'AI 打分 -20');
  await page.context().close();
});

test('a damaged ai_cache value reads as empty and is replaced by the new scores', async () => {
  const day = new Date(MONDAY).toISOString().slice(0, 10);
  await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-e2e' });
  await seed({ watchlist: ['sh600519'], ai_cache: ['not', 'a', 'map'] });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1700));
  const page = await openWatch({ clock: MONDAY });
  await page.waitForFunction(() => document.querySelector('.w-row .w-gauge')?.title === 'AI 打分 +42');
  await storedBecomes('ai_cache', { sh600519: { score: 42, analysis: '「产业链位置」测试分析。', name: '贵州茅台', day } });
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

// A row click has switched to the `shown` page; its back button returns to the watchlist.
async function backToWatch(page, shown, button) {
  await page.waitForSelector(`#page-${shown}`, { state: 'visible' });
  await page.click(button);
  await page.waitForSelector('#watchList', { state: 'visible' });
}

test('row clicks: the name opens the K-line, the gauge the analysis or a hint', async () => {
  const day = new Date(MONDAY).toISOString().slice(0, 10);
  await seed({
    watchlist: ['sh600519'],
    ai_cache: { sh600519: { score: 35, analysis: '「产业链位置」分析正文', name: '贵州茅台', day } },
  });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1688, 1700));
  const page = await openWatch({ clock: MONDAY });
  await renderWatch(page);
  await page.evaluate(() => import('/registry.js').then(({ registerPage }) => {
    window.__opened = [];
    registerPage({
      id: 'probe',
      showKline: (code, name) => window.__opened.push(['kline', code, name]),
      showAnalysis: (arg) => window.__opened.push(['analysis', arg]),
    });
  }));
  await page.click('.w-row .w-name');
  await backToWatch(page, 'kline', '#klineBack');
  await page.click('.w-row .w-price');
  await backToWatch(page, 'kline', '#klineBack');
  await page.click('.w-row .w-gauge');
  await waitForHint(page, '先在设置页接入 AI API Key');

  await page.evaluate(() => import('/store.js').then((s) => { s.state.settings.key = 'sk-e2e'; }));
  await page.click('.w-row .w-gauge');
  await backToWatch(page, 'analysis', '#anaBack');
  assert.deepEqual(await page.evaluate(() => window.__opened), [
    ['kline', 'sh600519', '贵州茅台'],
    ['kline', 'sh600519', '贵州茅台'],
    ['analysis', {
      title: '贵州茅台 · AI 分析', score: 35, text: '「产业链位置」分析正文',
      meta: `SH600519 · 分析日期 ${day} · 仅供参考，不构成投资建议`, back: 'watch',
    }],
  ]);

  // No entry for today, and none can arrive meanwhile.
  fake.ai.fail = true;
  await page.evaluate(() => import('/store.js').then((s) => { s.state.aiCache = {}; }));
  await page.click('.w-row .w-gauge');
  await waitForHint(page, 'AI 正在分析这支股票，稍候再点');
  await page.context().close();
});

// ---------- plain browser preview ----------

test('plain browser preview: made-up quotes, the three sample hits, no command at all', async () => {
  const page = await recordingPage();
  const commands = [];
  page.on('request', (r) => { if (r.url().includes('/ipc/')) commands.push(r.url()); });
  await page.addInitScript(() => {
    localStorage.setItem('kf_watchlist', JSON.stringify(['sh600519', 'sz000001']));
  });
  await page.clock.install({ time: MONDAY });
  await page.clock.pauseAt(MONDAY + 1000);
  await page.goto(server.origin + '/');
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));
  // seed = sum of the character codes: sh600519 → 528, sz000001 → 526.
  await rowsBecome(page, [
    { code: 'sh600519', name: '模拟 SH600519', price: '158.30', pct: '+1.00%', tone: 'up-c' },
    { code: 'sz000001', name: '模拟 SZ000001', price: '156.10', pct: '+0.00%', tone: 'up-c' },
  ]);
  await page.fill('#watchInput', '茅台');
  await page.click('#watchAddBtn');
  await waitForHint(page, '浏览器预览输入示例：茅台');
  await waitForHint(page, '已在自选里了');

  await page.fill('#watchInput', 'sz');
  await page.clock.runFor(280);
  await page.waitForSelector('#watchSug .w-sug-item >> nth=1');
  assert.deepEqual(await page.$$eval('#watchSug .w-sug-item', (i) => i.map((x) => x.textContent)),
    ['宁德时代深ASZ300750', '比亚迪深ASZ002594']);
  await page.click('#watchSug .w-sug-item >> nth=1');
  await waitForHint(page, '已添加：比亚迪');
  await page.click('.w-row .w-gauge');
  await waitForHint(page, '浏览器预览无法调用 AI');
  assert.deepEqual(commands, []);
  await page.context().close();
});

// ---------- the demonstration ----------

test('the demo watchlist is quoted in full by the market simulator', async () => {
  const simulator = spawn(process.execPath, [fileURLToPath(new URL('../../tools/simulator.mjs', import.meta.url)), '--port', '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const sim = await new Promise((done) => {
    let out = '';
    simulator.stdout.on('data', (d) => {
      out += d;
      const m = /^simulator (\S+)/m.exec(out);
      if (m) done(m[1]);
    });
  });
  const demo = await startServe({ config: demoConfig(sim) });
  try {
    await seedWatchlist(demo.url);
    const page = await newPage(browser);
    await page.goto(demo.url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));
    await page.waitForFunction((n) => [...document.querySelectorAll('#watchList .w-pct')]
      .filter((c) => /^[+-]\d+\.\d\d%$/.test(c.textContent)).length === n, DEMO_WATCHLIST.length);
    assert.deepEqual(await page.$$eval('#watchList .w-row', (list) => list.map((r) => r.dataset.code)), DEMO_WATCHLIST);
    assert.deepEqual(await page.$$eval('#watchList .w-name b', (list) => list.map((b) => b.textContent)),
      DEMO_WATCHLIST.map((code) => security(code).name));
    await page.context().close();
  } finally {
    await demo.stop();
    simulator.kill();
  }
});
