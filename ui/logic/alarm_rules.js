// The price-alarm rules: the threshold from the setting, the message, and which quotes alert
// now (at most once per stock every 5 minutes; the last-alert times live in memory only).
export const ALARM_COOLDOWN_MS = 5 * 60 * 1000;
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
