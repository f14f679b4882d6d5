// The one K-line layer of the pages: one series per code and period, shorter requests served
// from its tail, identical concurrent requests sent once, the last good series when a fetch
// fails, and recent daily series persisted so a cold start (even offline) draws real bars.
// It never invents a bar.
import { fetchKline } from './api.js';
import { storeGet, storeSet } from './store.js';

export const TTL = 5 * 60 * 1000;
export const PERSIST_KEY = 'kline_cache';
export const PERSIST_MAX_CODES = 40;
export const PERSIST_MAX_CANDLES = 120;
const PERSIST_DEBOUNCE_MS = 3000;

const cache = new Map();     // code|period → { candles, count, ts }
const inFlight = new Map();  // code|period|count → pending answer
let persistTimer = null;

const hasBars = (entry) => !!entry && Array.isArray(entry.candles) && entry.candles.length > 0;

function answer(entry, count, stale) {
  const { candles } = entry;
  return { candles: candles.length > count ? candles.slice(-count) : candles, stale, ts: entry.ts };
}

// A short fresh fetch refreshes the tail of a longer cached history, but only where the two
// meet on a bar of the same date and close: a cache that ends before the fetch starts would
// leave a hole of missing days, and a different close means the provider re-adjusted the
// history (ex-dividend), so the old bars no longer fit the new ones.
function joins(prev, fresh) {
  const first = fresh[0];
  const same = prev.candles.find((b) => b.date === first.date);
  return !!same && Number(same.close) === Number(first.close);
}

function nextEntry(prev, fresh, count, now) {
  if (hasBars(prev) && prev.candles.length > fresh.length) {
    if (joins(prev, fresh)) {
      const older = prev.candles.filter((b) => b.date < fresh[0].date);
      return { candles: older.concat(fresh), count: Math.max(count, prev.count), ts: now };
    }
    // The longer history is dropped, so it no longer vouches for more bars than were asked.
    return { candles: fresh, count, ts: now };
  }
  return { candles: fresh, count: Math.max(count, prev ? prev.count : 0), ts: now };
}

async function load(code, period, count, key) {
  let fresh = null;
  try {
    fresh = await fetchKline(code, period, count);
  } catch (e) {
    console.warn('K线缓存层拉取异常:', e);
  }
  if (Array.isArray(fresh) && fresh.length > 0) {
    const entry = nextEntry(cache.get(key), fresh, count, Date.now());
    cache.set(key, entry);
    if (period === 'day') schedulePersist();
    return answer(entry, count, false);
  }
  const last = cache.get(key);
  return hasBars(last) ? answer(last, count, true) : null;
}

export function getKline(code, period, count) {
  const key = code + '|' + period;
  const entry = cache.get(key);
  if (entry && entry.count >= count && Date.now() - entry.ts < TTL) {
    return Promise.resolve(answer(entry, count, false));
  }
  const flightKey = key + '|' + count;
  let pending = inFlight.get(flightKey);
  if (!pending) {
    pending = load(code, period, count, key).finally(() => inFlight.delete(flightKey));
    inFlight.set(flightKey, pending);
  }
  return pending;
}

function persist() {
  persistTimer = null;
  try {
    const recent = [...cache]
      .filter(([key, entry]) => key.endsWith('|day') && hasBars(entry))
      .sort((a, b) => b[1].ts - a[1].ts)
      .slice(0, PERSIST_MAX_CODES);
    const out = {};
    for (const [key, entry] of recent) {
      const candles = entry.candles.slice(-PERSIST_MAX_CANDLES);
      out[key] = { candles, count: Math.min(entry.count, candles.length), ts: entry.ts };
    }
    storeSet(PERSIST_KEY, out);
  } catch (e) {
    console.warn('K线缓存持久化失败:', e);
  }
}

// A burst of warm-up fetches ends in one write.
function schedulePersist() {
  clearTimeout(persistTimer);
  persistTimer = setTimeout(persist, PERSIST_DEBOUNCE_MS);
}

export async function hydrateKlineCache() {
  try {
    const stored = await storeGet(PERSIST_KEY, null);
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return;
    for (const [key, saved] of Object.entries(stored)) {
      if (cache.has(key) || !saved || !hasBars(saved)) continue;
      const count = Number(saved.count) > 0 ? Number(saved.count) : saved.candles.length;
      cache.set(key, { candles: saved.candles, count, ts: Number(saved.ts) || 0 });
    }
  } catch (e) {
    console.warn('K线缓存回填失败:', e);
  }
}

// Runs fn over items with at most `limit` calls at a time; results keep the order of items
// and a failing call leaves null at its index without stopping the others.
export async function mapLimit(items, limit, fn) {
  const list = Array.from(items ?? []);
  const results = new Array(list.length).fill(null);
  let next = 0;
  const worker = async () => {
    while (next < list.length) {
      const i = next++;
      try {
        results[i] = await fn(list[i], i);
      } catch {
        results[i] = null;
      }
    }
  };
  const workers = Math.max(1, Math.min(Math.floor(limit) || 1, list.length));
  await Promise.all(Array.from({ length: workers }, worker));
  return results;
}
