// Persistence and the browser-mode bridge in a real page against `kitefin serve`.
import { test, before, after } from 'node:test';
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

const localStorageText = (page) => page.evaluate(() =>
  Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));

async function waitForStored(key, wanted, where = server) {
  let last;
  await until(async () => (last = (await ipc(where, 'db_get', { key })).ok) === wanted,
    () => `${key} = ${wanted} in the core's store, still ${last}`);
}

const storedKey = async () => (await ipc(server, 'secret_get', { name: 'ai_key' })).ok;

test('a value written is in kitefin.db and in local storage under "kf_"', async () => {
  const page = await newPage(browser);
  await openFrame(page, server);
  const value = ['sh600519', 'sz000001', 'e2e-marker-7f3a'];
  await page.evaluate((v) => import('/store.js').then((s) => s.storeSet('watchlist', v)), value);
  assert.equal(await page.evaluate(() => localStorage.getItem('kf_watchlist')), JSON.stringify(value));
  await waitForStored('watchlist', JSON.stringify(value));
  assert.ok(server.storeBytes().includes('e2e-marker-7f3a'), 'the store file holds the value');
  await page.context().close();
});

test('storeGet falls back to local storage when db_get fails', async () => {
  await ipc(server, 'db_set', { key: 'hot_cache', value: '{"list":["from core"]}' });
  const page = await newPage(browser);
  await openFrame(page, server);
  await page.evaluate(() => localStorage.setItem('kf_hot_cache', '{"list":["from mirror"]}'));
  const read = () => page.evaluate(() => import('/store.js').then((s) => s.storeGet('hot_cache', 'fallback')));
  assert.deepEqual(await read(), { list: ['from core'] });

  await page.route('**/ipc/db_get', (route) => route.fulfill({ json: { err: '存储不可用' } }));
  assert.deepEqual(await read(), { list: ['from mirror'] });
  await page.evaluate(() => localStorage.removeItem('kf_hot_cache'));
  assert.equal(await read(), 'fallback');
  await page.context().close();
});

test('the start-up copies state found only in local storage into the core', async () => {
  const own = await startServe();  // a store that has never seen this page
  try {
    const page = await newPage(browser);
    await page.addInitScript(() => localStorage.setItem('kf_predictions', '[{"code":"sh600519","mark":"only-local"}]'));
    await openFrame(page, own);
    await waitForStored('predictions', '[{"code":"sh600519","mark":"only-local"}]', own);
    await page.context().close();
  } finally {
    await own.stop();
  }
});

test('the AI key never reaches kitefin.db nor local storage, and survives a reload', async () => {
  const secret = 'sk-e2e-DO-NOT-STORE-5c1e';
  const page = await newPage(browser);
  await openFrame(page, server);
  await page.evaluate((k) => import('/store.js').then((s) => s.saveSettings({ ...s.state.settings, key: k, theme: 'day' })), secret);
  await waitForStored('settings', JSON.stringify({ ...(await page.evaluate(() =>
    import('/store.js').then(({ state: { settings: { key, ...rest } } }) => rest))) }));
  // The secret is written beside the settings, not before them.
  await until(async () => (await storedKey()) === secret, 'the key in the secret store');

  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const loaded = await page.evaluate(() => import('/store.js').then((s) => ({ key: s.state.settings.key, ready: s.aiReady() })));
  assert.deepEqual(loaded, { key: secret, ready: true });

  assert.equal(server.storeBytes().includes(secret), false, 'kitefin.db');
  assert.equal((await localStorageText(page)).includes(secret), false, 'local storage');
  await page.context().close();
});

test('a key kept in the settings value by an older version is moved to the secret store', async () => {
  const secret = 'sk-legacy-e2e-91d0';
  await ipc(server, 'secret_set', { name: 'ai_key', value: '' });
  await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ key: secret, interval: 15 }) });
  const page = await newPage(browser);
  await page.addInitScript((k) => localStorage.setItem('kf_settings', JSON.stringify({ key: k })), secret);
  await openFrame(page, server);
  assert.equal(await page.evaluate(() => import('/store.js').then((s) => s.state.settings.key)), secret);
  await until(async () => !(await ipc(server, 'db_get', { key: 'settings' })).ok.includes(secret),
    'the settings written back without the key');
  const stored = JSON.parse((await ipc(server, 'db_get', { key: 'settings' })).ok);
  assert.equal('key' in stored, false);
  assert.equal(stored.interval, 15);
  assert.equal(await storedKey(), secret);
  assert.equal((await page.evaluate(() => localStorage.getItem('kf_settings'))).includes(secret), false);
  await page.context().close();
});

test('browser-mode bridge: token kept for the session, window header, shell facilities', async () => {
  const page = await newPage(browser);
  await openFrame(page, server);
  // A reload without the token in the address keeps working.
  await page.goto(server.origin + '/');
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(await page.evaluate(() => import('/bridge.js').then((b) => b.invoke('app_info'))).then((i) => typeof i.demo),
    'boolean');

  const rejected = await page.evaluate(() => import('/bridge.js')
    .then((b) => b.invoke('plugin:autostart|is_enabled')).then(() => 'resolved', (e) => String(e)));
  assert.match(rejected, /开机自启动/);
  const unknown = await page.evaluate(() => import('/bridge.js')
    .then((b) => b.invoke('no_such_command')).then(() => 'resolved', (e) => typeof e));
  assert.equal(unknown, 'string', 'a core error rejects with its text');

  const popup = page.context().waitForEvent('page');
  await page.evaluate(() => import('/bridge.js').then((b) => b.invoke('plugin:opener|open_url', { url: 'https://example.com/a' })));
  const opened = await popup;
  assert.equal(await opened.evaluate(() => window.opener), null, 'opened with noopener');

  // The band page identifies itself as the band window.
  const band = await page.context().newPage();
  const headers = [];
  band.on('request', (r) => { if (r.url().includes('/ipc/app_info')) headers.push(r.headers()['x-kitefin-window']); });
  await band.goto(server.url.replace('/?', '/band.html?'));
  await band.evaluate(() => import('/bridge.js').then((b) => b.invoke('app_info')));
  assert.deepEqual(headers, ['band']);
  await page.context().close();
});
