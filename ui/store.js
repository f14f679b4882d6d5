// Page state and its persistence: the core's store first, local storage ("kf_" + key) as
// mirror and fallback. The AI key is the exception: it lives in memory and in the core's
// secret store only, never in the `settings` value nor in local storage.
import { inShell, invoke } from './bridge.js';
import { chinaDate } from './logic/marketclock.js';

export const DEFAULT_SETTINGS = Object.freeze({
  source: 'sina',
  interval: 10,
  key: '',
  aiBase: '',
  aiModel: '',
  closeAction: '',
  theme: 'auto',
  glass: false,
  alarm: false,
  alarmPct: 5,
});

export const AI_KEY_SECRET = 'ai_key';
const MIRROR_PREFIX = 'kf_';

export function defaultGroups() {
  return [
    { id: 'g1', name: '分组 1' },
    { id: 'g2', name: '分组 2' },
    { id: 'g3', name: '分组 3' },
  ];
}

export const state = {
  settings: { ...DEFAULT_SETTINGS },
  watchlist: [],
  aiCache: {},
  recHistory: {},
  research: { groups: defaultGroups(), saved: [] },
  predictions: [],
};

// The key as last handed to the secret store, so saving unrelated settings does not
// rewrite the secret every time.
let persistedKey = '';

function mirror() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;  // access itself can throw when storage is disabled
  }
}

function withoutKey(settings) {
  if (!settings || typeof settings !== 'object' || Array.isArray(settings)) return settings;
  const { key, ...rest } = settings;
  return rest;
}

