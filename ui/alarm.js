// Price alarms: on trading days, a watchlist stock whose change for the day reaches the
// user's threshold raises an in-app hint and, where allowed, a desktop notification — at
// most once per stock every 5 minutes. The last-alert times live in memory only.
import { fetchQuotes } from './api.js';
import { state } from './store.js';
import { isTradingDay } from './logic/marketclock.js';
import { flashHint } from './ui.js';
import { registerPage } from './registry.js';

export const ALARM_COOLDOWN_MS = 5 * 60 * 1000;
export const ALARM_TITLE = 'kitefin 涨跌报警';
const MIN_THRESHOLD = 0.5;
const DEFAULT_THRESHOLD = 5;

const lastAlert = new Map();  // unified code → time of its last alert (ms)

export function alarmThreshold(alarmPct) {
  const n = Number(alarmPct);
  if (!Number.isFinite(n) || n === 0) return DEFAULT_THRESHOLD;
  return Math.max(MIN_THRESHOLD, n);
}

export function alarmMessage(q) {
  const pct = Number(q.change_pct);
  const rising = pct >= 0;
  return `${q.name} ${rising ? '涨' : '跌'} ${rising ? '+' : ''}${pct.toFixed(2)}%（现价 ${Number(q.price).toFixed(2)}）`;
}

// A price of 0 is a security without a trade today (call auction, suspension): its change
// means nothing yet.
const alarmable = (q) => q && Number.isFinite(q.change_pct) && Number(q.price) > 0;

// The quotes that alert now, each recorded as alerted.
export function dueAlarms(quotes, threshold, now) {
  const due = [];
  for (const q of quotes) {
    if (!alarmable(q) || Math.abs(q.change_pct) < threshold) continue;
    if (now - (lastAlert.get(q.code) ?? -Infinity) < ALARM_COOLDOWN_MS) continue;
    lastAlert.set(q.code, now);
    due.push(q);
  }
  return due;
}

export async function notifyDesktop(title, message) {
  const N = globalThis.Notification;
  if (typeof N !== 'function') return;
  try {
    let permission = N.permission;
    if (permission === 'default') permission = await N.requestPermission();
    if (permission === 'granted') new N(title, { body: message });
  } catch (e) {
    console.warn('桌面通知失败:', e);  // the in-app hint has been shown already
  }
}

export function notifyAlarm(q) {
  const message = alarmMessage(q);
  flashHint('⚠️ 涨跌报警 · ' + message);
  return notifyDesktop(ALARM_TITLE, message);
}

export async function checkAlarms(notify = notifyAlarm) {
  const s = state.settings;
  const codes = state.watchlist;
  if (!s || !s.alarm || !isTradingDay() || !Array.isArray(codes) || codes.length === 0) return;
  const threshold = alarmThreshold(s.alarmPct);
  const quotes = await fetchQuotes(codes);
  if (!quotes) return;
  await Promise.all(dueAlarms(quotes, threshold, Date.now()).map((q) => notify(q)));
}

registerPage({ id: 'alarm', checkAlarms: () => checkAlarms() });
