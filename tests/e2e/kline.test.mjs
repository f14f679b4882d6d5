// The K-line page in a real Chromium against `kitefin serve`, with per-test fake providers
// and a fake chat-completions service behind the core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, openFrame, ipc, until } from './harness.mjs';
import { startKlineFakes, makeBars, addDays, newKlinePage } from './kline_fakes.mjs';
import { chartGeometry, priceRange, priceY, CHART_W, CHART_H } from '../../ui/chart/model.js';
import { chartPane, FALLBACK_COLORS } from '../../ui/chart/view.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const A = 'sh600000';
const B = 'sz000001';

// Fresh fakes, a fresh `kitefin serve` and a fresh page for one test; `seed` may write
// store keys (through the core) before the page opens.
async function setup(t, { world = () => {}, seed = {}, ai = false, page: pageOptions = {} } = {}) {
  const fakes = await startKlineFakes();
  world(fakes.world);
  const server = await startServe({ config: { origins: fakes.origins } });
  t.after(async () => {
    await server.stop();
    await fakes.close();
  });
  for (const [key, value] of Object.entries(seed)) await ipc(server, 'db_set', { key, value: JSON.stringify(value) });
  if (ai) await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-test' });
  const page = await newKlinePage(browser, pageOptions);
  t.after(() => page.context().close());
  await openFrame(page, server);
  return { fakes, server, page };
}

const show = (page, code, name) => page.evaluate(async ([c, n]) => {
  const { run } = await import('/registry.js');
  await run('showKline', c, n);
}, [code, name]);
const chart = (page) => page.evaluate(async () => (await import('/pages/kline.js')).chartState());
// Wheel events are not waited for by the driver: poll the chart until it reaches a state.
async function chartWhen(page, wanted) {
  let last;
  await until(async () => wanted(last = await chart(page)), () => 'the wanted chart state, still ' + JSON.stringify(last));
  return last;
}
const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
const hints = (page) => page.$$eval('.hint', (els) => els.map((e) => e.textContent));
const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));

async function canvasBox(page) {
  return page.$eval('#klineCanvas', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
}

// Device pixels at device coordinates, as [r, g, b, a].
const devicePixels = (page, points) => page.$eval('#klineCanvas', (c, pts) => {
  const ctx = c.getContext('2d');
  return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
}, points);

// Pixels of the predicted candle's colour anywhere in the price pane.
const purplePixels = (page) => page.$eval('#klineCanvas', (c) => {
  const { data } = c.getContext('2d').getImageData(0, 0, c.width, Math.floor(c.height * 0.68));
  let n = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] > 100 && Math.abs(data[i] - 155) < 30 && Math.abs(data[i + 1] - 92) < 30 && data[i + 2] > 225) n++;
  }
  return n;
});

const themeRgb = (page, name) => page.evaluate((n) => {
  const hex = getComputedStyle(document.body).getPropertyValue(n).trim().replace('#', '');
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
}, name);
const near = (p, rgb, tol = 12) => p[3] === 255 && rgb.every((v, i) => Math.abs(p[i] - v) <= tol);

function stock(world, code, name, bars, period = 'day') {
  world.names.set(code, name);
  world.bars.set(`${code}|${period}`, bars);
}

