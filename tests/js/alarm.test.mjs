// Price alarms on a fake clock, with quotes answered by a stand-in core.
process.env.TZ = 'Asia/Shanghai';
import { fakeCore } from './fake_core.mjs';
import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { useTransport } from '../../ui/bridge.js';
import { state, DEFAULT_SETTINGS } from '../../ui/store.js';
import { checkAlarms, alarmThreshold, alarmMessage } from '../../ui/alarm.js';

const MONDAY = Date.parse('2026-03-02T10:00:00+08:00');
const SATURDAY = Date.parse('2026-02-28T10:00:00+08:00');
const HOLIDAY = Date.parse('2026-02-16T10:00:00+08:00');
const MINUTE = 60_000;

const quote = (code, name, price, changePct) => ({
  code, name, price, prev_close: price / (1 + changePct / 100), change: 0, change_pct: changePct, source: 'sina',
});

let core;
let alerts;
const collect = (q) => { alerts.push({ at: Date.now(), message: alarmMessage(q) }); };

beforeEach(() => {
  core = fakeCore();
  useTransport(core);
  alerts = [];
  state.settings = { ...DEFAULT_SETTINGS, alarm: true, alarmPct: 5 };
  mock.timers.enable({ apis: ['Date'], now: MONDAY });
});
afterEach(() => mock.timers.reset());

const quoteCalls = () => core.calls.filter((c) => c.cmd === 'fetch_quotes');

test('the threshold: at least 0.5, and 5 when missing, zero or not a number', () => {
  const cases = [[0.2, 0.5], [0.5, 0.5], ['', 5], [undefined, 5], [null, 5], [0, 5], ['abc', 5], [NaN, 5],
    [7, 7], ['3', 3], [20, 20], [-3, 0.5]];
  for (const [pct, threshold] of cases) assert.equal(alarmThreshold(pct), threshold, `alarmPct ${pct}`);
});

test('stocks at or beyond the threshold alert, rising or falling; others and untraded ones do not', async () => {
  state.watchlist = ['sh600519', 'sz000858', 'sz000001', 'sh600036', 'sh601318', 'sh600030', 'sz300059'];
  core.answers.set('fetch_quotes', [
    quote('sh600519', '贵州茅台', 1772.4, 5),
    quote('sz000858', '五粮液', 135.185, -5),
    quote('sz000001', '平安银行', 11.99, 4.99),
    quote('sh600036', '招商银行', 33.5, -4.99),
    quote('sh601318', '中国平安', 0, -100),  // untraded: price 0 (an older core reported −100 %)
    { ...quote('sh600030', '中信证券', 22.7, 6), change_pct: null },
    quote('sz300059', '东方财富', 15.62, 10),
  ]);
  await checkAlarms(collect);
  assert.deepEqual(alerts.map((a) => a.message), [
    '贵州茅台 涨 +5.00%（现价 1772.40）',
    '五粮液 跌 -5.00%（现价 135.19）',
    '东方财富 涨 +10.00%（现价 15.62）',
  ]);
  assert.deepEqual(quoteCalls().map((c) => c.args), [{ source: 'sina', codes: state.watchlist }]);
});

test('a stock held at +6 % alerts at most once in any 5 minutes', async () => {
  state.watchlist = ['sh600900'];
  core.answers.set('fetch_quotes', [quote('sh600900', '长江电力', 29.57, 6)]);
  for (let minute = 0; minute <= 20; minute++) {
    await checkAlarms(collect);
    mock.timers.tick(MINUTE);
  }
  assert.deepEqual(alerts.map((a) => (a.at - MONDAY) / MINUTE), [0, 5, 10, 15, 20]);

  // Just short of the cooldown, nothing; at the cooldown, again.
  mock.timers.tick(5 * MINUTE - 1 - MINUTE);
  await checkAlarms(collect);
  assert.equal(alerts.length, 5);
  mock.timers.tick(1);
  await checkAlarms(collect);
  assert.equal(alerts.length, 6);
});

test('two overlapping checks alert once', async () => {
  state.watchlist = ['sh601899'];
  core.answers.set('fetch_quotes', [quote('sh601899', '紫金矿业', 18.48, 10)]);
  await Promise.all([checkAlarms(collect), checkAlarms(collect)]);
  assert.equal(alerts.length, 1);
});

test('the threshold setting decides, 0.2 acting as 0.5', async () => {
  state.watchlist = ['sz002415', 'sh600276'];
  core.answers.set('fetch_quotes', [quote('sz002415', '海康威视', 31.66, 0.5), quote('sh600276', '恒瑞医药', 46.4, 0.45)]);
  state.settings.alarmPct = 0.2;
  await checkAlarms(collect);
  assert.deepEqual(alerts.map((a) => a.message), ['海康威视 涨 +0.50%（现价 31.66）']);
});

test('no quote request when alarms are off, on a closed day or with an empty watchlist', async () => {
  core.answers.set('fetch_quotes', [quote('sh601857', '中国石油', 9.5, 9)]);
  const cases = [
    ['alarms off', () => { state.settings.alarm = false; }],
    ['no settings', () => { state.settings = undefined; }],
    ['Saturday', () => mock.timers.setTime(SATURDAY)],
    ['Spring Festival Monday', () => mock.timers.setTime(HOLIDAY)],
    ['empty watchlist', () => { state.watchlist = []; }],
    ['damaged watchlist', () => { state.watchlist = 'sh601857'; }],
  ];
  for (const [why, arrange] of cases) {
    state.settings = { ...DEFAULT_SETTINGS, alarm: true };
    state.watchlist = ['sh601857'];
    mock.timers.setTime(MONDAY);
    arrange();
    await checkAlarms(collect);
    assert.equal(quoteCalls().length, 0, why);
  }
  assert.equal(alerts.length, 0);
});

test('a failed quote request ends the check quietly', async () => {
  state.watchlist = ['sh601138'];
  core.failing.add('fetch_quotes');
  await checkAlarms(collect);
  core.failing.delete('fetch_quotes');
  core.answers.set('fetch_quotes', []);
  await checkAlarms(collect);
  assert.equal(quoteCalls().length, 2);
  assert.equal(alerts.length, 0);
});
