// The settings page in a real Chromium against `kitefin serve`: what is saved when, the clamps,
// the AI key as a secret, start at login in browser mode, the close action, the prediction record.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, openFrame, ipc, until } from './harness.mjs';

let server;
let browser;
before(async () => {
  server = await startServe();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});
beforeEach(async () => {
  for (const key of ['settings', 'predictions']) await ipc(server, 'db_set', { key, value: 'null' });
  await ipc(server, 'secret_set', { name: 'ai_key', value: '' });
});

// A fresh browser context each time (empty local storage): what it shows came from kitefin.db.
async function openSettings() {
  const page = await newPage(browser);
  await openFrame(page, server);
  await page.click('.nav-item[data-page="settings"]');
  await page.waitForSelector('#setSaveBtn');
  return page;
}

const stored = async (key) => JSON.parse((await ipc(server, 'db_get', { key })).ok);
const hint = (page, text) => page.locator('.hint', { hasText: text }).first().waitFor();

// Waits until the core's store holds a settings value that passes `check`.
async function storedSettings(check) {
  let last;
  await until(async () => (last = await stored('settings')) && check(last),
    () => 'the settings in the store, still ' + JSON.stringify(last));
  return last;
}

const storedKey = async () => (await ipc(server, 'secret_get', { name: 'ai_key' })).ok;

// [typed into the interval field, value stored and shown]
const INTERVALS = [['1', 3], ['1000', 600], ['', 10], ['0', 10], ['-5', 3], ['45', 45]];

test('saving clamps the refresh interval to 3…600 and shows the stored value', async () => {
  const page = await openSettings();
  assert.equal(await page.inputValue('#setInterval'), '10');
  for (const [typed, expected] of INTERVALS) {
    await page.fill('#setInterval', typed);
    await page.click('#setSaveBtn');
    await hint(page, '设置已保存（存入本地 SQLite）');
    assert.equal(await page.inputValue('#setInterval'), String(expected), `typed ${JSON.stringify(typed)}`);
    await storedSettings((s) => s.interval === expected);
  }
  await page.context().close();
});

// [keys typed into the threshold field, value stored and shown]
const THRESHOLDS = [['0.2', 0.5], ['25', 20], ['abc', 5], ['', 5], ['7.5', 7.5]];

test('the alarm threshold is clamped to 0.5…20 and saved at once; non-numbers count as 5', async () => {
  const page = await openSettings();
  assert.equal(await page.inputValue('#alarmPct'), '5');
  for (const [typed, expected] of THRESHOLDS) {
    await page.fill('#alarmPct', '');
    if (typed) await page.type('#alarmPct', typed);
    await page.press('#alarmPct', 'Enter');
    assert.equal(await page.inputValue('#alarmPct'), String(expected), `typed ${JSON.stringify(typed)}`);
    await storedSettings((s) => s.alarmPct === expected);
  }
  await page.click('#alarmSeg button:has-text("开启")');
  await hint(page, '已开启涨跌报警');
  await storedSettings((s) => s.alarm === true);
  assert.equal(await page.textContent('#alarmSeg .on'), '开启');
  await page.context().close();
});

test('theme and glass apply and persist at once; both survive a restart without saving', async () => {
  const page = await openSettings();
  assert.equal(await page.textContent('#themeSeg .on'), '跟随时间');
  await page.click('#themeSeg button:has-text("深色")');
  await page.click('#glassSeg button:has-text("开启")');
  assert.deepEqual(await page.evaluate(() => [document.body.classList.contains('day'), document.body.classList.contains('glass')]),
    [false, true]);
  await page.click('#themeSeg button:has-text("浅色")');
  assert.equal(await page.evaluate(() => document.body.classList.contains('day')), true);
  await storedSettings((s) => s.theme === 'day' && s.glass === true);
  await page.context().close();

  const again = await openSettings();
  assert.deepEqual(await again.evaluate(() => [document.body.classList.contains('day'), document.body.classList.contains('glass')]),
    [true, true]);
  assert.equal(await again.textContent('#themeSeg .on'), '浅色');
  assert.equal(await again.textContent('#glassSeg .on'), '开启');
  await again.context().close();
});

