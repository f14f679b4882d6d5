// The frame in a real Chromium: navigation, themes, scaling, hints, the demo badge.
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

async function freshFrame(options) {
  const page = await newPage(browser, options);
  await openFrame(page, server);
  return page;
}

// Installs a virtual clock stopped at the given local time; the page loads on it.
async function pausedAt(page, isoTime) {
  const at = Date.parse(isoTime);
  await page.clock.install({ time: at - 60000 });  // pauseAt only moves forward
  await page.clock.pauseAt(at);
}

const shownState = (page) => page.evaluate(async () => {
  const { currentPage } = await import('/router.js');
  return {
    current: currentPage(),
    active: [...document.querySelectorAll('.page.active')].map((p) => p.id),
    lit: [...document.querySelectorAll('.nav-item.on')].map((n) => n.dataset.page),
  };
});

test('every page lights its navigation item and shows its container', async () => {
  const page = await freshFrame();
  assert.deepEqual(await shownState(page), { current: 'market', active: ['page-market'], lit: ['market'] });
  const lit = { market: 'market', news: 'news', watch: 'watch', settings: 'settings',
    kline: 'watch', analysis: 'watch', chat: 'market' };
  for (const [name, nav] of Object.entries(lit)) {
    await page.evaluate((n) => import('/router.js').then((r) => r.switchPage(n)), name);
    assert.deepEqual(await shownState(page), { current: name, active: [`page-${name}`], lit: [nav] }, name);
    assert.ok(await page.isVisible(`#page-${name} .card`), `${name} shows a card, not a blank page`);
  }
  await page.evaluate(() => import('/router.js').then((r) => r.switchPage('nonsense')));
  assert.equal((await shownState(page)).current, 'chat', 'an unknown name is ignored');
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

test('the pages carry their security policy and run under it, the band too', async () => {
  const answer = await fetch(server.url);
  const policy = answer.headers.get('content-security-policy') || '';
  assert.match(policy, /script-src 'self';/);
  assert.match(policy, /default-src 'self';/);

  const page = await newPage(browser);
  const blocked = [];
  await page.exposeFunction('reportBlocked', (what) => blocked.push(what));
  await page.addInitScript(() => document.addEventListener('securitypolicyviolation',
    (e) => window.reportBlocked(`${e.violatedDirective} ${e.blockedURI}`)));
  await openFrame(page, server);
  await page.goto(server.url.replace('/?', '/band.html?'));
  await until(() => page.evaluate(() => document.querySelector('#list').textContent !== '加载中…'), 'the band started');
  assert.deepEqual(blocked, []);
  assert.deepEqual(page.consoleErrors, []);
  await page.context().close();
});

test('navigation items switch pages; history grows only on a change; back and forward', async () => {
  const page = await freshFrame();
  const historyLength = () => page.evaluate(() => history.length);
  const start = await historyLength();
  await page.click('.nav-item[data-page="news"]');
  await page.click('.nav-item[data-page="watch"]');
  assert.equal(await historyLength(), start + 2);
  await page.click('.nav-item[data-page="watch"]');
  assert.equal(await historyLength(), start + 2, 'same page again pushes nothing');

  await page.goBack();
  assert.deepEqual(await shownState(page), { current: 'news', active: ['page-news'], lit: ['news'] });
  await page.goBack();
  assert.equal((await shownState(page)).current, 'market');
  await page.goForward();
  assert.equal((await shownState(page)).current, 'news');
  assert.equal(await historyLength(), start + 2, 'going back and forward pushes nothing');
  await page.context().close();
});

test('showing a page again runs its show hook and scrolls the body to the top', async () => {
  const page = await freshFrame();
  const result = await page.evaluate(async () => {
    const router = await import('/router.js');
    let shown = 0;
    router.onShow('news', () => { shown += 1; return new Promise(() => {}); });  // never settles
    router.switchPage('news');
    const tall = document.createElement('div');
    tall.style.height = '3000px';
    document.getElementById('page-news').append(tall);
    const body = document.getElementById('body');
    body.scrollTop = 800;
    const scrolled = body.scrollTop;
    const before = history.length;
    router.switchPage('news');
    return { shown, scrolled, after: body.scrollTop, pushed: history.length - before };
  });
  assert.equal(result.shown, 2, 'the hook ran on both switches without being awaited');
  assert.ok(result.scrolled > 0);
  assert.equal(result.after, 0);
  assert.equal(result.pushed, 0);
  await page.context().close();
});

test('theme follows the setting, and "auto" follows the local clock', async () => {
  const cases = [
    // [theme, local time, day look]
    ['auto', '05:59:00', false], ['auto', '06:00:00', true], ['auto', '17:59:00', true], ['auto', '18:00:00', false],
    ['day', '23:30:00', true], ['night', '12:00:00', false],
  ];
  for (const [theme, time, day] of cases) {
    await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ theme }) });
    const page = await newPage(browser);
    await pausedAt(page, `2026-03-02T${time}+08:00`);
    await openFrame(page, server);
    assert.equal(await page.evaluate(() => document.body.classList.contains('day')), day, `${theme} at ${time}`);
    await page.context().close();
  }
});