test('sixty bars: all shown, wheel zoom stops at 20 with the newest bar kept, drag pans, info bar stays on the newest bar', async (t) => {
  const bars = makeBars(60);
  const { page } = await setup(t, { world: (w) => stock(w, A, '浦发银行', bars) });
  await show(page, A, '浦发银行');
  assert.deepEqual(await chart(page), { start: 0, count: 60, bars: 60, period: 'day', code: A, predictionShown: false, busy: false });
  assert.equal(await text(page, 'klineName'), '浦发银行 · K线');
  assert.equal(await text(page, 'klineMeta'), 'SH600000 · 共 60 根 · 前复权 · 滚轮缩放 / 拖动平移');
  const last = bars[59];
  const info = `开 ${last.open.toFixed(2)}收 ${last.close.toFixed(2)}高 ${last.high.toFixed(2)}低 ${last.low.toFixed(2)}`;
  assert.ok((await text(page, 'klineInfo')).startsWith(info));

  // Zoom in at the right edge: the newest bar stays the last one shown, down to 20 bars.
  const box = await canvasBox(page);
  await page.mouse.move(box.x + box.width - 1, box.y + box.height / 3);
  const seen = [];
  for (let i = 0; i < 8; i++) {
    await page.mouse.wheel(0, -100);
    await nextFrame(page);
    const s = await chart(page);
    seen.push([s.start, s.count]);
  }
  assert.deepEqual(seen, [[12, 48], [22, 38], [30, 30], [36, 24], [40, 20], [40, 20], [40, 20], [40, 20]]);
  assert.equal(await page.$eval('#body', (b) => b.scrollTop), 0, 'the wheel on the chart does not scroll the page');

  // Drag right by half the canvas: ten bars into the past; the info bar keeps the newest bar.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 3);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width, box.y + box.height / 3, { steps: 5 });
  await page.mouse.up();
  assert.deepEqual(await chart(page), { start: 30, count: 20, bars: 60, period: 'day', code: A, predictionShown: false, busy: false });
  assert.ok((await text(page, 'klineInfo')).startsWith(info));

  // Zooming out never shows more than all 60 bars.
  await page.mouse.move(box.x + box.width / 3, box.y + box.height / 3);
  for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 100);
  assert.deepEqual(await chartWhen(page, (c) => c.count === 60).then((c) => c.start), 0);
  assert.deepEqual(page.consoleErrors, []);
});

test('candle colours come from the theme on a device-pixel-ratio 2 canvas, snapped to whole pixels: hollow rise, filled fall, 1.5 px flat bar', async (t) => {
  // 27 quiet bars far above the last three keep the moving averages away from the samples.
  const quiet = Array.from({ length: 27 }, (_, i) => ({ date: addDays('2026-01-01', i), open: 20, close: 20, high: 20.5,
    low: 19.5, volume: 1000, amount: 2e6, turnover: 1 }));
  const tail = [[10, 12, 12.2, 9.8], [12, 10, 12.2, 9.8], [11, 11, 11.4, 10.6]].map(([open, close, high, low], i) =>
    ({ date: addDays('2026-01-28', i), open, close, high, low, volume: 1000, amount: 1.1e6, turnover: 1 }));
  const bars = [...quiet, ...tail];
  const { page } = await setup(t, { world: (w) => stock(w, A, 'A', bars), page: { deviceScaleFactor: 2 } });
  await show(page, A, 'A');

  const css = await page.$eval('#klineCanvas', (c) => ({ width: c.width, css: c.getBoundingClientRect().width, height: c.height }));
  assert.equal(css.width, Math.round(css.css * 2), 'backing store in device pixels');
  assert.equal(css.height, Math.round(css.width * CHART_H / CHART_W));

  // Where the pane view puts the last three candles on this backing store: the first 27 bars
  // are flat, so rising, and fill the rising list before the rise and the flat bar.
  const list = chartPane({ W: CHART_W, H: CHART_H, width: css.width, height: css.height, data: bars,
    view: { start: 0, count: 30 }, pred: null, colors: FALLBACK_COLORS });
  const part = (name) => list.ops.find((o) => o.part === name).rects;
  const [rise, flat] = part('up-bodies').slice(27);
  const [fall] = part('down-bodies');
  const middle = ([x, y, w, h]) => [x + Math.floor(w / 2), y + Math.floor(h / 2)];
  const up = await themeRgb(page, '--up');
  const down = await themeRgb(page, '--down');
  const surface = await themeRgb(page, '--surface');
  // One logical pixel of outline in whole device pixels (the canvas is narrower than 672 × 2 here).
  const hair = Math.max(1, Math.round(css.width / CHART_W));
  const px = await devicePixels(page, [middle(rise), [rise[0] + hair - 1, middle(rise)[1]], [rise[0] + hair, middle(rise)[1]],
    middle(fall), [fall[0], middle(fall)[1]], [fall[0] - 1, middle(fall)[1]]]);
  assert.ok(near(px[0], surface), `rising body is hollow: ${px[0]}`);
  // Snapped to whole pixels, the outline is the up colour itself, not a blend, and the hollow starts right inside it.
  assert.ok(near(px[1], up, 2) && near(px[2], surface, 2), `rising body outlined in the up colour: ${px[1]} ${px[2]}`);
  assert.ok(near(px[3], down), `falling body filled with the down colour: ${px[3]}`);
  assert.ok(near(px[4], down, 2), `falling body filled to its edge: ${px[4]}`);
  assert.equal(px[5][3], 0, `nothing left of the falling body: ${px[5]}`);
  // The flat bar: a band of whole rows in the up colour at its price (1.5 logical pixels, rounded
  // to whole device rows), nothing above or below, off the wick.
  const g = chartGeometry(CHART_W, CHART_H, 30, false);
  const y11 = priceY(g, priceRange(bars, 0, 30, null), 11) * css.height / CHART_H;
  assert.ok(Math.abs(flat[1] - y11) <= 1 && flat[3] === Math.max(1, Math.round(1.5 * css.height / CHART_H)), `flat bar ${flat}`);
  const column = await devicePixels(page, Array.from({ length: 16 }, (_, k) => [flat[0] + 1, flat[1] - 8 + k]));
  const red = column.flatMap((p, k) => (near(p, up, 2) ? [flat[1] - 8 + k] : []));
  assert.deepEqual(red, Array.from({ length: flat[3] }, (_, k) => flat[1] + k), 'red rows of the flat bar');
  assert.deepEqual([column[7][3], column[8 + flat[3]][3]], [0, 0], 'no blended row above or below it');
});

