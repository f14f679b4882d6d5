// Positions and price targets in a real Chromium against `kitefin serve` and the loopback fake
// providers: the row editor, the row and portfolio figures, the amount mask on the main
// window and the band, targets firing on crossings, and what survives a restart.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, ipc, until } from './harness.mjs';
import { startFakeMarket, fakeOrigins, sinaLine } from './watch_fakes.mjs';

const MONDAY = Date.parse('2026-03-02T10:00:00+08:00');
const MARKUP = '<img src=x onerror=window.__pwned=1>';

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

const STORE_KEYS = ['watchlist', 'watch_quotes_cache', 'ai_cache', 'settings', 'holdings', 'price_alarms'];
beforeEach(async () => {
  for (const key of STORE_KEYS) await ipc(server, 'db_set', { key, value: 'null' });
  await ipc(server, 'secret_set', { name: 'ai_key', value: '' });
  fake.sina.clear();
  fake.requests.length = 0;
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1700, 1712));
  fake.sina.set('sz000858', sinaLine('sz000858', '五粮液', 142.3, 135.185));
});

async function seed(values, target = server) {
  for (const [key, value] of Object.entries(values)) await ipc(target, 'db_set', { key, value: JSON.stringify(value) });
}

const stored = async (key, target = server) => JSON.parse((await ipc(target, 'db_get', { key })).ok ?? 'null');

// The page's store writes reach the core later, one after another: polls until one passes `test`.
async function storedBecomes(key, test, target = server) {
  let last;
  await until(async () => test(last = await stored(key, target)), () => `${key}, still ${JSON.stringify(last)}`);
  return last;
}

// What the page last handed to the store, read from its local-storage mirror: written at once,
// so a key the page never saved is still missing there.
const mirrored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem('kf_' + k) ?? 'null'), key);

// The watch page on a paused clock (no refresh runs but the ones a test asks for), recording
// every hint bubble and every notification.
async function openWatch(target = server) {
  const page = await newPage(browser);
  await page.addInitScript(() => {
    window.__hints = [];
    window.__notes = [];
    new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) if (n.classList?.contains('hint')) window.__hints.push(n.textContent);
    }).observe(document, { childList: true, subtree: true });
    const Real = window.Notification;
    window.Notification = class extends Real {
      static get permission() { return 'granted'; }
      constructor(title, options) {
        super(title, options);
        window.__notes.push([title, options?.body]);
      }
    };
  });
  await page.clock.install({ time: MONDAY });
  await page.clock.pauseAt(MONDAY + 1000);
  await page.goto(target.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(() => import('/router.js').then((r) => r.switchPage('watch')));
  // The start-up refresh may have been in flight: wait for the rows' quotes either way.
  await renderWatch(page);
  await page.waitForFunction(() => !document.querySelector('#watchList .w-quote.pending'));
  return page;
}

const renderWatch = (page) => page.evaluate(() => import('/pages/watch.js').then((m) => m.renderWatch()));
const row = (code) => `#watchList .w-row[data-code="${code}"]`;

// What a row's position line shows, with each figure's colour class; null while hidden.
const positionOf = (page, code) => page.$eval(row(code), (r) => {
  const line = r.querySelector('.w-pos');
  if (line.hidden) return null;
  const [value, day, total] = [...line.querySelectorAll('.w-pos-cell > b')];
  const tone = (n) => ['up-c', 'down-c', 'flat-c'].find((c) => n.classList.contains(c));
  const pct = line.querySelector('.w-pos-pct');
  return { value: value.textContent, day: day.textContent, dayTone: tone(day), total: total.textContent,
    pct: pct.textContent, totalTone: tone(total), marks: line.querySelector('.w-pos-marks').textContent };
});

const portfolioLine = (page) => page.$eval('#watchPortfolio', (p) => (p.hidden ? null
  : ['portValue', 'portDay', 'portDayPct', 'portTotal'].map((id) => document.getElementById(id).textContent)));

// Fills the row's editor field by field and presses Enter in the last one, as a user would.
async function edit(page, code, fields, key = 'Enter') {
  if (!(await page.$(`${row(code)} .w-edit`))) await page.click(`${row(code)} .w-hold`);
  for (const [name, value] of Object.entries(fields)) await page.fill(`${row(code)} .w-edit input[name="${name}"]`, value);
  await page.press(`${row(code)} .w-edit input[name="${Object.keys(fields).at(-1) ?? 'shares'}"]`, key);
}

