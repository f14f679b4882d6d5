// The band page in a real Chromium against `kitefin serve` and a fake Sina quote service.
// In browser mode the window commands answer null, so what the page asks of the core
// (`resize_band`, `restore_main`) is read from its requests.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { startServe, launchBrowser, newPage, ipc, until } from './harness.mjs';

const gbk = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text });
const line = (code, { name, prev, price }) =>
  `var hq_str_${code}="${[name, prev, prev, price, price, price, price, price, 100, 1000,
    ...Array(20).fill(0), '2026-12-15', '10:00:00', '00'].join(',')}";`;

// code → { name, prev, price }; codes missing here are answered with an empty value, as Sina does.
let market = {};
let failing = false;
let held = null;  // while an array, answers wait in it
const provider = http.createServer((req, res) => {
  const answer = () => {
    if (failing) {
      res.writeHead(500);
      res.end();
      return;
    }
    const codes = decodeURIComponent(req.url.replace(/^\/list=/, '')).split(',').filter(Boolean);
    res.writeHead(200, { 'Content-Type': 'application/javascript; charset=GBK' });
    res.end(gbk(codes.map((c) => (market[c] ? line(c, market[c]) : `var hq_str_${c}="";`)).join('\n')));
  };
  if (held) held.push(answer);
  else answer();
});

const HOLIDAY_BASE = 'http://127.0.0.1:9/npm/chinese-days';
const NOW = new Date('2026-12-15T02:00:00Z');
const TODAY = '2026-12-15';
const YESTERDAY = '2026-12-14';