test('a late load for the previous security never replaces the shown one', async (t) => {
  const barsA = makeBars(80, { base: 30 });
  const barsB = makeBars(70, { base: 8 });
  const { page, fakes } = await setup(t, {
    ai: true,
    world: (w) => {
      stock(w, A, '甲', barsA);
      stock(w, B, '乙', barsB);
      w.quotes.set(A, { open: 30, prev_close: 30, price: 31, high: 31.5, low: 29.5, volume: 1e6, amount: 3e7 });
      w.quotes.set(B, { open: 8, prev_close: 8, price: 8.2, high: 8.3, low: 7.9, volume: 2e6, amount: 1.6e7 });
    },
  });
  const releaseBars = fakes.hold('kline', A);
  const releaseQuote = fakes.hold('quote', A);
  await page.evaluate(async ([a]) => {
    const { run } = await import('/registry.js');
    window.__loadA = run('showKline', a, '甲');
  }, [A]);
  await show(page, B, '乙');
  releaseBars();
  releaseQuote();
  await page.evaluate(() => window.__loadA);
  const s = await chart(page);
  assert.deepEqual([s.code, s.bars], [B, 70]);
  assert.equal(await text(page, 'klineName'), '乙 · K线');
  assert.equal(await text(page, 'klineMeta'), 'SZ000001 · 共 70 根 · 前复权 · 滚轮缩放 / 拖动平移');
  assert.ok((await text(page, 'klineInfo')).includes(`收 ${barsB[69].close.toFixed(2)}`));
  assert.ok((await text(page, 'stockDetail')).includes('今开8.00'), 'the detail panel is B\'s');
  assert.equal(fakes.count('kline', A), 1, 'A was really asked for and answered late');

  // While a third security loads, B's bars are still drawn: no prediction may mix them up.
  const C = 'sz000002';
  stock(fakes.world, C, '丙', makeBars(40));
  const releaseC = fakes.hold('kline', C);
  await page.evaluate(async ([c]) => {
    const { run } = await import('/registry.js');
    window.__loadC = run('showKline', c, '丙');
  }, [C]);
  await page.click('#klineAi');
  assert.equal((await hints(page)).at(-1), 'K线未就绪');
  releaseC();
  await page.evaluate(() => window.__loadC);
  assert.equal(fakes.aiRequests.length, 0);
});

test('weekly bars: no indicator strip, no chip panel, and the AI prediction is refused', async (t) => {
  const { page, fakes } = await setup(t, {
    ai: true,
    world: (w) => {
      stock(w, A, 'A', makeBars(120));
      w.bars.set(`${A}|week`, makeBars(40, { first: '2025-03-03' }));
    },
  });
  await show(page, A, 'A');
  assert.match(await text(page, 'klineIndi'), /^MACD.*DIF.*DEA.*M.*KDJ.*K.*D.*J.*RSI6.*RSI12.*BOLL.*上.*中.*下/);
  assert.equal(await page.$eval('#chipPanel', (e) => e.hidden), false);
  assert.match(await text(page, 'chipStat'), /^获利 \d+\.\d% · 均价 \d+\.\d\d · 现价 \d+\.\d\d$/);

  await page.click('.kp-btn[data-p="week"]');
  await page.waitForFunction(() => document.getElementById('klineMeta').textContent.includes('共 40 根'));
  assert.equal(await text(page, 'klineIndi'), '');
  assert.equal(await page.$eval('#chipPanel', (e) => e.hidden), true);
  assert.deepEqual(await page.$$eval('.kp-btn', (bs) => bs.map((b) => b.classList.contains('active'))), [false, true, false]);

  await page.click('#klineAi');
  assert.deepEqual(await hints(page), ['预测仅支持日K口径']);
  assert.equal(fakes.aiRequests.length, 0);
});

