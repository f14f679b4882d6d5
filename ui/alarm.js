// Price alarms: on trading days, a watchlist stock whose change for the day reaches the
// user's threshold raises an in-app hint and, where allowed, a desktop notification — at
// most once per stock every 5 minutes. The rules are pure (logic/alarm_rules.js); this half
// fetches the quotes and notifies.
import { fetchQuotes } from './api.js';
import { state } from './store.js';
import { isTradingDay } from './tradingcal.js';
import { flashHint } from './ui.js';
import { registerPage } from './registry.js';
import { alarmThreshold, alarmMessage, dueAlarms } from './logic/alarm_rules.js';

export { ALARM_COOLDOWN_MS, alarmThreshold, alarmMessage, dueAlarms } from './logic/alarm_rules.js';

export const ALARM_TITLE = 'kitefin 涨跌报警';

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