let server;
let browser;
before(async () => {
  await new Promise((done) => provider.listen(0, '127.0.0.1', done));
  server = await startServe({
    config: { origins: { sina_quote: `http://127.0.0.1:${provider.address().port}`, holiday_data: HOLIDAY_BASE } },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  provider.close();
});

async function seed(values) {
  for (const [key, value] of Object.entries(values)) {
    assert.deepEqual(await ipc(server, 'db_set', { key, value: JSON.stringify(value) }), { ok: null });
  }
}

// A band page on a fixed clock, with every command it sends recorded as [command, args].
async function openBand() {
  const page = await newPage(browser, { width: 86, height: 720 });
  await page.clock.install({ time: NOW });
  page.calls = [];
  page.on('request', (r) => {
    const m = /\/ipc\/([a-z_]+)/.exec(r.url());
    if (m) page.calls.push([m[1], JSON.parse(r.postData() || '{}')]);
  });
  await page.goto(server.url.replace('/?', '/band.html?'));
  return page;
}

const lastCall = (page, command) => page.calls.filter(([c]) => c === command).at(-1)?.[1];
const callCount = (page, command) => page.calls.filter(([c]) => c === command).length;
const waitForCalls = (page, command, count) =>
  until(() => callCount(page, command) >= count, () => `${count} × ${command}: ${JSON.stringify(page.calls)}`);

const items = (page) => page.$$eval('.bs', (nodes) => nodes.map((n) => {
  const needle = n.querySelector('.g-needle');
  const arcs = n.querySelectorAll('path');
  const change = n.querySelector('.bp');
  return {
    title: n.title,
    name: n.querySelector('.bn').textContent,
    change: change.textContent,
    tone: change.className,
    colour: getComputedStyle(change).color,
    needle: needle.style.transform,
    needleColour: getComputedStyle(needle).stroke,
    arc: arcs[1].getAttribute('opacity'),
  };
}));

test('ten codes: eight gauges, the overflow line, the fitted height, each look of a row', async () => {
  const codes = Array.from({ length: 10 }, (_, i) => `sh60000${i}`);
  market = Object.fromEntries(codes.map((c, i) => [c, { name: `股票${i}`, prev: 10, price: 10.5 }]));
  market.sh600002 = { name: '平盘', prev: 10, price: 10 };
  market.sh600003 = { name: '未开盘', prev: 10, price: 0 };
  market.sh600004 = { name: '<img src=x onerror=window.__pwned=1>', prev: 10, price: 9.5 };
  await seed({
    watchlist: codes,
    settings: { source: '' },
    ai_cache: { sh600000: { score: 150, day: TODAY }, sh600001: { score: 80, day: YESTERDAY },
      sh600005: { score: -40, day: TODAY } },
  });
  const page = await openBand();
  await page.waitForSelector('.more');
  await waitForCalls(page, 'resize_band', 1);

  assert.equal(await page.textContent('.more'), '还有 2 支…');
  assert.deepEqual(lastCall(page, 'fetch_quotes'), { source: 'sina', codes });
  assert.deepEqual(lastCall(page, 'resize_band'), { height: 656 });
  const rows = await items(page);
  assert.equal(rows.length, 8);
  assert.deepEqual(rows[0], { title: 'AI 打分 +150 · 点击返回主窗', name: '股票0', change: '+5.00%', tone: 'bp up',
    colour: 'rgb(255, 77, 79)', needle: 'rotate(90deg)', needleColour: 'rgb(232, 236, 242)', arc: '0.95' });
  // Yesterday's score is not today's: dim, needle straight up.
  assert.deepEqual(rows[1], { title: '接入 AI 后显示打分 · 点击返回主窗', name: '股票1', change: '+5.00%', tone: 'bp up',
    colour: 'rgb(255, 77, 79)', needle: 'rotate(0deg)', needleColour: 'rgb(92, 100, 112)', arc: '0.3' });
  assert.deepEqual([rows[2].change, rows[2].tone], ['+0.00%', 'bp up']);
  // Price 0 before the first trade: no −100 %, no colour.
  assert.deepEqual([rows[3].change, rows[3].tone, rows[3].colour], ['未成交', 'bp idle', 'rgb(92, 100, 112)']);
  assert.deepEqual([rows[4].name, rows[4].change, rows[4].colour], ['<img src=x onerror=window.__pwned=1>', '-5.00%',
    'rgb(20, 200, 125)']);
  assert.equal(await page.$('.bs img'), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual([rows[5].title, rows[5].needle], ['AI 打分 -40 · 点击返回主窗', 'rotate(-36deg)']);

  await page.click('.bs:nth-child(3)');
  await waitForCalls(page, 'restore_main', 1);
  await page.click('.more');
  await waitForCalls(page, 'restore_main', 2);
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

test('loading text, then a refresh every 10 s; a partial answer keeps each score with its code; a failure keeps the rows',
  async () => {
    const codes = ['sh600519', 'sz000001', 'sh601318'];
    market = { sh600519: { name: '贵州茅台', prev: 1500, price: 1515 }, sz000001: { name: '平安银行', prev: 11, price: 10.89 },
      sh601318: { name: '中国平安', prev: 50, price: 50.5 } };
    await seed({
      watchlist: codes,
      settings: { source: 'sina' },
      ai_cache: { sh600519: { score: 60, day: TODAY }, sz000001: { score: -30, day: TODAY }, sh601318: { score: 20, day: TODAY } },
    });
    held = [];
    const page = await openBand();
    await page.waitForFunction(() => document.querySelector('#list').textContent === '加载中…');
    await until(() => held.length > 0, 'the held quote request');
    held.splice(0).forEach((answer) => answer());
    held = null;
    await page.waitForFunction(() => document.querySelectorAll('.bs').length === 3);
    await waitForCalls(page, 'resize_band', 1);
    assert.deepEqual(lastCall(page, 'resize_band'), { height: 258 });

    // Only two codes answered: each gauge still shows the score of its own security.
    delete market.sz000001;
    await page.clock.runFor(10000);
    await page.waitForFunction(() => document.querySelectorAll('.bs').length === 2);
    assert.deepEqual((await items(page)).map((r) => [r.name, r.title]), [
      ['贵州茅台', 'AI 打分 +60 · 点击返回主窗'], ['中国平安', 'AI 打分 +20 · 点击返回主窗']]);
    await waitForCalls(page, 'resize_band', 2);
    assert.deepEqual(lastCall(page, 'resize_band'), { height: 182 });

    const before = await page.innerHTML('#list');
    failing = true;
    const failed = page.waitForEvent('requestfinished', (r) => r.url().includes('/ipc/fetch_quotes'));
    await page.clock.runFor(10000);
    await failed;
    // One more round trip through the page: the failed answer has been handled by then.
    await page.evaluate(() => import('/bridge.js').then((b) => b.invoke('app_info')));
    failing = false;
    assert.equal(await page.innerHTML('#list'), before);
    await page.context().close();
  });

test('an empty watchlist shows the empty state at one item\'s height; a click on it opens the main window', async () => {
  await seed({ watchlist: [] });
  const page = await openBand();
  await page.waitForSelector('.empty >> text=暂无自选股');
  assert.equal(await page.innerText('.empty'), '暂无自选股\n点这里返回主窗添加');
  await waitForCalls(page, 'resize_band', 1);
  assert.deepEqual(lastCall(page, 'resize_band'), { height: 136 });
  assert.equal(lastCall(page, 'fetch_quotes'), undefined);
  await page.click('.empty');
  await waitForCalls(page, 'restore_main', 1);
  await page.dblclick('.grip');
  await waitForCalls(page, 'restore_main', 2);
  await page.context().close();
});

test('the holiday dataset base from config.json reaches the pages through app_info', async () => {
  const info = await ipc(server, 'app_info');
  assert.equal(info.ok.holiday_data, HOLIDAY_BASE);
});