test('no bars and nothing cached: a failure line with retry, no chart and no invented prices', async (t) => {
  const bars = makeBars(50);
  const { page, fakes } = await setup(t, { world: (w) => { w.names.set(A, 'A'); w.broken.add('kline'); } });
  await show(page, A, 'A');
  assert.equal(await text(page, 'klineMeta'), 'SH600000 · K线加载失败（网络波动，不会用模拟数据冒充真实价） ↻ 重试');
  assert.equal((await chart(page)).bars, 0);
  assert.deepEqual([await text(page, 'klineInfo'), await text(page, 'klineIndi')], ['', '']);
  assert.equal(await page.$eval('#chipPanel', (e) => e.hidden), true);
  const painted = await page.$eval('#klineCanvas', (c) => c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v) => v));
  assert.equal(painted, false, 'the chart canvas is blank');

  fakes.world.broken.delete('kline');
  fakes.world.bars.set(`${A}|day`, bars);
  await page.click('.kl-retry');
  await page.waitForFunction(() => document.getElementById('klineMeta').textContent.includes('共 50 根'));
  assert.equal((await chart(page)).bars, 50);
});

test('cached bars are shown as stale with their time when the provider fails', async (t) => {
  const bars = makeBars(120);
  const ts = Date.parse('2026-03-02T09:41:00+08:00');
  const { page } = await setup(t, {
    world: (w) => { w.names.set(A, 'A'); w.broken.add('kline'); },
    seed: { kline_cache: { [`${A}|day`]: { candles: bars, count: 250, ts } } },
  });
  await show(page, A, 'A');
  assert.equal(await text(page, 'klineMeta'),
    'SH600000 · 共 120 根 · 前复权 · 滚轮缩放 / 拖动平移 · ⚠ 网络波动，显示 09:41 缓存数据（切周期可重试）');
  assert.equal((await chart(page)).count, 90);
});

function detailWorld(w, { today }) {
  stock(w, A, '<b>浦发</b>', makeBars(150));
  w.quotes.set(A, { open: 10.1, prev_close: 10, price: 10.5, high: 10.8, low: 9.9, volume: 123456700, amount: 1.3e9 });
  w.flows.set(A, { turnover: 1.234, main: 2.5e8, main_pct: 3.2, super_big: -3e6, super_big_pct: -0.5, big: 1e8, big_pct: 1,
    mid: 0, mid_pct: 0, small: -1.2e8, small_pct: -2 });
  w.history.set(A, [1, 2, 3, 4, 5, 6].map((d) => ({ date: addDays(today, d - 6), main: d % 2 ? 2e8 : -5e7 })));
  w.shares.set(A, { total_shares: 2e10, float_shares: 1.5e10, total_cap: 2.1e11, float_cap: 1.6e11, pe: 5.43, pb: 0.45 });
  w.boards.set(A, [['银行', '行业'], ['<img src=x onerror=window.__pwned=1>', '概念']]);
  w.dividends.set(A, [{ plan: '10派4.1元(含税)', ex_date: addDays(today, -200), progress: '实施分配', ratio: 0.041 }]);
  w.financials.set(A, { report: '2025三季报', revenue: 1.2e11, revenue_yoy: -3.2, net_profit: 3.6e10, net_profit_yoy: 5.1,
    eps: 1.2, roe: 8.46, gross_margin: null, debt_ratio: 91.2 });
  w.margin.set(A, [{ date: addDays(today, -1), rzye: 5e9, rqye: 2e7, rzrqye: 5.02e9 }, { date: addDays(today, -2), rzye: 4.9e9, rqye: 2e7, rzrqye: 4.92e9 }]);
  w.billboard.set(A, [{ date: addDays(today, -5), reason: '日涨幅偏离值达到7%的前5只证券', net: 1.5e7, buy: 4e7, sell: 2.5e7 },
    { date: addDays(today, -31), reason: '连续三个交易日内涨幅偏离值累计达到20%', net: -1e7, buy: 1e7, sell: 2e7 }]);
}

