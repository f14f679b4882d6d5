import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { tickPlan, isDayLook, refreshSeconds, registerPage, registeredPage, run } from '../../ui/registry.js';

const hidden = ['renderSentiment', 'renderHeat', 'renderHot'];

// main.js registers their entries; importing them must change nothing.
test('the pure helper modules register nothing when imported', async () => {
  for (const name of ['klinecache', 'winrate', 'tradingcal']) {
    await import(`../../ui/${name}.js`);
    assert.equal(registeredPage(name), undefined, name);
  }
});

test('refresh ticks: the shown page every tick, hidden groups on alternate thirds', () => {
  const plans = (page) => [1, 2, 3, 4, 5, 6].map((n) => tickPlan(n, page));
  const ticksWith = (page, name) => plans(page).flatMap((p, i) => (p.includes(name) ? [i + 1] : []));

  for (const page of ['market', 'watch', 'news', 'kline']) {
    assert.deepEqual(ticksWith(page, 'renderTicker'), [1, 2, 3, 4, 5, 6], page);
  }
  assert.deepEqual(ticksWith('market', 'renderHeat'), [1, 2, 3, 4, 5, 6]);
  assert.deepEqual(ticksWith('market', 'renderWatch'), [1, 4]);
  assert.deepEqual(ticksWith('watch', 'renderWatch'), [1, 2, 3, 4, 5, 6]);
  assert.deepEqual(ticksWith('watch', 'renderHot'), [3, 6]);
  for (const n of [1, 2, 3, 4, 5, 6]) {
    const p = tickPlan(n, 'news');
    const hiddenMarket = hidden.every((h) => p.includes(h));
    assert.ok(!(hiddenMarket && p.includes('renderWatch')), `tick ${n} runs both hidden groups`);
  }
});

test('auto theme is day from 06:00 up to 18:00 local time', () => {
  const at = (h, m) => new Date(2026, 2, 1, h, m);
  const cases = [
    ['auto', at(5, 59), false], ['auto', at(6, 0), true], ['auto', at(17, 59), true], ['auto', at(18, 0), false],
    ['auto', at(0, 0), false], ['day', at(23, 0), true], ['night', at(12, 0), false],
  ];
  for (const [theme, date, day] of cases) assert.equal(isDayLook(theme, date), day, `${theme} ${date.getHours()}:${date.getMinutes()}`);
});

test('refresh period takes the setting only inside 3..600 seconds', () => {
  const cases = [[10, 10], [3, 3], [600, 600], [2, 10], [601, 10], ['30', 30], [null, 10], ['x', 10]];
  for (const [given, want] of cases) assert.equal(refreshSeconds(given), want, String(given));
});

test('run calls every registered renderer and survives one that fails', async () => {
  mock.method(console, 'warn', () => {});
  const seen = [];
  registerPage({ id: 'a', renderHot: () => { throw new Error('boom'); } });
  registerPage({ id: 'b', renderHot: async () => { throw new Error('late boom'); } });
  registerPage({ id: 'c', renderHot: (x) => { seen.push(x); } });
  await run('renderHot', 7);
  await run('notRegisteredAnywhere');
  assert.deepEqual(seen, [7]);
  assert.equal(console.warn.mock.callCount(), 2);
  mock.restoreAll();
});

test('page timers stop while the document is hidden and catch up once on return', async (t) => {
  const listeners = [];
  globalThis.document = { visibilityState: 'visible', addEventListener: (_, cb) => listeners.push(cb) };
  t.mock.timers.enable({ apis: ['setInterval', 'Date'] });
  const { every } = await import('../../ui/registry.js?visibility');
  const setVisibility = (v) => { document.visibilityState = v; listeners.forEach((cb) => cb()); };
  let runs = 0;
  const stop = every(1000, () => { runs += 1; });

  t.mock.timers.tick(2000);
  assert.equal(runs, 2);
  setVisibility('hidden');
  t.mock.timers.tick(5000);
  assert.equal(runs, 2, 'nothing runs while hidden');
  setVisibility('visible');
  assert.equal(runs, 3, 'one catch-up run on return, not one per missed period');
  t.mock.timers.tick(1000);
  assert.equal(runs, 4);
  setVisibility('hidden');
  setVisibility('visible');
  assert.equal(runs, 4, 'no catch-up when no period was missed');
  stop();
  t.mock.timers.tick(5000);
  assert.equal(runs, 4);

  // Without the catch-up: silent while hidden, then one full period after the return.
  let quiet = 0;
  every(1000, () => { quiet += 1; }, { catchUp: false });
  setVisibility('hidden');
  t.mock.timers.tick(5000);
  setVisibility('visible');
  assert.equal(quiet, 0);
  t.mock.timers.tick(999);
  assert.equal(quiet, 0);
  t.mock.timers.tick(1);
  assert.equal(quiet, 1);
  delete globalThis.document;
});

test('a timer stopped by its own catch-up run stays stopped', async (t) => {
  const listeners = [];
  globalThis.document = { visibilityState: 'visible', addEventListener: (_, cb) => listeners.push(cb) };
  t.mock.timers.enable({ apis: ['setInterval', 'Date'] });
  const { every } = await import('../../ui/registry.js?selfstop');
  const setVisibility = (v) => { document.visibilityState = v; listeners.forEach((cb) => cb()); };
  let runs = 0;
  const stop = every(1000, () => { runs += 1; stop(); });
  setVisibility('hidden');
  t.mock.timers.tick(3000);
  setVisibility('visible');
  t.mock.timers.tick(5000);
  assert.equal(runs, 1);
  delete globalThis.document;
});
