import { fakeCore, settle } from './fake_core.mjs';
import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { useTransport } from '../../ui/bridge.js';
import {
  storeGet, storeSet, loadAll, saveSettings, saveAiCache, state, today, aiReady, DEFAULT_SETTINGS, defaultGroups,
  STORE_CAPS, trimMap, onSaveFailure,
} from '../../ui/store.js';

const ls = globalThis.localStorage;
let core;

beforeEach(() => {
  ls.clear();
  ls.full = false;
  core = fakeCore();
  useTransport(core);
  mock.method(console, 'warn', () => {});
});
afterEach(() => mock.restoreAll());

test('today() is the China date, turning at China midnight', () => {
  const cases = [
    ['2026-03-01T07:59:59+08:00', '2026-03-01'],
    ['2026-02-28T23:59:59+08:00', '2026-02-28'],
    ['2026-12-31T16:00:00Z', '2027-01-01'],
  ];
  for (const [instant, want] of cases) {
    mock.timers.enable({ apis: ['Date'], now: new Date(instant).getTime() });
    assert.equal(today(), want, instant);
    mock.timers.reset();
  }
});

test('storeGet reads the core first, then local storage, then the fallback', async () => {
  core.db.set('watchlist', '["sh600519"]');
  ls.setItem('kf_watchlist', '["sz000001"]');
  assert.deepEqual(await storeGet('watchlist', []), ['sh600519']);

  ls.setItem('kf_only_local', '{"a":1}');
  assert.deepEqual(await storeGet('only_local', null), { a: 1 }, 'absent from the core');

  core.failing.add('db_get');
  assert.deepEqual(await storeGet('watchlist', []), ['sz000001'], 'core fails');
  assert.match(String(console.warn.mock.calls[0].arguments[0]), /db_get 失败，回退 localStorage/);

  assert.equal(await storeGet('nowhere', 'fb'), 'fb');
  ls.setItem('kf_broken', '{nope');
  assert.equal(await storeGet('broken', 'fb'), 'fb', 'unparsable mirror');
});

test('storeGet falls through a value the core holds but cannot be parsed', async () => {
  core.db.set('ai_cache', 'not json');
  ls.setItem('kf_ai_cache', '{"sh600519":{"score":80}}');
  assert.deepEqual(await storeGet('ai_cache', {}), { sh600519: { score: 80 } });
});

test('storeSet writes the mirror first and the core without waiting', async () => {
  storeSet('predictions', [{ code: 'sh600519' }]);
  assert.equal(ls.getItem('kf_predictions'), '[{"code":"sh600519"}]');
  await settle();
  assert.equal(core.db.get('predictions'), '[{"code":"sh600519"}]');

  ls.full = true;
  storeSet('watchlist', ['sz000001']);
  await settle();
  assert.equal(core.db.get('watchlist'), '["sz000001"]', 'a full local storage still reaches the core');
});

test('writes of one key land in the order they were made, however long the first takes', async () => {
  let release;
  const held = new Promise((done) => { release = done; });
  const plain = core.invoke;
  let first = true;
  core.invoke = async (cmd, args) => {
    if (cmd === 'db_set' && args.key === 'ai_cache' && first) {
      first = false;
      await held;
    }
    return plain(cmd, args);
  };
  const older = storeSet('ai_cache', { sh600519: { score: 60 } });
  const newer = storeSet('ai_cache', { sh600519: { score: 35 } });
  storeSet('watchlist', ['sh600519']);
  await settle();
  assert.equal(core.db.get('watchlist'), '["sh600519"]', 'another key does not wait');
  assert.equal(core.db.has('ai_cache'), false);
  release();
  assert.deepEqual(await Promise.all([older, newer]), [true, true]);
  assert.equal(core.db.get('ai_cache'), '{"sh600519":{"score":35}}');
});

test('a value stays readable from local storage when the core rejects writes', async () => {
  core.failing.add('db_set');
  storeSet('research', { groups: [], saved: [1] });
  await settle();
  assert.match(String(console.warn.mock.calls[0].arguments[0]), /db_set 失败/);
  assert.deepEqual(await storeGet('research', null), { groups: [], saved: [1] });
  // After a restart the same document origin still has it.
  useTransport(fakeCore());
  assert.deepEqual(await storeGet('research', null), { groups: [], saved: [1] });
});