const utcToday = () => new Date().toISOString().slice(0, 10);

// The page writes the core's store without waiting: poll until the value has landed.
async function stored(server, key) {
  let answer;
  await until(async () => (answer = await ipc(server, 'db_get', { key })).ok !== null, `${key} in the core's store`);
  return JSON.parse(answer.ok);
}

test('detail panel: boards as text, quote grid, report lines, only recent billboard entries, flow bars, 5-day history', async (t) => {
  const today = utcToday();
  const { page } = await setup(t, { world: (w) => detailWorld(w, { today }) });
  await show(page, A, '<b>浦发</b>');
  assert.equal(await text(page, 'klineName'), '<b>浦发</b> · K线');
  assert.deepEqual(await page.$$eval('.sd-chip', (cs) => cs.map((c) => [c.textContent, c.classList.contains('industry')])),
    [['银行', true], ['<img src=x onerror=window.__pwned=1>', false]]);
  assert.equal(await page.$('#stockDetail img, #klineName b'), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  assert.deepEqual(await page.$$eval('.sd-cell', (cs) => cs.map((c) => c.textContent)), [
    '今开10.10', '昨收10.00', '最高10.80', '最低9.90', '换手率1.23%', '振幅9.00%', '成交量123万手', '成交额13.00亿',
    '涨跌额+0.50', '总市值2100亿', '流通市值1575亿', '总股本200.00亿股', '流通股150.00亿股', '市盈(动)5.43', '市净率0.45',
  ]);
  const lines = await page.$$eval('.sd-line', (ls) => ls.map((l) => l.textContent));
  const md = (d) => d.slice(5);
  assert.deepEqual(lines, [
    '财报 2025三季报 · 营收 1200.0亿(-3.2%) · 净利 360.0亿(+5.1%) · EPS 1.20 · ROE 8.5% · 负债 91.2%',
    `两融(${md(addDays(today, -1))}) 融资余额 50.0亿 +1.00亿 · 融券 2000万 · 合计 50.2亿`,
    `龙虎榜 ${md(addDays(today, -5))} 净买 +1500万 · 日涨幅偏离值达到7%的前5只证券`,
    `最近分红 10派4.1元 · 除权 ${addDays(today, -200)} · 股息率 4.10%`,
  ]);

  const flow = await page.$$eval('.sf-row', (rows) => rows.map((r) => {
    const bar = r.querySelector('.sf-bar');
    return [r.querySelector('.sf-l').textContent, bar.style.left, bar.style.width, getComputedStyle(bar).backgroundColor,
      r.querySelector('.sf-v').textContent];
  }));
  assert.deepEqual(flow, [
    ['主力净流入', '50%', '50%', 'rgb(255, 77, 79)', '+2.50亿 (+3.20%)'],
    ['超大单', '44%', '6%', 'rgb(20, 200, 125)', '-300万 (-0.50%)'],
    ['大单', '50%', '20%', 'rgb(255, 77, 79)', '+1.00亿 (+1.00%)'],
    ['中单', '50%', '0%', 'rgb(255, 77, 79)', '+0'],
    ['小单', '26%', '24%', 'rgb(20, 200, 125)', '-1.20亿 (-2.00%)'],
  ]);
  const hist = await page.$$eval('.sh-cell', (cs) => cs.map((c) => c.textContent));
  assert.deepEqual(hist, [2, 3, 4, 5, 6].map((d) => md(addDays(today, d - 6)) + (d % 2 ? '+2.00亿' : '-5000万')));
});

test('per-day caches: an empty dividend list is kept for the day; yesterday\'s share values stand in when today\'s fail', async (t) => {
  const today = utcToday();
  const yesterday = addDays(today, -1);
  const { page, fakes, server } = await setup(t, {
    world: (w) => {
      stock(w, A, 'A', makeBars(40));
      w.quotes.set(A, { open: 10, prev_close: 10, price: 10, high: 10.2, low: 9.8, volume: 1e6, amount: 1e7 });
      w.dividends.set(A, [{ plan: '不分配不转增', progress: '董事会预案' }]);
      w.broken.add('share');
    },
    seed: { [`share_${A}`]: { date: yesterday, info: { total_shares: 1e9, float_shares: 8e8, total_cap: 0, float_cap: 0, pe: -12.5, pb: 1.2 } } },
  });
  await show(page, A, 'A');
  const cells = Object.fromEntries(await page.$$eval('.sd-cell', (cs) => cs.map((c) => [c.children[0].textContent, c.children[1].textContent])));
  assert.deepEqual([cells['总市值'], cells['流通市值'], cells['总股本'], cells['市盈(动)']], ['100亿', '80.0亿', '10.00亿股', '-12.50']);
  assert.equal((await ipc(server, 'db_get', { key: `share_${A}` })).ok, JSON.stringify({ date: yesterday,
    info: { total_shares: 1e9, float_shares: 8e8, total_cap: 0, float_cap: 0, pe: -12.5, pb: 1.2 } }), 'the failure overwrote nothing');
  assert.ok(!(await text(page, 'stockDetail')).includes('最近分红'));
  assert.deepEqual(await stored(server, `divi_${A}`), { date: today, list: [] });

  await show(page, A, 'A');
  assert.equal(fakes.count('dividends', A), 1, 'no second dividend request that day');
  assert.equal(fakes.count('share', A), 2, 'yesterday\'s value is asked for again');
});

function predictionWorld(w) {
  const today = utcToday();
  detailWorld(w, { today });
  w.billboard.set(A, [{ date: addDays(today, -31), reason: '三十一天前的上榜', net: 1e7, buy: 2e7, sell: 1e7 }]);
}

async function predictionRecords(page) {
  return page.evaluate(async () => (await import('/store.js')).state.predictions);
}

test('AI prediction: real-data context, purple candle after the newest bar, hidden while panned away, box and record', async (t) => {
  const { page, fakes } = await setup(t, { ai: true, world: predictionWorld });
  const bars = fakes.world.bars.get(`${A}|day`);
  const last = bars.at(-1);
  const up = +(last.close * 1.02).toFixed(2);
  fakes.world.prediction = JSON.stringify({ open: last.close, high: +(up + 0.05).toFixed(2), low: +(last.close - 0.05).toFixed(2),
    close: up, confidence: '高', basis: '<i>放量</i>突破' });
  await show(page, A, '浦发');
  // Pan into the past first: the answer brings the view back to the newest bar.
  const box = await canvasBox(page);
  await page.mouse.move(box.x + 10, box.y + 50);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + 50, { steps: 3 });
  await page.mouse.up();
  const panned = await chart(page);
  assert.ok(panned.start + panned.count < 150);

  await page.click('#klineAi');
  await page.waitForFunction(() => !document.getElementById('klinePredict').hidden);
  const s = await chart(page);
  assert.deepEqual([s.start + s.count, s.predictionShown], [150, true]);
  assert.ok(await purplePixels(page) > 20, 'the predicted candle is drawn');

  const context = fakes.aiRequests[0].messages[2].content;
  const lines = context.split('\n');
  assert.equal(lines[0], '截至最新交易日，本股真实数据如下：');
  assert.equal(lines[2], `上一收盘价 ${last.close.toFixed(2)}`);
  for (const prefix of ['筹码分布：获利比例 ', '技术指标(通达信口径)：MACD ', '近20交易日累计 ', '所属概念/板块: 银行、<img',
    '近5日主力净流入(日): ', '总市值约 ', '最近分红: ', '核心财务指标(2025三季报): ', '融资融券(']) {
    assert.ok(lines.some((l) => l.startsWith(prefix)), `context has ${prefix}`);
  }
  assert.ok(!context.includes('龙虎榜'), 'a 31-day-old billboard entry is not sent');
  assert.ok(!(await text(page, 'stockDetail')).includes('龙虎榜'), 'nor shown');

  const boxText = await text(page, 'klinePredict');
  assert.ok(boxText.startsWith('⚠️ AI 预测为模型基于历史数据的推演，极可能出错，仅供参考，绝不构成投资建议。● AI 推演（下一交易日）'));
  assert.ok(boxText.includes(`收 ${up.toFixed(2)}(+`) && boxText.endsWith('置信度 高 · 依据：<i>放量</i>突破'), boxText);
  assert.equal(await page.$('#klinePredict i'), null);

  const records = await predictionRecords(page);
  assert.equal(records.length, 1);
  assert.deepEqual([records[0].code, records[0].name, records[0].refDate, records[0].refClose, records[0].predClose, records[0].conf],
    [A, '浦发', last.date, last.close, up, '高']);

  // Away from the newest bar the candle goes; back at it, it returns.
  await page.mouse.move(box.x + 10, box.y + 50);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + 50, { steps: 3 });
  await page.mouse.up();
  await nextFrame(page);
  assert.equal((await chart(page)).predictionShown, false);
  assert.equal(await purplePixels(page), 0);
  await page.mouse.move(box.x + box.width / 2, box.y + 50);
  await page.mouse.down();
  await page.mouse.move(box.x + 5, box.y + 50, { steps: 3 });
  await page.mouse.up();
  await nextFrame(page);
  assert.equal((await chart(page)).predictionShown, true);
  assert.ok(await purplePixels(page) > 20);
  assert.deepEqual(page.consoleErrors, []);
});

