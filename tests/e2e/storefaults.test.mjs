// A store that cannot be written: the page says why, nothing stored is lost, and writes go
// through again once the fault is gone, without a restart. The faults are real: a file-size
// limit on the running core (a full disk to it) and an immutable data directory.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { startServe, launchBrowser, newPage, openFrame, ipc } from './harness.mjs';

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

const run = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' }).status === 0;
const dbFile = () => join(server.dataDir, 'kitefin.db');

// name, hint, (on) → whether the fault could be set or lifted here.
const FAULTS = [
  ['a full disk', '保存失败：磁盘已满', (on) => run('prlimit', ['--pid', String(server.proc.pid),
    // The soft limit only: lowering the hard one could not be undone without privileges.
    `--fsize=${on ? statSync(dbFile()).size + 4096 : 'unlimited'}:`])],
  // Permissions do not stop root; the immutable attribute does.
  ['a read-only data directory', '保存失败：数据目录只读',
    (on) => run('chattr', [on ? '+i' : '-i', server.dataDir, dbFile()])],
];

const stored = async (key) => (await ipc(server, 'db_get', { key })).ok;

for (const [name, hint, fault] of FAULTS) {
  test(`${name}: the hint "${hint}", earlier values intact, recovery once it is gone`, async (t) => {
    const page = await newPage(browser);
    await page.addInitScript(() => {
      window.__hints = [];
      new MutationObserver((changes) => {
        for (const c of changes) for (const n of c.addedNodes) if (n.classList?.contains('hint')) window.__hints.push(n.textContent);
      }).observe(document, { childList: true, subtree: true });
    });
    await openFrame(page, server);
    await ipc(server, 'db_set', { key: 'research', value: '{"groups":[],"saved":["earlier"]}' });
    if (!fault(true)) {
      t.skip(`cannot set up ${name} here`);
      await page.context().close();
      return;
    }
    const big = 'x'.repeat(1 << 20);
    const save = (value) => page.evaluate((v) => import('/store.js').then((s) => s.storeSet('research', v)), value);
    try {
      assert.equal(await save({ groups: [], saved: [big] }), false);
      await page.waitForFunction((h) => window.__hints.includes(h), hint);
      assert.equal(await stored('research'), '{"groups":[],"saved":["earlier"]}');
    } finally {
      assert.ok(fault(false), `${name} lifted`);
    }
    assert.equal(await save({ groups: [], saved: [big] }), true, 'the next write goes through');
    assert.equal(await stored('research'), JSON.stringify({ groups: [], saved: [big] }));
    assert.deepEqual(page.consoleErrors, []);
    await page.context().close();
  });
}
