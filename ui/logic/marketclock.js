// The A-share day runs on China time (UTC+8 all year, no daylight saving) whatever zone the
// machine is set to: sessions and final bars are reckoned here from an instant; the China date
// itself comes from chinatime, the trading day from the calendar.
import { isTradingDay } from '../tradingcal.js';
import { chinaDate, chinaMinutes } from './chinatime.js';

export { chinaDate, chinaMinutes, isTradingDay };

const SESSION_OPEN = 9 * 60 + 30;
const MORNING_CLOSE = 11 * 60 + 30;
const AFTERNOON_OPEN = 13 * 60;
const SESSION_CLOSE = 15 * 60;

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
