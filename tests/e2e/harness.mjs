// Shared setup of the browser tests: a real `kitefin serve` on a temporary data directory
// and a headless Debian Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = new URL('.', import.meta.url).pathname;
export const BINARY = process.env.KITEFIN_BINARY || resolve(here, '../../build/kitefin');
const CHROMIUM = process.env.KITEFIN_CHROMIUM || '/usr/bin/chromium-headless-shell';
// Every host but the loopback one fails to resolve: the web fonts fall back to the system ones at
// once and no test waits on the network (cheaper than intercepting every request).
const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
const APP_DIR = 'com.kitefin.orla';
// The Windows program under wine (tests/win/WindowsTests.cmake), where a start is slower.
export const WINE = Boolean(process.env.KITEFIN_WINEPREFIX);
const START_TIMEOUT_MS = Number(process.env.KITEFIN_START_TIMEOUT_MS) || 20000;

// Every provider service; tests never reach the real ones: unless a test names its own origin,
// a service is a closed local port that refuses at once.
export const SERVICE_KEYS = ['sina_quote', 'sina_kline', 'eastmoney_push', 'eastmoney_kline', 'eastmoney_fflow',
  'eastmoney_datacenter', 'eastmoney_f10', 'eastmoney_search', 'eastmoney_fastnews', 'eastmoney_stocknews',
  'tencent_quote', 'tencent_kline', 'tencent_rank', 'ths_hot', 'cls_telegraph', 'ai_default', 'holiday_data'];
const REFUSING_ORIGIN = 'http://127.0.0.1:9';

// Starts `kitefin serve --port 0` with its data directory (KITEFIN_DATA_DIR, and XDG_DATA_HOME
// around it) in a fresh temporary directory, or in the one of `after` (a server stopped with
// `keepData`: a restart on the same store).
// `config` (optional) is merged into the config.json written before the start.
export async function startServe({ config = {}, after = null } = {}) {
  const xdg = after?.xdg ?? mkdtempSync(join(tmpdir(), 'kitefin-e2e-'));
  const dataDir = join(xdg, APP_DIR);
  mkdirSync(dataDir, { recursive: true });
  const origins = Object.fromEntries(SERVICE_KEYS.map((k) => [k, REFUSING_ORIGIN]));
  writeFileSync(join(dataDir, 'config.json'),
    JSON.stringify({ ...config, origins: { ...origins, ...config.origins } }));
  const proc = spawn(BINARY, ['serve', '--port', '0'], {
    // No display and no session bus: browser mode, and secrets in the temporary directory.
    env: { ...process.env, KITEFIN_DATA_DIR: dataDir, XDG_DATA_HOME: xdg, HOME: xdg, DISPLAY: '', WAYLAND_DISPLAY: '',
      DBUS_SESSION_BUS_ADDRESS: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((done) => proc.on('exit', (code, signal) => done({ code, signal })));
  const url = await new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('kitefin serve printed no address; stderr: ' + stderr)), START_TIMEOUT_MS);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /serving (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/.exec(out);
      if (m) { clearTimeout(timer); done(m[1]); }
    });
    proc.on('exit', () => { clearTimeout(timer); fail(new Error('kitefin serve exited early: ' + stderr)); });
  }).catch((e) => {
    // A server left running (or its pipes held by a helper it started) would keep the test
    // process alive after its last test.
    proc.kill('SIGKILL');
    proc.stdout.destroy();
    proc.stderr.destroy();
    throw e;
  });
  const parsed = new URL(url);
  const server = {
    url,
    xdg,
    origin: parsed.origin,
    token: parsed.searchParams.get('token'),
    dataDir,
    proc,
    exited,
    // Every byte of the store files (database, journal, WAL) as one latin1 text.
    storeBytes() {
      return readdirSync(dataDir).filter((n) => n.startsWith('kitefin.db'))
        .map((n) => readFileSync(join(dataDir, n)).toString('latin1')).join('\n');
    },
    async stop({ keepData = false } = {}) {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
      if (!keepData) rmSync(xdg, { recursive: true, force: true });
    },
  };
  // A fresh store starts without an AI key, also where the secret store outlives the data
  // directory: a wine prefix's Credential Manager serves every server of a test file.
  if (!after && WINE) await ipc(server, 'secret_set', { name: 'ai_key', value: '' });
  return server;
}

// Calls a command the way the pages do, from the test process.
export async function ipc(server, cmd, args = {}) {
  const res = await fetch(`${server.origin}/ipc/${encodeURIComponent(cmd)}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  return res.json();
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

// A fresh context (its own local storage).
export async function newPage(browser, { width = 360, height = 640, timezoneId = 'Asia/Shanghai', userAgent } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, timezoneId, userAgent });
  const page = await context.newPage();
  page.consoleErrors = [];
  page.on('pageerror', (e) => page.consoleErrors.push(String(e)));
  // Whatever the pages' security policy blocks counts as an error of the page.
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) page.consoleErrors.push(m.text());
  });
  return page;
}

// Opens the frame and waits until the start-up pass has finished and its store write-back
// has landed (a late write-back would overwrite what the next test seeds).
export async function openFrame(page, server, path = '') {
  await page.goto(server.url.replace('/?', `/${path}?`));
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForLoadState('networkidle');
}

// The index ticker track's shift, in % of its width, as the motion timer last set it.
export const trackShift = (page) => page.$eval('#tickerTrack',
  (t) => Number(/translateX\((-?[\d.]+)%\)/.exec(t.style.transform)?.[1]));

// Polls a condition of the test process (a request seen, a store write landed) for up to 30 s.
// `what` names it in the failure; a function is asked only then, so it can tell what was seen last.
export async function until(check, what) {
  for (let i = 0; i < 1500; i++) {
    if (await check()) return;
    await new Promise((done) => setTimeout(done, 20));
  }
  assert.fail('timed out waiting for ' + (typeof what === 'function' ? what() : what));
}
