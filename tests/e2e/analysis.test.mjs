// The analysis page in a real Chromium, opened the way other pages open it: through
// run('showAnalysis', …) of the registry.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServe, launchBrowser, newPage, openFrame } from './harness.mjs';

let server;
let browser;
let page;
before(async () => {
  server = await startServe();
  browser = await launchBrowser();
  page = await newPage(browser);
  await openFrame(page, server);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const show = (arg) => page.evaluate((a) => import('/registry.js').then((r) => r.run('showAnalysis', a)), arg);

const shown = () => page.evaluate(async () => ({
  page: (await import('/router.js')).currentPage(),
  lit: document.querySelector('.nav-item.on').dataset.page,
  title: document.getElementById('anaName').textContent,
  score: document.getElementById('anaScore').textContent,
  scoreClass: document.getElementById('anaScore').className,
  text: document.getElementById('anaTxt').textContent,
  meta: document.getElementById('anaMeta').textContent,
}));

const needleAt = (deg) => page.waitForFunction((d) => {
  const m = /^rotate\((-?[\d.]+)deg\)$/.exec(document.getElementById('anaNeedle').style.transform);
  return m && Math.abs(Number(m[1]) - d) < 1e-3;
}, deg);

// [score, text shown, colour class, needle angle]
const SCORES = [
  [-100, '-100', 'ana-score-down', -90],
  [0, '0', 'ana-score-up', 0],
  [37, '+37', 'ana-score-up', 33.3],
  [-7, '-7', 'ana-score-down', -6.3],
  [150, '+150', 'ana-score-up', 90],
  [-250, '-250', 'ana-score-down', -90],
];

for (const [score, text, colour, angle] of SCORES) {
  test(`score ${score} reads ${text} and turns the needle to ${angle}°`, async () => {
    await show({ title: '贵州茅台', score, text: '「产业链位置」白酒。', meta: '2026-12-15 · 缓存' });
    await needleAt(angle);
    const s = await shown();
    assert.deepEqual(s, { page: 'analysis', lit: 'watch', title: '贵州茅台', score: text,
      scoreClass: `gauge-val ${colour}`, text: '「产业链位置」白酒。', meta: '2026-12-15 · 缓存' });
    // A needle already at its target (score 0) matches before the swing's transition is set.
    await page.waitForFunction(() => document.getElementById('anaNeedle').style.transition !== 'none');
    const transition = await page.evaluate(() => document.getElementById('anaNeedle').style.transition);
    assert.match(transition, /transform 1s cubic-bezier\(0?\.22, 1, 0?\.36, 1\)/);
  });
}

test('each showing starts the needle upright before it swings', async () => {
  await show({ title: 'A', score: 80, text: 'x' });
  await needleAt(72);
  const starts = await page.evaluate(async () => {
    const needle = document.getElementById('anaNeedle');
    const seen = [];
    const watch = new MutationObserver(() => seen.push(needle.style.transform));
    watch.observe(needle, { attributes: true, attributeFilter: ['style'] });
    (await import('/registry.js')).run('showAnalysis', { title: 'B', score: -40, text: 'y' });
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    watch.disconnect();
    return seen;
  });
  assert.equal(starts[0], 'rotate(0deg)');
  assert.equal(starts.at(-1), 'rotate(-36deg)');
});

test('an empty text says so; model markup is shown as text and runs nothing', async () => {
  await show({ title: '<b>名</b>', score: 10, text: '', meta: undefined });
  let s = await shown();
  assert.equal(s.text, '（AI 未给出文字理由）');
  assert.equal(s.meta, '');
  assert.equal(s.title, '<b>名</b>');

  const evil = '「结论」<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>\n第二行';
  await show({ title: 'X', score: 10, text: evil, meta: '<i>m</i>' });
  s = await shown();
  assert.equal(s.text, evil);
  assert.equal(s.meta, '<i>m</i>');
  assert.equal(await page.locator('#page-analysis img, #page-analysis script, #page-analysis i').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

// [back given, page the back button returns to]
const BACKS = [[undefined, 'watch'], ['market', 'market'], ['', 'watch']];

for (const [back, expected] of BACKS) {
  test(`the back button returns to ${expected} when back is ${JSON.stringify(back)}`, async () => {
    await page.evaluate(() => import('/router.js').then((r) => r.switchPage('news')));
    await show({ title: 'T', score: 1, text: 't', back });
    await page.click('#anaBack');
    assert.equal(await page.evaluate(() => import('/router.js').then((r) => r.currentPage())), expected);
  });
}

test('the page shows the footnote before any analysis and raised no page error', async () => {
  const fresh = await newPage(browser);
  await openFrame(fresh, server);
  assert.equal(await fresh.textContent('#anaMeta'), 'AI 分析仅供参考，不构成投资建议。');
  assert.equal(await fresh.textContent('#page-analysis .ana-scale'), 'AI 综合判断 · 看跌 ←→ 看涨（-100 ~ +100）');
  assert.deepEqual([...page.consoleErrors, ...fresh.consoleErrors], []);
  await fresh.context().close();
});