// n members "k0" … "k{n-1}", oldest first.
const members = (n, value) => Object.fromEntries(Array.from({ length: n }, (_, i) => ['k' + i, value(i)]));
const dayAfter = (i) => new Date(Date.UTC(2025, 0, 1) + i * 86400000).toISOString().slice(0, 10);

test('each capped key keeps its newest members once past the cap, in the core and the mirror', async () => {
  const cases = [
    ['news_sentiment', (i) => (i % 3) - 1, (n) => 'k' + (n + 49)],
    ['watch_quotes_cache', (i) => ({ price: i }), (n) => 'k' + (n + 49)],
    // Scores of the newest days stay, whatever order the codes came in.
    ['ai_cache', (i) => ({ score: i, day: dayAfter(i) }), (n) => 'k' + (n + 49)],
  ];
  for (const [key, value, newest] of cases) {
    const cap = STORE_CAPS[key];
    const written = members(cap + 50, value);
    storeSet(key, written);
    await settle();
    for (const text of [core.db.get(key), ls.getItem('kf_' + key)]) {
      const kept = JSON.parse(text);
      assert.equal(Object.keys(kept).length, cap, key);
      assert.ok(newest(cap) in kept, `${key}: the newest member stays`);
      assert.ok(!('k0' in kept) && !('k49' in kept), `${key}: the oldest fifty go`);
      assert.deepEqual(kept[newest(cap)], written[newest(cap)], key);
    }
    storeSet(key, members(3, value));
    await settle();
    assert.equal(Object.keys(JSON.parse(core.db.get(key))).length, 3, `${key}: below the cap untouched`);
  }
});

test('the AI cache in memory is trimmed with its stored copy', async () => {
  // The last one written carries the oldest day: the day decides, not the order of writing.
  const cap = STORE_CAPS.ai_cache;
  state.aiCache = members(cap + 1, (i) => ({ score: i, day: i === cap ? '2020-01-01' : '2026-03-02' }));
  saveAiCache();
  assert.equal(Object.keys(state.aiCache).length, cap);
  assert.ok(!(('k' + cap) in state.aiCache) && 'k0' in state.aiCache, 'the oldest day goes first');
  await settle();
  assert.equal(Object.keys(JSON.parse(core.db.get('ai_cache'))).length, cap);
});

test('trimMap drops the oldest insertions beyond the cap', () => {
  const map = new Map([['a', 1], ['b', 2], ['c', 3], ['d', 4]]);
  assert.deepEqual([...trimMap(map, 2).keys()], ['c', 'd']);
  assert.deepEqual([...trimMap(map, 5).keys()], ['c', 'd']);
});

test('a failed core write reaches the listeners with the core\'s text; the next write goes through', async () => {
  const heard = [];
  const stop = onSaveFailure((text, key) => heard.push([text, key]));
  core.failing.add('db_set');
  assert.equal(await storeSet('watchlist', ['sh600519']), false);
  assert.deepEqual(heard, [['存储不可用', 'watchlist']]);
  core.failing.delete('db_set');
  assert.equal(await storeSet('watchlist', ['sh600519', 'sz000001']), true);
  assert.equal(core.db.get('watchlist'), '["sh600519","sz000001"]');
  assert.equal(heard.length, 1);
  stop();
});

test('loadAll merges stored settings over the defaults and keeps unknown keys', async () => {
  core.db.set('settings', JSON.stringify({ source: 'eastmoney', interval: 30, extra: 'kept' }));
  await loadAll();
  assert.equal(state.settings.alarmPct, 5);
  assert.equal(state.settings.theme, 'auto');
  assert.equal(state.settings.source, 'eastmoney');
  assert.equal(state.settings.extra, 'kept');
});

test('loadAll repairs research groups but keeps the saved items', async () => {
  const saved = [{ id: 's1', groupId: 'g1', topic: 't', text: 'x', time: 1 }];
  const cases = [
    [{ groups: [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }], saved }, defaultGroups(), saved],
    [{ groups: 'x', saved: 'y' }, defaultGroups(), []],
    [null, defaultGroups(), []],
  ];
  for (const [stored, groups, items] of cases) {
    core.db.clear();
    if (stored) core.db.set('research', JSON.stringify(stored));
    await loadAll();
    assert.deepEqual(state.research.groups, groups);
    assert.deepEqual(state.research.saved, items);
  }
});

