// Window buttons and the close dialog against the real `kitefin serve`.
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

// Records every command the page sends, with its arguments and window header.
function recordCommands(page) {
  const sent = [];
  page.on('request', (req) => {
    const m = /\/ipc\/([^?]+)$/.exec(req.url());
    if (m) sent.push({ cmd: decodeURIComponent(m[1]), args: req.postDataJSON(), window: req.headers()['x-kitefin-window'] });
  });
  return sent;
}

const waitForCommand = async (sent, cmd, count = 1) => {
  await until(() => sent.filter((s) => s.cmd === cmd).length >= count, `${count} × ${cmd}`);
  return sent.filter((s) => s.cmd === cmd);
};

const storedSettings = async () => JSON.parse((await ipc(server, 'db_get', { key: 'settings' })).ok);

test('the pin button flips always-on-top, starting from pinned', async () => {
  const page = await newPage(browser);
  const sent = recordCommands(page);
  await openFrame(page, server);
  const themeColour = (variable) => page.evaluate((v) => {
    const probe = document.createElement('span');
    probe.style.color = `var(${v})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, variable);
  // The colour eases over a transition: wait until it has arrived.
  const colourBecomes = (wanted) => page.waitForFunction((w) => getComputedStyle(document.getElementById('pinBtn')).color === w, wanted);
  const [accent, unpinned] = [await themeColour('--accent'), await themeColour('--txt-2')];
  assert.notEqual(accent, unpinned);
  await colourBecomes(accent);
  await page.click('#pinBtn');
  assert.deepEqual((await waitForCommand(sent, 'set_always_on_top')).map((s) => s.args), [{ pinned: false }]);
  await colourBecomes(unpinned);
  await page.click('#pinBtn');
  const calls = await waitForCommand(sent, 'set_always_on_top', 2);
  assert.deepEqual(calls.map((s) => s.args), [{ pinned: false }, { pinned: true }]);
  assert.equal(calls[0].window, 'main');
  await colourBecomes(accent);
  await page.context().close();
});

test('the minimise button hands over to the band', async () => {
  const page = await newPage(browser);
  const sent = recordCommands(page);
  await openFrame(page, server);
  await page.click('#minBtn');
  assert.equal((await waitForCommand(sent, 'show_band')).length, 1);
  await page.context().close();
});

test('the close dialog: cancel and the backdrop only close it; a remembered choice is saved', async () => {
  await ipc(server, 'db_set', { key: 'settings', value: '{}' });
  const page = await newPage(browser);
  const sent = recordCommands(page);
  await openFrame(page, server);
  const isOpen = () => page.$eval('#closeModal', (m) => m.classList.contains('open'));

  await page.click('#closeBtn');
  assert.equal(await isOpen(), true);
  assert.equal(await page.textContent('#closeModal .modal-title'), '关闭 kitefin');
  await page.click('#closeCancel');
  assert.equal(await isOpen(), false);

  await page.click('#closeBtn');
  await page.click('#closeModal .modal-msg');
  assert.equal(await isOpen(), true, 'a click inside the box keeps it open');
  await page.mouse.click(10, 600);  // the dark backdrop below the box
  assert.equal(await isOpen(), false);

  await page.click('#closeBtn');
  await page.check('#closeRemember');
  await page.click('#closeTray');
  assert.equal(await isOpen(), false);
  assert.equal((await waitForCommand(sent, 'hide_to_tray')).length, 1);
  // The choice is saved before the command goes out, but lands on its own time.
  await until(async () => (await storedSettings()).closeAction === 'tray', 'the remembered choice in the store');

  // Remembered: the next click acts at once.
  await page.click('#closeBtn');
  assert.equal(await isOpen(), false);
  assert.equal((await waitForCommand(sent, 'hide_to_tray', 2)).length, 2);
  assert.equal(sent.some((s) => s.cmd === 'quit_app'), false);
  await page.context().close();
});

test('without the box ticked the choice is not remembered', async () => {
  await ipc(server, 'db_set', { key: 'settings', value: '{}' });
  const page = await newPage(browser);
  await openFrame(page, server);
  await page.click('#closeBtn');
  await page.click('#closeTray');
  await page.click('#closeBtn');
  assert.equal(await page.$eval('#closeModal', (m) => m.classList.contains('open')), true);
  // The mirror holds the page's last write at once; the core gets the start-up's write-back later.
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kf_settings')).closeAction), '');
  await until(async () => (await storedSettings()).closeAction === '', 'the start-up\'s settings in the store');
  await page.context().close();
});

test('a remembered "quit" ends the program on the first click, without the dialog', async () => {
  const own = await startServe();
  try {
    await ipc(own, 'db_set', { key: 'settings', value: JSON.stringify({ closeAction: 'quit' }) });
    const page = await newPage(browser);
    await openFrame(page, own);
    await page.click('#closeBtn');
    const { code } = await Promise.race([own.exited,
      new Promise((_, fail) => setTimeout(() => fail(new Error('kitefin serve still running')), 10000))]);
    assert.equal(code, 0);
    assert.equal(await page.$eval('#closeModal', (m) => m.classList.contains('open')), false);
    await page.context().close();
  } finally {
    await own.stop();
  }
});