test('the data source changes only with "保存设置"', async () => {
  const page = await openSettings();
  assert.deepEqual(await page.locator('#setSource option').evaluateAll((os) => os.map((o) => [o.value, o.textContent])),
    [['sina', '新浪财经'], ['eastmoney', '东方财富']]);
  await page.selectOption('#setSource', 'eastmoney');
  await page.click('#themeSeg button:has-text("深色")');  // another setting saved meanwhile
  await storedSettings((s) => s.theme === 'night');
  assert.equal((await stored('settings')).source, 'sina');
  await page.context().close();

  const again = await openSettings();
  assert.equal(await again.inputValue('#setSource'), 'sina', 'the unsaved choice is gone after a restart');
  await again.selectOption('#setSource', 'eastmoney');
  await again.click('#setSaveBtn');
  await storedSettings((s) => s.source === 'eastmoney');
  await again.context().close();

  const third = await openSettings();
  assert.equal(await third.inputValue('#setSource'), 'eastmoney');
  await third.context().close();
});

test('the AI key is masked, kept only in the secret store and takes effect at once', async () => {
  const secret = 'sk-settings-SECRET-91ad';
  const page = await openSettings();
  assert.equal(await page.getAttribute('#setKey', 'type'), 'password');
  assert.equal(await page.evaluate(() => import('/store.js').then((s) => s.aiReady())), false);
  await page.fill('#setKey', `  ${secret}  `);
  await page.press('#setKey', 'Enter');
  assert.equal(await page.evaluate(() => import('/store.js').then((s) => s.aiReady())), true);
  assert.match(await page.textContent('#aiStatus'), /^已接入/);
  await page.click('.ai-adv summary');
  await page.fill('#setAiModel', 'my-model');
  await page.press('#setAiModel', 'Tab');
  await storedSettings((s) => s.aiModel === 'my-model');
  // The secret goes out beside the settings write, not before it.
  await until(async () => (await storedKey()) === secret, 'the key in the secret store');
  await page.click('#setSaveBtn');
  await hint(page, '设置已保存（存入本地 SQLite）');

  const settings = await storedSettings((s) => s.aiModel === 'my-model');
  assert.equal('key' in settings, false);
  assert.equal(server.storeBytes().includes(secret), false, 'the key is not in kitefin.db');
  const local = await page.evaluate(() => Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\n'));
  assert.equal(local.includes(secret), false, 'the key is not in local storage');
  await page.context().close();

  const again = await openSettings();
  assert.equal(await again.inputValue('#setKey'), secret, 'the key is loaded back into the masked field');
  await again.click('#setKeyClear');
  assert.equal(await again.evaluate(() => import('/store.js').then((s) => s.aiReady())), false);
  assert.match(await again.textContent('#aiStatus'), /^未接入/);
  await until(async () => !(await storedKey()), 'the cleared key to leave the secret store');
  await again.context().close();
});

test('start at login in browser mode fails clearly and the button shows "检测失败"', async () => {
  const page = await openSettings();
  await page.waitForFunction(() => document.getElementById('autostartBtn').textContent !== '检测中…');
  assert.equal(await page.textContent('#autostartBtn'), '检测失败');
  assert.equal(await page.isDisabled('#autostartBtn'), true);
  assert.equal(await page.textContent('#autostartNote'), '浏览器模式下不支持开机自启动，请在桌面版中设置');
  assert.equal(await page.isVisible('#autostartNote'), true);
  await page.context().close();
});

test('in a plain browser preview the start-at-login button says it is unavailable', async () => {
  const page = await newPage(browser);
  await page.goto(server.origin + '/');
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.textContent('#autostartBtn'), '浏览器预览不可用');
  assert.equal(await page.isDisabled('#autostartBtn'), true);
  await page.context().close();
});

test('resetting the close action makes the close button ask again', async () => {
  const page = await openSettings();
  await page.evaluate(() => import('/store.js').then((s) => s.saveSettings({ ...s.state.settings, closeAction: 'tray' })));
  await storedSettings((s) => s.closeAction === 'tray');
  await page.click('#resetCloseBtn');
  await hint(page, '已重置：下次关闭会重新询问');
  await storedSettings((s) => s.closeAction === '');
  await page.click('#closeBtn');
  assert.equal(await page.isVisible('#closeModal'), true);
  await page.context().close();
});

const NOW_S = Math.floor(Date.now() / 1000);
const record = (over) => ({ id: `${NOW_S}_abcde`, code: 'sh600519', name: '贵州茅台', ts: NOW_S, refDate: '2026-12-10',
  refClose: 100, predClose: 102, predDir: 'up', conf: '中', basis: '', status: 'pending', settleDate: '',
  settleClose: 0, actualPct: 0, ...over });
const settled = (status, actualPct, over = {}) => record({ status, actualPct, settleDate: '2026-12-11',
  settleClose: 100 + actualPct, ...over });

