// The A-share day runs on China time (UTC+8 all year, no daylight saving) whatever zone the
// machine is set to: dates, sessions and trading days are reckoned here from an instant by
// plain arithmetic, never from the machine's local fields.
import { isTradingDate } from '../tradingcal.js';

const CHINA_OFFSET_MS = 8 * 3600 * 1000;
const SESSION_OPEN = 9 * 60 + 30;
const MORNING_CLOSE = 11 * 60 + 30;
const AFTERNOON_OPEN = 13 * 60;
const SESSION_CLOSE = 15 * 60;

const toMs = (at) => (at instanceof Date ? at.getTime() : Number(at));
// A Date whose UTC fields are the China wall clock at that instant.
const chinaWall = (at) => new Date(toMs(at) + CHINA_OFFSET_MS);

// "YYYY-MM-DD" in China.
export const chinaDate = (at = Date.now()) => chinaWall(at).toISOString().slice(0, 10);

// Minutes since China midnight.
export function chinaMinutes(at = Date.now()) {
  const d = chinaWall(at);
  return d.getUTCHours() * 60 + d.getUTCMinutes();
}

export const isTradingDay = (at = Date.now()) => isTradingDate(chinaDate(at));

// Sessions 09:30–11:30 and 13:00–15:00 China time on trading days.
// kind: 'holiday' | 'pre' | 'open' | 'lunch' | 'closed'.
export function sessionState(at = Date.now()) {
  if (!isTradingDay(at)) return { open: false, kind: 'holiday' };
  const m = chinaMinutes(at);
  if (m < SESSION_OPEN) return { open: false, kind: 'pre' };
  if (m < MORNING_CLOSE) return { open: true, kind: 'open' };
  if (m < AFTERNOON_OPEN) return { open: false, kind: 'lunch' };
  if (m < SESSION_CLOSE) return { open: true, kind: 'open' };
  return { open: false, kind: 'closed' };
}

// A daily bar of `date` is final once that day's session has closed in China: during
// trading the provider's newest bar is the unfinished current day.
export function barFinal(date, at = Date.now()) {
  const today = chinaDate(at);
  return date < today || (date === today && chinaMinutes(at) >= SESSION_CLOSE);
}

// Whether a provider time text ("YYYY-MM-DD …", China time) falls on today's China date.
export const isChinaToday = (text, at = Date.now()) => String(text ?? '').slice(0, 10) === chinaDate(at);