test('a holding entered from the row: its figures, the portfolio line, editing, cancelling and clearing', async () => {
  await seed({ watchlist: ['sh600519', 'sz000858'] });
  const page = await openWatch();
  assert.equal(await positionOf(page, 'sh600519'), null);
  assert.equal(await portfolioLine(page), null, 'no holding, no portfolio line');

  // Keyboard only: the editor opens with the shares field focused; Tab to the cost, Enter saves.
  await page.click(`${row('sh600519')} .w-hold`);
  await page.keyboard.type('100');
  await page.keyboard.press('Tab');
  await page.keyboard.type('1650.5');
  await page.keyboard.press('Enter');
  assert.equal(await page.$(`${row('sh600519')} .w-edit`), null, 'saved and closed');
  assert.deepEqual(await positionOf(page, 'sh600519'), {
    value: '17.12万', day: '+1200.00元', dayTone: 'up-c', total: '+6150.00元', pct: '+3.73%', totalTone: 'up-c', marks: '',
  });
  assert.deepEqual(await portfolioLine(page), ['17.12万', '+1200.00元', '+0.71%', '+6150.00元']);
  const saved = await storedBecomes('holdings', (h) => h?.sh600519);
  assert.deepEqual({ ...saved.sh600519, updated: typeof saved.sh600519.updated }, { shares: 100, cost: 1650.5, updated: 'number' });

  // A losing second position: green figures; the portfolio sums both.
  await edit(page, 'sz000858', { shares: '1000', cost: '150' });
  assert.deepEqual(await positionOf(page, 'sz000858'), {
    value: '13.52万', day: '-7115.00元', dayTone: 'down-c', total: '-1.48万', pct: '-9.88%', totalTone: 'down-c', marks: '',
  });
  assert.deepEqual(await portfolioLine(page), ['30.64万', '-5915.00元', '-1.89%', '-8665.00元']);

  // Editing starts from the stored figures; Escape leaves them alone.
  await page.click(`${row('sh600519')} .w-hold`);
  assert.equal(await page.inputValue(`${row('sh600519')} input[name="shares"]`), '100');
  assert.equal(await page.inputValue(`${row('sh600519')} input[name="cost"]`), '1650.5');
  await page.fill(`${row('sh600519')} input[name="shares"]`, '9999');
  await page.press(`${row('sh600519')} input[name="shares"]`, 'Escape');
  assert.equal(await page.$(`${row('sh600519')} .w-edit`), null);
  assert.equal((await positionOf(page, 'sh600519')).value, '17.12万');
  await edit(page, 'sh600519', { shares: '200' });
  assert.equal((await positionOf(page, 'sh600519')).value, '34.24万');
  await storedBecomes('holdings', (h) => h?.sh600519?.shares === 200);

  // Removing the code keeps its holding; adding it back shows it again.
  await page.click(`${row('sz000858')} .w-del`);
  assert.deepEqual(await portfolioLine(page), ['34.24万', '+2400.00元', '+0.71%', '+1.23万']);
  assert.equal((await stored('holdings')).sz000858.shares, 1000);
  await page.fill('#watchInput', 'sz000858');
  await page.press('#watchInput', 'Enter');
  await page.waitForSelector(`${row('sz000858')} .w-pos:not([hidden])`);
  assert.equal((await positionOf(page, 'sz000858')).value, '13.52万');

  // Clearing in the editor is what removes it.
  await page.click(`${row('sz000858')} .w-hold`);
  await page.click(`${row('sz000858')} .w-ed-clear`);
  assert.equal(await positionOf(page, 'sz000858'), null);
  await storedBecomes('holdings', (h) => h && !h.sz000858 && h.sh600519);
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

test('invalid input gets its message in the editor and stores nothing', async () => {
  await seed({ watchlist: ['sh600519'] });
  const page = await openWatch();
  const cases = [
    [{ shares: 'abc', cost: '10' }, '股数须为 1 到 100000000 之间的整数'],
    [{ shares: '0', cost: '10' }, '股数须为 1 到 100000000 之间的整数'],
    [{ shares: '-100', cost: '10' }, '股数须为 1 到 100000000 之间的整数'],
    [{ shares: '10.5', cost: '10' }, '股数须为 1 到 100000000 之间的整数'],
    [{ shares: '999999999999', cost: '10' }, '股数须为 1 到 100000000 之间的整数'],
    [{ shares: '100', cost: '0' }, '成本价须为大于 0、不超过 100000 的数，最多 3 位小数'],
    [{ shares: '100', cost: '-1' }, '成本价须为大于 0、不超过 100000 的数，最多 3 位小数'],
    [{ shares: '100', cost: '1.2345' }, '成本价须为大于 0、不超过 100000 的数，最多 3 位小数'],
    [{ shares: '100', cost: '' }, '股数和成本价要一起填'],
    [{ shares: '', cost: '', above: 'abc' }, '目标价须为大于 0、不超过 100000 的数，最多 3 位小数'],
    [{ shares: '', cost: '', above: '1600', below: '1700' }, '“高于”的价格须大于“低于”的价格'],
  ];
  for (const [fields, message] of cases) {
    await edit(page, 'sh600519', { shares: '', cost: '', above: '', below: '', ...fields });
    assert.equal(await page.textContent(`${row('sh600519')} .w-ed-msg`), message, JSON.stringify(fields));
    assert.equal(await page.$$eval(`${row('sh600519')} input.bad`, (l) => l.length), 1, 'the faulty field is marked');
  }
  await page.press(`${row('sh600519')} input[name="shares"]`, 'Escape');
  assert.equal(await positionOf(page, 'sh600519'), null);
  for (const key of ['holdings', 'price_alarms']) {
    assert.equal(await mirrored(page, key), null, `${key} was never saved`);
    assert.equal(await stored(key), null, key);
  }
  await page.context().close();
});

test('the amount mask covers values and P&L on the main window and the band, keeps percents, and persists', async () => {
  await seed({ watchlist: ['sh600519'], holdings: { sh600519: { shares: 100, cost: 1650.5, updated: 1 } } });
  const page = await openWatch();
  assert.deepEqual(await portfolioLine(page), ['17.12万', '+1200.00元', '+0.71%', '+6150.00元']);
  assert.equal(await page.textContent('#watchEye'), '隐藏金额');
  await page.click('#watchEye');
  assert.deepEqual(await portfolioLine(page), ['****', '****', '+0.71%', '****']);
  const masked = await positionOf(page, 'sh600519');
  assert.deepEqual([masked.value, masked.day, masked.total, masked.pct], ['****', '****', '****', '+3.73%']);
  assert.equal(await page.getAttribute('#watchEye', 'aria-pressed'), 'true');
  await storedBecomes('settings', (s) => s?.hideAmounts === true);

  const band = await newPage(browser, { width: 86, height: 720 });
  await band.goto(server.url.replace('/?', '/band.html?'));
  await band.waitForSelector('#bandSummary');
  const bandLines = () => band.$$eval('#bandSummary .bv', (l) => l.map((n) => n.textContent));
  assert.deepEqual(await bandLines(), ['****', '****', '+0.71%', '****']);

  const again = await openWatch();
  assert.deepEqual(await portfolioLine(again), ['****', '****', '+0.71%', '****'], 'still masked on the next start');
  await again.click('#watchEye');
  assert.deepEqual(await portfolioLine(again), ['17.12万', '+1200.00元', '+0.71%', '+6150.00元']);
  await storedBecomes('settings', (s) => s?.hideAmounts === false);
  await band.reload();
  await band.waitForSelector('#bandSummary');
  assert.deepEqual(await bandLines(), ['17.12万', '+1200.00元', '+0.71%', '+6150.00元']);
  for (const p of [page, again, band]) await p.context().close();
});

const TARGET_HINT = (price, side, target) => `⚠️ 价格提醒 · 贵州茅台 SH600519 现价 ${price} 已${side} ${target}`;
const alerts = async (page) => ({
  hints: (await page.evaluate(() => window.__hints)).filter((h) => h.includes('价格提醒')),
  notes: await page.evaluate(() => window.__notes),
});

test('a price target fires once when crossed, stays quiet beyond it, and again after coming back', async () => {
  await seed({ watchlist: ['sh600519'] });
  fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1690, 1700));
  const page = await openWatch();
  await edit(page, 'sh600519', { above: '1710', below: '1650' });
  assert.deepEqual(await storedBecomes('price_alarms', (t) => t?.sh600519), { sh600519: { above: 1710, below: 1650 } });
  assert.equal((await positionOf(page, 'sh600519')).marks, '≥1710.00 ≤1650.00', 'targets alone show their marks');

  const steps = [1705, 1712, 1715, 0, 1720, 1705, 1711, 1649.5];
  for (const price of steps) {
    fake.sina.set('sh600519', sinaLine('sh600519', '贵州茅台', 1690, price));
    await renderWatch(page);
  }
  const fired = [['1712.00', '高于', '1710.00'], ['1711.00', '高于', '1710.00'], ['1649.50', '低于', '1650.00']];
  assert.deepEqual(await alerts(page), {
    hints: fired.map((f) => TARGET_HINT(...f)),
    notes: fired.map((f) => ['kitefin 价格提醒', TARGET_HINT(...f).replace('⚠️ 价格提醒 · ', '')]),
  });

  // Clearing one side keeps the other.
  await edit(page, 'sh600519', { above: '' });
  assert.deepEqual(await storedBecomes('price_alarms', (t) => t?.sh600519?.above === undefined), { sh600519: { below: 1650 } });
  await page.context().close();
});

