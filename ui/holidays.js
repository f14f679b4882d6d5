// The holiday-data download: the published `chinese-days` dataset, fetched once at start-up.
// Its base address is configuration (`holiday_data` in the core's config.json, handed over by
// `app_info`); the file's path inside the package is fixed. The calendar merges what comes back.
import { inShell, invoke } from './bridge.js';
import { DEFAULT_HOLIDAY_BASE, HOLIDAY_FILE } from './tradingcal.js';

const HTTP_BASE = /^https?:\/\/[^/?#\s]+(\/[A-Za-z0-9._~@+-]+)*$/;

async function holidayBase() {
  if (!inShell) return DEFAULT_HOLIDAY_BASE;
  try {
    const base = (await invoke('app_info'))?.holiday_data;
    if (typeof base === 'string' && HTTP_BASE.test(base)) return base;
  } catch (e) {
    console.warn('app_info 失败:', e);
  }
  return DEFAULT_HOLIDAY_BASE;
}

// The parsed dataset, or null: offline, blocked or garbled, the built-in dates stay in force.
// An old copy from the HTTP cache is welcome, holidays are published a year ahead.
export async function downloadHolidayData(fetchImpl = globalThis.fetch) {
  try {
    const res = await fetchImpl((await holidayBase()) + HOLIDAY_FILE, { cache: 'force-cache' });
    if (!res.ok) return null;
    return await res.json();
  } catch (e) {
    console.warn('节假日数据获取失败:', e);
    return null;
  }
}