test('AI answers: one with high 0 is rejected, and one for a period no longer shown is dropped unrecorded', async (t) => {
  const { page, fakes } = await setup(t, {
    ai: true,
    world: (w) => {
      predictionWorld(w);
      w.bars.set(`${A}|week`, makeBars(30, { first: '2025-01-06' }));
    },
  });
  const last = fakes.world.bars.get(`${A}|day`).at(-1);
  await show(page, A, 'A');
  fakes.world.prediction = JSON.stringify({ open: last.close, high: 0, low: last.close, close: last.close, confidence: '中', basis: '' });
  await page.evaluate(async () => (await import('/pages/kline.js')).aiPredict());
  const failed = await hints(page);
  assert.ok(failed.at(-1).startsWith('AI 预测失败：'), failed.at(-1));
  assert.deepEqual([(await chart(page)).predictionShown, await page.$eval('#klinePredict', (e) => e.hidden)], [false, true]);

  fakes.world.prediction = JSON.stringify({ open: last.close, high: last.close + 0.1, low: last.close - 0.1, close: last.close, confidence: '中', basis: '' });
  const release = fakes.hold('ai');
  await page.evaluate(async () => { window.__predicting = (await import('/pages/kline.js')).aiPredict(); });
  await chartWhen(page, (c) => c.busy);
  await page.click('#klineAi');
  assert.equal((await hints(page)).at(-1), 'AI 正在推演，稍候');
  await page.click('.kp-btn[data-p="week"]');
  release();
  await page.evaluate(() => window.__predicting);
  const s = await chart(page);
  assert.deepEqual([s.period, s.predictionShown, s.busy], ['week', false, false]);
  assert.equal(await page.$eval('#klinePredict', (e) => e.hidden), true);
  assert.deepEqual(await predictionRecords(page), []);
  assert.equal(fakes.aiRequests.length, 2);
});