test('holdings and targets survive a restart of kitefin; markup in names stays text', async () => {
  const own = await startServe({ config: { origins: fakeOrigins(fake) } });
  let restarted;
  try {
    fake.sina.set('sh600519', sinaLine('sh600519', MARKUP, 1700, 1712));
    await seed({ watchlist: ['sh600519'] }, own);
    const page = await openWatch(own);
    await edit(page, 'sh600519', { shares: '100', cost: '1650.5', above: '1710' });
    assert.equal(await page.textContent(`${row('sh600519')} .w-name b`), MARKUP);
    const hint = `⚠️ 价格提醒 · ${MARKUP} SH600519 现价 1712.00 已高于 1710.00`;
    await renderWatch(page);
    assert.deepEqual((await alerts(page)).hints, [hint], 'the first quote of a run is already beyond');
    await page.click(`${row('sh600519')} .w-hold`);
    assert.equal(await page.textContent(`${row('sh600519')} .w-ed-title`), `${MARKUP} · 持仓与价格提醒`);
    // Both keys must have landed before the core stops.
    await storedBecomes('holdings', (h) => h?.sh600519, own);
    await storedBecomes('price_alarms', (t) => t?.sh600519, own);
    await page.context().close();
    await own.stop({ keepData: true });

    restarted = await startServe({ config: { origins: fakeOrigins(fake) }, after: own });
    const again = await openWatch(restarted);
    assert.equal((await positionOf(again, 'sh600519')).value, '17.12万');
    assert.equal((await positionOf(again, 'sh600519')).marks, '≥1710.00');
    await again.click(`${row('sh600519')} .w-hold`);
    assert.equal(await again.inputValue(`${row('sh600519')} input[name="above"]`), '1710');
    assert.equal(await again.evaluate(() => window.__pwned), undefined);
    assert.equal(await again.$('#watchList img'), null);
    await again.context().close();
  } finally {
    await (restarted ?? own).stop();
  }
});

test('no provider and no AI request carries shares, cost, value or P&L', async () => {
  const shares = 4321;
  const cost = 987.654;
  await seed({ watchlist: ['sh600519', 'sz000858'], holdings: { sh600519: { shares, cost, updated: 1 } } });
  await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-e2e' });
  const page = await openWatch();
  await page.waitForFunction(() => document.getElementById('portValue')?.textContent === '739.76万');
  await until(() => fake.aiSubjects().length >= 2, () => `both AI requests, seen ${fake.aiSubjects()}`);
  assert.deepEqual(fake.aiSubjects().sort(), ['五粮液', '贵州茅台'], 'the AI was asked');
  const secrets = [String(shares), String(cost), '7397552', '739.76', '51852', '3129899'];
  for (const r of fake.requests) {
    const sent = r.path + '?' + r.params + ' ' + r.body;
    for (const s of secrets) assert.ok(!sent.includes(s), `${s} went out in ${sent.slice(0, 200)}`);
  }
  await page.context().close();
});