test('with "auto" the look switches within five minutes of 06:00 and 18:00', async () => {
  await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ theme: 'auto' }) });
  for (const [time, before, after] of [['17:59:00', true, false], ['05:59:00', false, true]]) {
    const page = await newPage(browser);
    await pausedAt(page, `2026-03-02T${time}+08:00`);
    await openFrame(page, server);
    const isDay = () => page.evaluate(() => document.body.classList.contains('day'));
    assert.equal(await isDay(), before, time);
    await page.clock.runFor('05:00');
    assert.equal(await isDay(), after, `${time} + 5 min`);
    await page.context().close();
  }
});

test('the glass setting sets the class and the glass colours, night and day', async () => {
  for (const [theme, glassColour] of [['night', 'rgba(255,255,255,.10)'], ['day', 'rgba(255,255,255,.50)']]) {
    await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ theme, glass: true }) });
    const page = await freshFrame();
    const look = await page.evaluate(() => ({
      glass: document.body.classList.contains('glass'),
      colour: getComputedStyle(document.body).getPropertyValue('--glass').trim(),
      blur: getComputedStyle(document.body).getPropertyValue('--blur').trim(),
      cardBlur: getComputedStyle(document.querySelector('.card')).backdropFilter,
      navRadius: getComputedStyle(document.querySelector('.nav')).borderRadius,
    }));
    assert.equal(look.glass, true);
    assert.equal(look.colour.replace(/\s/g, ''), glassColour, theme);
    assert.equal(look.blur, '26px');
    assert.match(look.cardBlur, /blur\(/);
    assert.equal(look.navRadius, '22px', 'the navigation bar floats as a pill');
    await page.context().close();
  }
  await ipc(server, 'db_set', { key: 'settings', value: JSON.stringify({ glass: false }) });
  const page = await freshFrame();
  assert.equal(await page.evaluate(() => document.body.classList.contains('glass')), false);
  await page.context().close();
});

test('the shell keeps a 360 px layout scaled to the window width', async () => {
  for (const width of [280, 360, 720]) {
    const page = await freshFrame({ width, height: 640 });
    const m = await page.evaluate(() => {
      const shell = document.querySelector('.shell');
      const r = shell.getBoundingClientRect();
      return { w: r.width, h: r.height, left: r.left, top: r.top, layoutW: shell.offsetWidth,
        navLayoutW: document.querySelector('.nav').offsetWidth };
    });
    assert.equal(m.layoutW, 360, `layout width at ${width}`);
    assert.ok(Math.abs(m.w - width) < 0.5, `shown width ${m.w} at ${width}`);
    assert.ok(Math.abs(m.h - 640) < 0.5, `shown height ${m.h} at ${width}`);
    assert.deepEqual([m.left, m.top], [0, 0]);
    // Resizing rescales without a reload.
    await page.setViewportSize({ width: 540, height: 600 });
    await page.waitForFunction(() => Math.abs(document.querySelector('.shell').getBoundingClientRect().width - 540) < 0.5);
    await page.context().close();
  }
});

