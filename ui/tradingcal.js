// A-share trading days: Monday to Friday unless the exchange is closed that date. The built-in
// closed dates cover 2025–2026; later years come only from the downloaded holiday dataset.
// Pure at load time: the download (holidays.js) is imported only when it runs.
import { chinaDate } from './logic/chinatime.js';

// Where the `chinese-days` package is published (the base is configuration, see holidays.js).
export const DEFAULT_HOLIDAY_BASE = 'https://cdn.jsdelivr.net/npm/chinese-days';
export const HOLIDAY_FILE = '/dist/chinese-days.json';

const BUILTIN_CLOSED = {
  2025: ['01-01', '01-28', '01-29', '01-30', '01-31', '02-01', '02-02', '02-03', '02-04',
    '04-04', '04-05', '04-06', '05-01', '05-02', '05-03', '05-04', '05-05', '05-31', '06-01', '06-02',
    '10-01', '10-02', '10-03', '10-04', '10-05', '10-06', '10-07', '10-08'],
  2026: ['01-01', '01-02', '01-03', '02-15', '02-16', '02-17', '02-18', '02-19', '02-20', '02-21',
    '02-22', '02-23', '04-04', '04-05', '04-06', '05-01', '05-02', '05-03', '05-04', '05-05',
    '06-19', '06-20', '06-21', '09-25', '09-26', '09-27', '10-01', '10-02', '10-03', '10-04',
    '10-05', '10-06', '10-07'],
};

const closed = new Set(Object.entries(BUILTIN_CLOSED).flatMap(([year, days]) => days.map((d) => `${year}-${d}`)));

const DATE_TEXT = /^\d{4}-\d{2}-\d{2}$/;
const pad2 = (n) => String(n).padStart(2, '0');

// The machine's own calendar date, for labels of local clock times.
export const localDateText = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

// A China calendar date "YYYY-MM-DD".
export function isTradingDate(date) {
  const weekday = new Date(date + 'T00:00:00Z').getUTCDay();
  if (weekday === 0 || weekday === 6) return false;
  return !closed.has(date);
}

// Whether the China date of `at` (a Date or a time in ms) is a trading day, in any machine zone.
export const isTradingDay = (at = Date.now()) => isTradingDate(chinaDate(at));

// The download is data from outside: only member names that are plain dates are taken.
// Returns how many new closed dates it brought.
export function mergeHolidayData(doc) {
  const before = closed.size;
  for (const group of [doc?.holidays, doc?.inLieuDays]) {
    if (!group || typeof group !== 'object' || Array.isArray(group)) continue;
    for (const name of Object.keys(group)) if (DATE_TEXT.test(name)) closed.add(name);
  }
  return closed.size - before;
}

// Best effort, never throws: whatever the download cannot bring leaves the built-in dates.
export async function refreshCalendar(fetchImpl = globalThis.fetch) {
  try {
    const { downloadHolidayData } = await import('./holidays.js');
    const doc = await downloadHolidayData(fetchImpl);
    if (doc) mergeHolidayData(doc);
  } catch (e) {
    console.warn('节假日数据获取失败:', e);
  }
}
