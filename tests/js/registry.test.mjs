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

// A browser's intervals after the machine slept: each fires once when it wakes, however many
// periods went by. Stands in for setInterval so the clock can jump without replaying ticks.
function sleepyIntervals(t) {
  const saved = { set: globalThis.setInterval, clear: globalThis.clearInterval };
  const live = new Map();
  let next = 1;
  globalThis.setInterval = (fn, ms) => { live.set(next, { fn, ms }); return next++; };
  globalThis.clearInterval = (id) => live.delete(id);
  t.after(() => Object.assign(globalThis, { setInterval: saved.set, clearInterval: saved.clear }));
  t.mock.timers.enable({ apis: ['Date'], now: Date.parse('2026-03-02T23:00:00+08:00') });
  return {
    // Advances the clock by `ms` and fires each interval once if at least one period passed.
    pass(ms) {
      const due = [...live.values()].filter((i) => i.ms <= ms);
      t.mock.timers.setTime(Date.now() + ms);
      for (const i of due) i.fn();
    },
  };
}

test('a wake-up after hours: one run per catch-up timer, none for the others, the wake listeners once', async (t) => {
  const listeners = [];
  globalThis.document = { visibilityState: 'visible', addEventListener: (_, cb) => listeners.push(cb) };
  t.after(() => { delete globalThis.document; });
  const clock = sleepyIntervals(t);
  const { every, onWake, WAKE_GAP_MS } = await import('../../ui/registry.js?wake');
  const runs = { settle: 0, refresh: 0, motion: 0, wake: 0 };
  const days = [];
  every(600_000, () => { runs.settle += 1; });
  every(10_000, () => { runs.refresh += 1; }, { catchUp: false });
  every(40, () => { runs.motion += 1; }, { catchUp: false });
  onWake(() => { runs.wake += 1; days.push(new Date(Date.now() + 8 * 3600e3).toISOString().slice(0, 10)); });

  clock.pass(10_000);
  assert.deepEqual(runs, { settle: 0, refresh: 1, motion: 1, wake: 0 }, 'ordinary ticks');
  clock.pass(6 * 3600e3);
  assert.deepEqual(runs, { settle: 1, refresh: 1, motion: 1, wake: 1 }, 'the six hours of sleep');
  assert.deepEqual(days, ['2026-03-03'], 'the listeners see the new day');
  clock.pass(10_000);
  assert.deepEqual(runs, { settle: 1, refresh: 2, motion: 2, wake: 1 }, 'the rhythm goes on');

  // A tick only somewhat late is no wake-up; a second sleep is one again.
  clock.pass(WAKE_GAP_MS - 1);
  assert.equal(runs.wake, 1);
  assert.equal(runs.refresh, 3);
  clock.pass(3600e3);
  assert.equal(runs.wake, 2);
  assert.equal(runs.refresh, 3);
});

test('a return to the foreground after hours is not also taken for a wake-up', async (t) => {
  const listeners = [];
  globalThis.document = { visibilityState: 'visible', addEventListener: (_, cb) => listeners.push(cb) };
  t.after(() => { delete globalThis.document; });
  const clock = sleepyIntervals(t);
  const { every, onWake } = await import('../../ui/registry.js?return');
  const setVisibility = (v) => { document.visibilityState = v; listeners.forEach((cb) => cb()); };
  let refresh = 0;
  let wakes = 0;
  every(10_000, () => { refresh += 1; }, { catchUp: false });
  onWake(() => { wakes += 1; });
  setVisibility('hidden');
  t.mock.timers.setTime(Date.now() + 5 * 3600e3);
  setVisibility('visible');
  clock.pass(10_000);
  assert.equal(wakes, 0);
  assert.equal(refresh, 1);
});

test('runIfIdle leaves a page out while its previous call of that name runs, whichever way that ends', async (t) => {
  t.mock.method(console, 'warn', () => {});
  const { registerPage, runIfIdle } = await import('../../ui/registry.js?idle');
  const started = [];
  const finish = [];
  registerPage({ id: 'slow', renderSlow: (n) => {
    started.push(n);
    return new Promise((resolve, reject) => finish.push({ resolve, reject }));
  } });
  registerPage({ id: 'quick', renderSlow: (n) => { started.push('quick' + n); } });
  const first = runIfIdle('renderSlow', 1);
  await new Promise((r) => setImmediate(r));  // the quick page's call has ended
  await runIfIdle('renderSlow', 2);
  assert.deepEqual(started, [1, 'quick1', 'quick2'], 'another page of the same kind is not held up');
  finish.shift().reject(new Error('provider timed out'));
  await first;
  const third = runIfIdle('renderSlow', 3);
  assert.deepEqual(started, [1, 'quick1', 'quick2', 3, 'quick3'], 'a failed call frees its page');
  finish.shift().resolve();
  await third;
});