export async function storeGet(key, fallback) {
  if (inShell) {
    try {
      const text = await invoke('db_get', { key });
      if (text !== null && text !== undefined) return JSON.parse(text);
    } catch (e) {
      console.warn('db_get 失败，回退 localStorage:', e);
    }
  }
  try {
    const text = mirror()?.getItem(MIRROR_PREFIX + key);
    if (text !== null && text !== undefined) return JSON.parse(text);
  } catch { /* unreadable mirror: use the fallback */ }
  return fallback;
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Values that grow with use keep only their newest members, so months on screen cannot
// grow the store without end. Lists the user builds by hand (watchlist, saved research) are
// not capped: dropping them would lose the user's own work.
export const STORE_CAPS = Object.freeze({
  news_sentiment: 500,       // AI verdicts by news title, newest last
  watch_quotes_cache: 200,   // last quote by code, newest last
  ai_cache: 300,             // AI daily score by code, kept by newest day
});

// The newest `n` members of a plain object whose insertion order is oldest first.
function newestMembers(obj, n) {
  const entries = Object.entries(obj);
  return entries.length <= n ? obj : Object.fromEntries(entries.slice(-n));
}

// Drops the oldest members of a Map (insertion order) beyond `n`.
export function trimMap(map, n) {
  for (const k of map.keys()) {
    if (map.size <= n) break;
    map.delete(k);
  }
  return map;
}

function newestDays(cache, n) {
  const entries = Object.entries(cache);
  if (entries.length <= n) return cache;
  const day = (v) => String(v?.day ?? '');
  entries.sort(([, a], [, b]) => (day(a) < day(b) ? 1 : day(a) > day(b) ? -1 : 0));
  return Object.fromEntries(entries.slice(0, n));
}

function capped(key, value) {
  const cap = STORE_CAPS[key];
  if (cap === undefined || !isPlainObject(value)) return value;
  return key === 'ai_cache' ? newestDays(value, cap) : newestMembers(value, cap);
}

// A failed core write reaches the listeners (the frame shows it as a hint) with the core's
// text, e.g. "保存失败：磁盘已满". The value stays in memory and in the mirror: the next write
// of that key carries it once the core can store again.
const saveFailureListeners = new Set();
export function onSaveFailure(fn) {
  saveFailureListeners.add(fn);
  return () => saveFailureListeners.delete(fn);
}

function reportSaveFailure(key, error) {
  console.warn('db_set 失败:', key, error);
  const text = String(error?.message ?? error ?? '');
  for (const fn of saveFailureListeners) {
    try {
      fn(text, key);
    } catch (e) {
      console.warn('保存失败提示出错:', e);
    }
  }
}

export function storeSet(key, obj) {
  const value = capped(key, key === 'settings' ? withoutKey(obj) : obj);
  const text = JSON.stringify(value);
  try {
    mirror()?.setItem(MIRROR_PREFIX + key, text);
  } catch { /* full or unavailable: the core's copy still goes out */ }
  return inShell ? writeToCore(key, text) : Promise.resolve(true);
}

// The write of each key still in flight. A key's next write goes out once that one has landed:
// over the HTTP bridge two calls may overtake each other, and the older value would win.
const writesInFlight = new Map();

function writeToCore(key, text) {
  const send = () => invoke('db_set', { key, value: text }).then(() => true, (e) => {
    reportSaveFailure(key, e);
    return false;
  });
  const before = writesInFlight.get(key);
  const write = before ? before.then(send) : send();
  writesInFlight.set(key, write);
  write.then(() => {
    if (writesInFlight.get(key) === write) writesInFlight.delete(key);
  });
  return write;
}

async function persistKey(key) {
  await invoke('secret_set', { name: AI_KEY_SECRET, value: key });
  persistedKey = key;
}

async function loadKey(stored) {
  const legacy = stored && typeof stored.key === 'string' ? stored.key : '';
  if (!inShell) return { key: legacy, migrated: true };
  if (legacy) {
    // An older version kept the key in the settings value: move it to the secret store.
    try {
      await persistKey(legacy);
      return { key: legacy, migrated: true };
    } catch (e) {
      console.warn('AI Key 迁移失败，暂留原处:', e);
      return { key: legacy, migrated: false };
    }
  }
  try {
    const secret = await invoke('secret_get', { name: AI_KEY_SECRET });
    persistedKey = typeof secret === 'string' ? secret : '';
  } catch (e) {
    console.warn('读取 AI Key 失败:', e);
  }
  return { key: persistedKey, migrated: true };
}

function normalizeResearch(stored) {
  const research = isPlainObject(stored) ? { ...stored } : { groups: defaultGroups(), saved: [] };
  if (!Array.isArray(research.groups) || research.groups.length !== 3) research.groups = defaultGroups();
  if (!Array.isArray(research.saved)) research.saved = [];
  return research;
}

export async function loadAll() {
  const stored = await storeGet('settings', {});
  const storedSettings = isPlainObject(stored) ? stored : {};
  const { key, migrated } = await loadKey(storedSettings);
  state.settings = { ...DEFAULT_SETTINGS, ...withoutKey(storedSettings), key };
  state.watchlist = await storeGet('watchlist', []);
  state.aiCache = await storeGet('ai_cache', {});
  state.recHistory = await storeGet('rec_history', {});
  state.predictions = await storeGet('predictions', []);
  state.research = normalizeResearch(await storeGet('research', null));

  if (inShell) {
    // Copies what an older version kept only in local storage into the core's store,
    // where the band window can read it. A key that could not be moved stays where it was.
    if (migrated) storeSet('settings', state.settings);
    saveWatch();
    saveAiCache();
    saveRecHistory();
    savePredictions();
    saveResearch();
  }
  return state;
}

export function saveSettings(s) {
  // An object without `key` keeps the current one: only an explicit empty text clears it.
  state.settings = 'key' in s ? s : { ...s, key: state.settings.key };
  storeSet('settings', state.settings);
  const key = typeof state.settings.key === 'string' ? state.settings.key : '';
  if (inShell && key !== persistedKey) {
    persistKey(key).catch((e) => console.warn('保存 AI Key 失败:', e));
  }
}

export const saveWatch = () => storeSet('watchlist', state.watchlist);
export function saveAiCache() {
  state.aiCache = capped('ai_cache', state.aiCache);
  return storeSet('ai_cache', state.aiCache);
}
export const saveRecHistory = () => storeSet('rec_history', state.recHistory);
export const savePredictions = () => storeSet('predictions', state.predictions);
export const saveResearch = () => storeSet('research', state.research);

// The China date: every per-day entry (AI scores, picks, predictions, detail caches) turns
// over at China midnight. Entries an older version keyed by the UTC date are read as they are.
export const today = () => chinaDate();

export function aiReady() {
  return inShell && !!state.settings.key;
}