// The upward swipe comes last: the page scroll it starts may still run when the next gesture
// begins, and touches during a scroll are the compositor's, not the page's.
test('touch: a sideways swipe pans, two fingers pinch-zoom, an upward swipe leaves the chart', async (t) => {
  const { page } = await setup(t, { world: (w) => stock(w, A, 'A', makeBars(200)), page: { hasTouch: true } });
  await show(page, A, 'A');
  const cdp = await page.context().newCDPSession(page);
  const box = await canvasBox(page);
  const touch = async (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  const cy = box.y + box.height / 3;

  await touch('touchStart', [[box.x + 40, cy]]);
  for (const dx of [3, 20, 60, box.width / 2]) await touch('touchMove', [[box.x + 40 + dx, cy]]);
  await touch('touchEnd', []);
  assert.deepEqual(await chart(page).then((s) => [s.start, s.count]), [110 - 45, 90]);

  const mid = box.x + box.width / 2;
  await touch('touchStart', [[mid - 20, cy], [mid + 20, cy]]);
  await touch('touchMove', [[mid - 40, cy], [mid + 40, cy]]);
  await touch('touchEnd', []);
  assert.deepEqual(await chart(page).then((s) => [s.start, s.count]), [88, 45]);

  // Sideways by half as much as upwards: a pan by those 20 px would move the view two bars.
  await touch('touchStart', [[box.x + 40, cy]]);
  for (const [dx, dy] of [[2, -3], [5, -10], [20, -40]]) await touch('touchMove', [[box.x + 40 + dx, cy + dy]]);
  await touch('touchEnd', []);
  assert.deepEqual(await chart(page).then((s) => [s.start, s.count]), [88, 45]);
});
