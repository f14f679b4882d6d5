// Start-up of the main window and its timers. Pages plug in through registry.js.
import { inShell, invoke, isMobile } from './bridge.js';
import { state, loadAll, saveSettings, onSaveFailure, today } from './store.js';
import { $, initScale, flashHint } from './ui.js';
import { initNav, onShow, currentPage } from './router.js';
import { registerPage, registeredPage, run, runIfIdle, tickPlan, isDayLook, refreshSeconds, every, onWake } from './registry.js';
import { MOTION_FRAME_MS, tickerShift, pulseOpacity } from './logic/motion.js';
import { hydrateKlineCache } from './klinecache.js';
import { settlePredictions } from './winrate.js';
import { refreshCalendar } from './tradingcal.js';
import { applyWebFonts } from './webfonts.js';
import './widgets/ticker_bar.js';
import './widgets/banner.js';
import './pages/news.js';
import './pages/market.js';
import './pages/recommend.js';
import './pages/watch.js';
import './pages/chat.js';
import './pages/analysis.js';
import './pages/kline.js';
import './pages/settings.js';

// The pure helper modules take part in the start-up and the timers through these entries; the
// pages register themselves.
registerPage({ id: 'klinecache', hydrateKlineCache });
registerPage({ id: 'winrate', settlePredictions });
registerPage({ id: 'tradingcal', refreshCalendar: () => refreshCalendar() });

const THEME_PERIOD_MS = 5 * 60 * 1000;
const NEWS_PERIOD_MS = 60 * 1000;
const WATCH_NEWS_AFTER_NEWS_MS = 20 * 1000;
const WARM_NEWS_GAP_MS = 3000;
const WARM_UP_MIN_GAP_MS = 5000;
const SETTLE_PERIOD_MS = 10 * 60 * 1000;
const ALARM_PERIOD_MS = 60 * 1000;
const SAVE_HINT_GAP_MS = 60 * 1000;

export function applyTheme() {
  const s = state.settings;
  document.body.classList.toggle('day', isDayLook(s.theme || 'auto', new Date()));
  document.body.classList.toggle('glass', !!s.glass);
}

// ---------- refresh timer ----------
// Every timer goes through `every`, so nothing runs while the window is hidden. The ones whose
// work the warm-up on return repeats (refresh, news, alarms) skip their own catch-up run.
// Refreshes go through `runIfIdle`: a slow provider delays its kind, it never piles it up.

let stopRefresh = () => {};
let tickCounter = 0;

function refreshTick() {
  checkNewDay();
  tickCounter += 1;
  for (const name of tickPlan(tickCounter, currentPage())) runIfIdle(name);
}

export function restartRefresh() {
  stopRefresh();
  tickCounter = 0;
  stopRefresh = every(refreshSeconds(state.settings.interval) * 1000, refreshTick, { catchUp: false });
}

// A delayed follow-up load, dropped when the window was hidden meanwhile (the warm-up on
// return loads it then).
function runLater(name, ms) {
  setTimeout(() => {
    if (document.visibilityState !== 'hidden') runIfIdle(name);
  }, ms);
}

function startNewsTimer() {
  every(NEWS_PERIOD_MS, () => {
    runIfIdle('loadNews');
    runLater('loadWatchNews', WATCH_NEWS_AFTER_NEWS_MS);
  }, { catchUp: false });
}

// ---------- ticker crawl and banner pulse ----------
// One timer moves both, so they share a frame; it stands still while the window is hidden and
// goes on from where it stood. The crawl pauses while the pointer is over the ticker.

function startMotion() {
  const track = $('tickerTrack');
  const ticker = track.closest('.ticker');
  const banner = $('mktBanner');
  let crawled = 0;
  let pulsed = 0;
  let last = performance.now();
  every(MOTION_FRAME_MS, () => {
    const now = performance.now();
    const step = Math.min(now - last, 2 * MOTION_FRAME_MS);
    last = now;
    pulsed += step;
    if (!ticker.matches(':hover')) {
      crawled += step;
      track.style.transform = `translateX(${tickerShift(crawled).toFixed(3)}%)`;
    }
    if (banner.classList.contains('show')) banner.style.opacity = pulseOpacity(pulsed).toFixed(3);
  }, { catchUp: false });
}

// ---------- return to the foreground, or from sleep ----------

// While hidden nothing animates (the class pauses every CSS animation of the frame and the pages).
function markVisibility() {
  document.documentElement.classList.toggle('page-hidden', document.visibilityState === 'hidden');
}

let lastWarmUp = Date.now();

function warmUpOnReturn() {
  if (document.visibilityState !== 'visible') return;
  if (Date.now() - lastWarmUp <= WARM_UP_MIN_GAP_MS) return;
  lastWarmUp = Date.now();
  for (const name of ['renderTicker', 'renderSentiment', 'renderHeat', 'renderHot', 'renderWatch']) runIfIdle(name);
  const [first, second] = currentPage() === 'news' ? ['loadNews', 'loadWatchNews'] : ['loadWatchNews', 'loadNews'];
  runIfIdle(first);
  runLater(second, WARM_NEWS_GAP_MS);
  runIfIdle('checkAlarms');
  checkNewDay();
}

// ---------- failed store writes ----------
// Pages write often (every refresh caches its data): the same failure shows once a minute.