test('loadAll copies state found only in local storage into the core', async () => {
  ls.setItem('kf_watchlist', '["sh600519","sz000001"]');
  ls.setItem('kf_rec_history', '{"2026-03-01":[]}');
  await loadAll();
  await settle();
  assert.deepEqual(state.watchlist, ['sh600519', 'sz000001']);
  assert.equal(core.db.get('watchlist'), '["sh600519","sz000001"]');
  assert.equal(core.db.get('rec_history'), '{"2026-03-01":[]}');
  for (const key of ['settings', 'ai_cache', 'predictions', 'research']) assert.ok(core.db.has(key), key);
  const reads = core.calls.filter((c) => c.cmd === 'db_get').map((c) => c.args.key);
  assert.deepEqual(reads, ['settings', 'watchlist', 'ai_cache', 'rec_history', 'predictions', 'research']);
});

test('outside the shell loadAll reads local storage and writes nothing back', async () => {
  useTransport(null);
  mock.method(console, 'log', () => {});
  ls.setItem('kf_watchlist', '["sh600519"]');
  await loadAll();
  assert.deepEqual(state.watchlist, ['sh600519']);
  assert.equal(ls.getItem('kf_settings'), null);
  assert.equal(aiReady(), false);
});

// ---- the AI key is a secret ----

test('the AI key is kept in the secret store, never in settings or the mirror', async () => {
  await loadAll();
  saveSettings({ ...state.settings, key: 'sk-secret-1', theme: 'day' });
  await settle();
  assert.equal(core.secrets.get('ai_key'), 'sk-secret-1');
  assert.doesNotMatch(core.db.get('settings'), /sk-secret-1/);
  assert.doesNotMatch(ls.getItem('kf_settings'), /sk-secret-1/);
  assert.equal(JSON.parse(core.db.get('settings')).theme, 'day');
  assert.equal(aiReady(), true);

  // Also when a caller stores the whole settings object directly.
  storeSet('settings', state.settings);
  await settle();
  assert.doesNotMatch(core.db.get('settings') + ls.getItem('kf_settings'), /sk-secret-1/);

  // A restart loads it back into memory.
  state.settings = { ...DEFAULT_SETTINGS };
  await loadAll();
  assert.equal(state.settings.key, 'sk-secret-1');

  // Settings saved without a `key` member keep the key.
  const { key: _, ...withoutKey } = state.settings;
  saveSettings({ ...withoutKey, theme: 'night' });
  await settle();
  assert.equal(core.secrets.get('ai_key'), 'sk-secret-1');
  assert.equal(state.settings.key, 'sk-secret-1');

  // Clearing it deletes the secret.
  saveSettings({ ...state.settings, key: '' });
  await settle();
  assert.equal(core.secrets.has('ai_key'), false);
  assert.equal(aiReady(), false);
});

test('loadAll moves a key found in stored settings into the secret store', async () => {
  const legacy = JSON.stringify({ key: 'sk-legacy', theme: 'night' });
  core.db.set('settings', legacy);
  ls.setItem('kf_settings', legacy);
  await loadAll();
  await settle();
  assert.equal(state.settings.key, 'sk-legacy');
  assert.equal(core.secrets.get('ai_key'), 'sk-legacy');
  assert.doesNotMatch(core.db.get('settings'), /sk-legacy/);
  assert.doesNotMatch(ls.getItem('kf_settings'), /sk-legacy/);
  assert.equal(JSON.parse(core.db.get('settings')).theme, 'night');
});

test('a key that cannot be moved stays where it was rather than being lost', async () => {
  const legacy = JSON.stringify({ key: 'sk-legacy' });
  core.db.set('settings', legacy);
  core.failing.add('secret_set');
  await loadAll();
  await settle();
  assert.equal(state.settings.key, 'sk-legacy');
  assert.equal(core.db.get('settings'), legacy);
});

test('aiReady needs the shell and a key', async () => {
  state.settings = { ...DEFAULT_SETTINGS, key: 'k' };
  assert.equal(aiReady(), true);
  useTransport(null);
  assert.equal(aiReady(), false);
});