async function withPredictions(list) {
  await ipc(server, 'db_set', { key: 'predictions', value: JSON.stringify(list) });
  return openSettings();
}

// [records, statistics line]
const STATS = [
  [[], '还没有预测记录。在 K 线页点「AI 预测」后会自动记录并按下一交易日收盘结算。'],
  [[settled('push', 0), settled('push', 0)], '还没有预测记录。在 K 线页点「AI 预测」后会自动记录并按下一交易日收盘结算。'],
  [[...Array(3).fill(settled('win', 1)), ...Array(5).fill(settled('loss', -1)), ...Array(2).fill(settled('push', 0))],
    '净胜率 -25.0% · 3 胜 / 5 负 / 2 平'],
  [[settled('win', 2), record({})], '净胜率 +100.0% · 1 胜 / 0 负 · 1 待结算'],
];

for (const [list, line] of STATS) {
  test(`statistics line for ${list.length} records: ${line.slice(0, 12)}…`, async () => {
    const page = await withPredictions(list);
    assert.equal(await page.textContent('#winStat'), line);
    const rate = page.locator('#winStat span').nth(1);
    if (line.includes('-25.0%')) assert.match(await rate.getAttribute('class'), /down-c/);
    if (line.includes('+100.0%')) assert.match(await rate.getAttribute('class'), /up-c/);
    await page.context().close();
  });
}

test('the prediction record lists every record, settles on opening and closes', async () => {
  const list = [
    record({ name: '', code: 'sz000001', basis: '均线多头', predDir: 'down', predClose: 98 }),
    settled('win', 1.5),
    settled('loss', -2.25, { name: '<b>宁德</b>' }),
    settled('push', 0),
  ];
  const page = await withPredictions(list);
  // The pending record's K-lines cannot be had here (the provider refuses): it stays pending.
  const settling = page.waitForResponse((r) => r.url().includes('/ipc/fetch_kline'));
  await page.click('#openPredBtn');
  await page.waitForSelector('#predModal.open');
  await settling;
  const rows = await page.locator('#predBody .pred-row').allTextContents();
  // The record's day in the page's time zone (China), not this process's.
  const day = await page.evaluate((s) => { const d = new Date(s * 1000); return `${d.getMonth() + 1}/${d.getDate()}`; }, NOW_S);
  assert.deepEqual(rows, [
    `sz000001sz000001 · ${day}待结算AI 预测：跌（基准收 100 → 预测收 98）· 置信 中依据：均线多头实际：—`,
    `贵州茅台sh600519 · ${day}✓ 符合AI 预测：涨（基准收 100 → 预测收 102）· 置信 中实际：+1.50%（2026-12-11）`,
    `<b>宁德</b>sh600519 · ${day}✗ 相反AI 预测：涨（基准收 100 → 预测收 102）· 置信 中实际：-2.25%（2026-12-11）`,
    `贵州茅台sh600519 · ${day}平（不计）AI 预测：涨（基准收 100 → 预测收 102）· 置信 中实际：+0.00%（2026-12-11）`,
  ]);
  assert.equal(await page.locator('#predBody b b').count(), 0);
  await page.click('#predClose');
  assert.equal(await page.isVisible('#predModal'), false);

  await page.click('#openPredBtn');
  await page.click('#predModal', { position: { x: 180, y: 12 } });  // the dark backdrop above the box
  assert.equal(await page.isVisible('#predModal'), false);
  await page.context().close();
});

test('an empty record says "暂无记录"; the collection button opens the research dialog', async () => {
  const page = await withPredictions([]);
  await page.click('#openPredBtn');
  assert.equal(await page.textContent('#predBody'), '暂无记录');
  await page.click('#predClose');
  await page.click('#openFavBtn');
  assert.equal(await page.textContent('#favModal .modal-title'), '调研收藏');
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

test('the boss key in browser mode: the page says it is not available and the command refuses', async () => {
  const page = await openSettings();
  assert.equal(await page.textContent('#bossNote'), '浏览器模式下不可用：老板键只在桌面版中生效');
  assert.equal(await page.isDisabled('#setBossKey'), true);
  assert.equal(await page.isDisabled('#bossClear'), true);
  const refused = await page.evaluate(() => import('/bridge.js')
    .then((b) => b.invoke('plugin:hotkey|set', { accelerator: '<Control><Alt>h', hide_tray: false }))
    .then(() => 'accepted', (e) => String(e)));
  assert.equal(refused, '浏览器模式下不支持老板键，请在桌面版中设置');
  await page.context().close();
});