function showSaveFailures() {
  const shownAt = new Map();
  onSaveFailure((text) => {
    const hint = text.startsWith('保存失败') ? text : '保存失败：' + text;
    const now = Date.now();
    if (now - (shownAt.get(hint) ?? -Infinity) < SAVE_HINT_GAP_MS) return;
    shownAt.set(hint, now);
    flashHint(hint);
  });
}

// ---------- a new China day, waking from sleep ----------

// Today's picks are made once a day: a day that turns while the program runs or sleeps gets
// its own (the start-up makes the first day's).
let pickDay = '';
function checkNewDay() {
  const day = today();
  if (day === pickDay) return;
  if (pickDay) run('initRecommend');
  pickDay = day;
}

// ---------- window buttons and the close dialog ----------

function act(command) {
  invoke(command).catch((e) => console.warn(command + ' 失败:', e));
}

function closeWith(action) {
  act(action === 'quit' ? 'quit_app' : 'hide_to_tray');
}

function initWindowButtons() {
  // The window starts always on top.
  let pinned = true;
  const pin = $('pinBtn');
  pin.addEventListener('click', () => {
    pinned = !pinned;
    pin.classList.toggle('pinned', pinned);
    pin.style.color = pinned ? 'var(--accent)' : 'var(--txt-2)';
    invoke('set_always_on_top', { pinned }).catch((e) => console.warn('置顶切换失败:', e));
  });
  $('minBtn').addEventListener('click', () => act('show_band'));

  const modal = $('closeModal');
  const hide = () => modal.classList.remove('open');
  $('closeBtn').addEventListener('click', () => {
    const remembered = state.settings.closeAction;
    if (remembered === 'tray' || remembered === 'quit') closeWith(remembered);
    else modal.classList.add('open');
  });
  const choose = (action) => {
    if ($('closeRemember').checked) saveSettings({ ...state.settings, closeAction: action });
    hide();
    closeWith(action);
  };
  $('closeTray').addEventListener('click', () => choose('tray'));
  $('closeQuit').addEventListener('click', () => choose('quit'));
  $('closeCancel').addEventListener('click', hide);
  modal.addEventListener('click', (e) => {
    if (e.target === modal) hide();
  });
}

// ---------- start-up ----------

function initPage(id, extra = {}) {
  const def = registeredPage(id);
  if (!def || typeof def.init !== 'function') return;
  try {
    const done = def.init({ container: $('page-' + id), ...extra });
    Promise.resolve(done).catch((e) => console.warn(id + ' 初始化失败:', e));
  } catch (e) {
    console.warn(id + ' 初始化失败:', e);
  }
}

function registerShowHooks() {
  const defaults = {
    news: () => { run('drawNews'); run('loadNews'); },
    watch: () => run('renderWatch'),
    market: () => { run('drawWatchNews'); run('loadWatchNews'); },
  };
  for (const [page, hook] of Object.entries(defaults)) onShow(page, hook);
  for (const page of ['market', 'news', 'watch', 'settings', 'kline', 'analysis', 'chat']) {
    const def = registeredPage(page);
    if (def && typeof def.onShow === 'function') onShow(page, () => def.onShow());
  }
}

function onSettingsSaved() {
  restartRefresh();
  applyTheme();
  run('renderTicker');
  run('renderWatch');
  run('renderRecommend');
}

async function showDemoBadge() {
  if (!inShell) return;
  try {
    const info = await invoke('app_info');
    $('demoBadge').hidden = !(info && info.demo === true);
  } catch (e) {
    console.warn('app_info 失败:', e);
  }
}

function warmUp() {
  runIfIdle('renderTicker');
  runIfIdle('renderHeat');
  runIfIdle('renderHot');
  run('renderRecommend');
  runIfIdle('renderSentiment').then(() => run('initRecommend')).then(() => run('renderRecommend'));
  runIfIdle('renderWatch');
  runIfIdle('loadNews');
  runLater('loadWatchNews', WARM_NEWS_GAP_MS);
}

async function start() {
  if (!window.__KITEFIN__) document.documentElement.classList.add('in-browser');
  if (isMobile) document.body.classList.add('mobile');
  applyWebFonts(document);
  markVisibility();
  applyTheme();
  initScale();
  startMotion();
  showSaveFailures();

  await Promise.all([loadAll().catch((e) => console.warn('loadAll 失败:', e)),
    run('hydrateKlineCache'), run('hydrateMarketCache')]);

  applyTheme();
  every(THEME_PERIOD_MS, applyTheme);
  showDemoBadge();

  registerShowHooks();

  initNav();
  initPage('news');
  initWindowButtons();
  initPage('market');
  initPage('banner');
  initPage('watch');
  initPage('chat');
  initPage('analysis');
  initPage('kline');
  initPage('settings', { onSettingsSaved });

  lastWarmUp = Date.now();
  pickDay = today();
  warmUp();
  restartRefresh();
  startNewsTimer();

  runIfIdle('settlePredictions');
  every(SETTLE_PERIOD_MS, () => runIfIdle('settlePredictions'));
  run('refreshCalendar');
  runIfIdle('checkAlarms');
  every(ALARM_PERIOD_MS, () => runIfIdle('checkAlarms'), { catchUp: false });

  onWake(warmUpOnReturn);
  document.addEventListener('visibilitychange', () => { markVisibility(); warmUpOnReturn(); });
  window.addEventListener('focus', warmUpOnReturn);
  document.body.dataset.ready = 'true';
  performance.mark('kitefin:ready');
}

start();
