// The index ticker in a real Chromium against a fake Sina quote service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { startServe, launchBrowser, newPage, openFrame, trackShift } from './harness.mjs';

const gbk = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text });
const line = (code, name, prevClose, price) =>
  `var hq_str_${code}="${[name, prevClose, prevClose, price, price, price, price, price, 100, 1000,
    ...Array(20).fill(0), '2026-03-02', '10:00:00', '00'].join(',')}";`;

let answer = '';  // what the fake provider sends next; blank lines parse to no quote
const provider = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/javascript; charset=GBK' });
  res.end(gbk(answer || 'var hq_str_sh000001="";\n'));
});

let server;
let browser;
before(async () => {
  await new Promise((done) => provider.listen(0, '127.0.0.1', done));
  server = await startServe({ config: { origins: { sina_quote: `http://127.0.0.1:${provider.address().port}` } } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  provider.close();
});

const track = (page) => page.$$eval('#tickerTrack .tick-item', (items) => items.map((i) => ({
  text: i.textContent,
  tones: [...i.querySelectorAll('.up-c, .down-c')].map((e) => e.className),
})));

const renderTicker = (page) => page.evaluate(async () => {
  const { renderTicker } = await import('/widgets/ticker_bar.js');
  await renderTicker();
});

test('demo entries before any real quotes, real ones after, and real ones kept on failure', async () => {
  answer = '';
  const page = await newPage(browser);
  await openFrame(page, server);
  await renderTicker(page);
  const demo = await track(page);
  assert.equal(demo.length, 12);
  assert.deepEqual(demo[0], { text: '上证指数 4095.45 -0.81%', tones: ['down-c', 'down-c'] });
  assert.deepEqual(demo[2], { text: '富时A50 14820.10 +0.32%', tones: ['up-c', 'up-c'] });
  assert.deepEqual(demo.slice(6), demo.slice(0, 6));

  answer = [line('sh000001', '上证指数', 3000, 3030.456), line('sz399001', '深证成指', 10000, 9950)].join('\n');
  await renderTicker(page);
  const real = await track(page);
  assert.deepEqual(real, [
    { text: '上证指数 3030.46 +1.02%', tones: ['up-c', 'up-c'] },
    { text: '深证成指 9950.00 -0.50%', tones: ['down-c', 'down-c'] },
    { text: '上证指数 3030.46 +1.02%', tones: ['up-c', 'up-c'] },
    { text: '深证成指 9950.00 -0.50%', tones: ['down-c', 'down-c'] },
  ]);

  answer = '';
  await renderTicker(page);
  assert.deepEqual(await track(page), real);
  assert.deepEqual(page.consoleErrors, []);
});

test('a provider name with markup is shown as text and runs nothing', async () => {
  answer = line('sh000001', '<img src=x onerror=window.__pwned=1>', 3000, 3000);
  const page = await newPage(browser);
  await openFrame(page, server);
  await renderTicker(page);
  const items = await track(page);
  assert.equal(items[0].text, '<img src=x onerror=window.__pwned=1> 3000.00 +0.00%');
  assert.equal(await page.$('#tickerTrack img'), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('the track crawls left and stands still while the pointer is over the ticker', async () => {
  answer = '';
  const page = await newPage(browser);
  const start = Date.parse('2026-03-02T10:00:00+08:00');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
  await openFrame(page, server);
  const shift = () => trackShift(page);
  await page.clock.runFor(1_000);
  const before = await shift();
  await page.clock.runFor(1_000);
  const crawled = await shift();
  assert.ok(crawled < before, `${before} → ${crawled}`);

  await page.hover('.ticker');
  await page.clock.runFor(2_000);
  assert.equal(await shift(), crawled, 'hovered');

  await page.mouse.move(180, 600);
  await page.clock.runFor(1_000);
  assert.ok(await shift() < crawled, 'moves again once the pointer left');
  await page.context().close();
});
