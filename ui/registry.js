// Page modules announce themselves here; the start-up and the timers in main call them by
// the names below, so a page plugs in by registering, never by editing the timer code.
//
//   registerPage({
//     id,                     // page name ('market', 'watch', …) or a helper module's name
//     init(ctx),              // once, in main's fixed order; ctx = { container, onSettingsSaved }
//     onShow(),               // each time the page is shown (replaces main's default for that page)
//     renderTicker, renderSentiment, renderHeat, renderHot, renderWatch,
//     renderRecommend, initRecommend,
//     drawNews, loadNews,           // full feed: redraw from memory / load and redraw
//     drawWatchNews, loadWatchNews, // watchlist news: same pair
//     checkAlarms, settlePredictions, refreshCalendar,
//     hydrateKlineCache, hydrateMarketCache,
//   })

const pages = new Map();

export function registerPage(def) {
  if (!def || typeof def.id !== 'string') throw new TypeError('registerPage needs an id');
  pages.set(def.id, def);
}

export const registeredPage = (id) => pages.get(id);

// Runs every registered function of that name. Never rejects: one failing renderer must not
// stop the others, so a failure is only logged.
export function run(name, ...args) {
  const calls = [];
  for (const def of pages.values()) if (typeof def[name] === 'function') calls.push(callOne(def, name, args));
  return Promise.all(calls).then(() => undefined);
}

function callOne(def, name, args) {
  try {
    return Promise.resolve(def[name](...args)).catch((e) => console.warn(name + ' 失败:', e));
  } catch (e) {
    console.warn(name + ' 失败:', e);
    return Promise.resolve();
  }
}

// How the refresh timers call: a page whose previous call of that name has not finished yet
// is left out this time, so a provider that answers slowly never has requests pile up.
const running = new Set();  // name + page id
export function runIfIdle(name, ...args) {
  const calls = [];
  for (const def of pages.values()) {
    const key = name + ' ' + def.id;
    if (typeof def[name] !== 'function' || running.has(key)) continue;
    running.add(key);
    calls.push(callOne(def, name, args).finally(() => running.delete(key)));
  }
  return Promise.all(calls).then(() => undefined);
}

// What one refresh tick runs. The shown page refreshes every tick; hidden groups every third
// tick, on different ticks so their requests never pile up together.
export function tickPlan(counter, page) {
  const plan = ['renderTicker'];
  if (page === 'market' || counter % 3 === 0) plan.push('renderSentiment', 'renderHeat', 'renderHot');
  if (page === 'watch' || counter % 3 === 1) plan.push('renderWatch');
  return plan;
}

// Day look from 06:00 up to (not including) 18:00 local time when the theme is "auto".
export function isDayLook(theme, date) {
  if (theme === 'day') return true;
  if (theme === 'night') return false;
  const h = date.getHours();
  return h >= 6 && h < 18;
}

// Refresh period in seconds: the setting when it is a number in range, else the default.
export function refreshSeconds(interval) {
  const n = Number(interval);
  return Number.isFinite(n) && n >= 3 && n <= 600 ? n : 10;
}

// Page timers. A floating window sits on screen all day, so nothing a page schedules may run
// while the document is hidden (minimised to the band, hidden to the tray). `every` stops its
// interval on hide; on return it runs once at once if a period was missed, then keeps its
// rhythm. `catchUp: false` leaves out that run, for work the return to the foreground
// already does. Returns a function that stops it for good.
//
// A machine that slept holds every interval up; on waking each fires once (browsers never
// replay missed ticks). A tick that comes far later than its period is taken for a wake-up:
// the `onWake` listeners run once for all timers, and timers with `catchUp: false` leave
// that tick out, as on a return to the foreground.
export const WAKE_GAP_MS = 2 * 60 * 1000;
const timers = new Set();
const wakeListeners = new Set();
let lastWake = -Infinity;

export function onWake(fn) {
  wakeListeners.add(fn);
  return () => wakeListeners.delete(fn);
}

function noteWake(now) {
  if (now - lastWake < WAKE_GAP_MS) return;
  lastWake = now;
  for (const fn of wakeListeners) runGuarded(fn, '唤醒处理失败:');
}

function runGuarded(fn, failure) {
  try {
    Promise.resolve(fn()).catch((e) => console.warn(failure, e));
  } catch (e) {
    console.warn(failure, e);
  }
}

export function every(ms, fn, { catchUp = true } = {}) {
  const t = { ms, fn, id: null, last: Date.now() };
  const fire = () => {
    t.last = Date.now();
    runGuarded(fn, '定时任务失败:');
  };
  const tick = () => {
    const slept = Date.now() - t.last >= ms + WAKE_GAP_MS;
    if (slept) noteWake(Date.now());
    if (slept && !catchUp) t.last = Date.now();
    else fire();
  };
  t.start = () => { t.id ??= setInterval(tick, ms); };
  t.stop = () => { clearInterval(t.id); t.id = null; };
  t.resume = () => {
    if (Date.now() - t.last >= ms) {
      if (catchUp) fire();
      else t.last = Date.now();  // the return's warm-up stands for the missed run
    }
    if (timers.has(t)) t.start();  // the catch-up run may have stopped it for good
  };
  timers.add(t);
  if (!documentHidden()) t.start();
  return () => { t.stop(); timers.delete(t); };
}

const documentHidden = () => globalThis.document?.visibilityState === 'hidden';

function onVisibilityChange() {
  for (const t of timers) (documentHidden() ? t.stop : t.resume)();
}

globalThis.document?.addEventListener?.('visibilitychange', onVisibilityChange);