test('a phone fills the view without scaling', async () => {
  const page = await freshFrame({
    width: 390, height: 700,
    userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148',
  });
  const m = await page.evaluate(() => {
    const shell = document.querySelector('.shell');
    const r = shell.getBoundingClientRect();
    return { mobile: document.body.classList.contains('mobile'), w: r.width, h: r.height,
      transform: getComputedStyle(shell).transform };
  });
  assert.deepEqual(m, { mobile: true, w: 390, h: 700, transform: 'none' });
  await page.context().close();
});

test('flashHint shows text literally, fades at 1.4 s and is gone at 1.8 s', async () => {
  const page = await newPage(browser);
  // A stopped clock: only runFor moves the hint's timers, however slow the machine.
  const start = Date.parse('2026-03-02T10:00:00+08:00');
  // Installed a minute early: pauseAt only moves forward, and a busy machine may take seconds.
  await page.clock.install({ time: start - 60000 });
  await page.clock.pauseAt(start + 1000);
  await openFrame(page, server);
  const markup = '<img src=x onerror="window.__ran=1"><script>window.__ran=2</script><b>粗</b>';
  await page.evaluate((m) => import('/ui.js').then((ui) => { ui.flashHint(m); ui.flashHint('第二条'); }), markup);
  const hint = () => page.evaluate(() => {
    const h = document.querySelector('.shell > .hint');
    if (!h) return null;
    const r = h.getBoundingClientRect();
    const s = document.querySelector('.shell').getBoundingClientRect();
    return { text: h.textContent, children: h.children.length, out: h.classList.contains('out'),
      count: document.querySelectorAll('.hint').length, centre: r.left + r.width / 2 - (s.left + s.width / 2),
      fromBottom: s.bottom - r.bottom - 1 /* shell border */ };
  });
  const shown = await hint();
  assert.equal(shown.text, markup);
  assert.equal(shown.children, 0);
  assert.equal(shown.count, 2, 'bubbles may overlap');
  assert.ok(Math.abs(shown.centre) < 1, 'centred');
  assert.ok(Math.abs(shown.fromBottom - 90) < 1, `90 px above the bottom, got ${shown.fromBottom}`);
  await page.clock.runFor(1300);
  assert.equal((await hint()).out, false);
  await page.clock.runFor(150);
  assert.equal((await hint()).out, true);
  await page.clock.runFor(400);
  assert.equal(await hint(), null);
  assert.equal(await page.evaluate(() => window.__ran), undefined, 'nothing in the text ran');
  await page.context().close();
});

test('user and provider text goes in as text wherever the frame builds elements', async () => {
  const page = await freshFrame();
  const markup = '<img src=x onerror="window.__ran=1">贵州茅台';
  const out = await page.evaluate(async (m) => {
    const ui = await import('/ui.js');
    const node = ui.el('span', 'name', m);
    document.getElementById('page-market').append(node);
    const card = ui.emptyState(document.getElementById('page-news'), m, m);
    // Markup taken as HTML would be an element at once: no image means no handler can ever run.
    return { text: node.textContent, imgs: document.querySelectorAll('#body img').length,
      title: card.querySelector('h2').textContent, ran: window.__ran };
  }, markup);
  assert.deepEqual(out, { text: markup, imgs: 0, title: markup, ran: undefined });
  await page.context().close();
});

test('the demo badge shows only when the program runs against the simulator', async () => {
  const page = await freshFrame();
  assert.equal(await page.isVisible('#demoBadge'), false);
  await page.context().close();

  const demo = await startServe({ config: { demo: true } });
  try {
    const p = await newPage(browser);
    await openFrame(p, demo);
    await p.waitForSelector('#demoBadge', { state: 'visible' });
    assert.equal(await p.textContent('#demoBadge'), '演示行情');
    await p.context().close();
  } finally {
    await demo.stop();
  }
});
