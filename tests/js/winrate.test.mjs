// The machine's own zone must not matter: run in one far from China.
process.env.TZ = 'America/New_York';

import { fakeCore } from './fake_core.mjs';
import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { useTransport } from '../../ui/bridge.js';
import { state } from '../../ui/store.js';
import {
  addPrediction, settlePredictions, winStats, winStatSegments, predictionView, NO_RECORD_TEXT,
} from '../../ui/winrate.js';

const flush = () => new Promise((done) => setImmediate(done));
// Monday 2026-03-16, 20:00 in China: that day's session is long closed.
const EVENING = Date.parse('2026-03-16T20:00:00+08:00');

let core;
let bars;  // code → daily bars the fake core answers with; absent → failure

const bar = (date, close) => ({ date, open: close, close, high: close, low: close, volume: 1, amount: 0, turnover: 0 });

beforeEach(() => {
  core = fakeCore();
  bars = new Map();
  core.answers.set('fetch_kline', ({ code }) => {
    if (!bars.has(code)) throw 'K线获取失败';
    return bars.get(code);
  });
  useTransport(core);
  state.predictions = [];
  mock.method(console, 'warn', () => {});
  mock.timers.enable({ apis: ['Date'], now: EVENING });
});
afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
});

const predict = (over = {}) =>
  addPrediction({ code: 'sh600519', name: '贵州茅台', refDate: '2026-03-13', refClose: 100, predClose: 102, conf: '高', basis: '放量突破', ...over });

test('a new record is pending, newest first, and saved under "predictions"', async () => {
  const r = predict();
  assert.match(r.id, new RegExp(`^${EVENING}_[0-9a-z]{5}$`));
  assert.deepEqual({ ...r, id: undefined }, {
    id: undefined, code: 'sh600519', name: '贵州茅台', ts: EVENING / 1000, refDate: '2026-03-13', refClose: 100,
    predClose: 102, predDir: 'up', conf: '高', basis: '放量突破', status: 'pending', settleDate: '', settleClose: 0, actualPct: 0,
  });
  const cases = [
    [{ predClose: 98 }, 'down'], [{ predClose: 100 }, 'flat'], [{ predClose: '100.5', refClose: '100' }, 'up'],
  ];
  for (const [over, dir] of cases) assert.equal(predict(over).predDir, dir, JSON.stringify(over));
  const bare = predict({ conf: undefined, basis: undefined });
  assert.deepEqual([bare.conf, bare.basis], ['中', '']);
  assert.equal(state.predictions[0], bare);
  await flush();
  assert.deepEqual(JSON.parse(core.db.get('predictions')), JSON.parse(JSON.stringify(state.predictions)));
});

test('the 501st record pushes the oldest out', () => {
  const first = predict({ basis: 'oldest' });
  for (let i = 0; i < 499; i++) predict();
  assert.equal(state.predictions.length, 500);
  assert.equal(state.predictions.at(-1), first);
  const newest = predict({ basis: 'newest' });
  assert.equal(state.predictions.length, 500);
  assert.equal(state.predictions[0], newest);
  assert.ok(!state.predictions.includes(first));
});

test('the settling bar is the first one dated after the reference day', async () => {
  const cases = [
    // reference day, bars the provider has, settling date, evening of the run (China)
    ['Friday', '2026-03-13', ['2026-03-12', '2026-03-13', '2026-03-16'], '2026-03-16', '2026-03-16'],
    ['before a holiday', '2026-09-30', ['2026-09-29', '2026-09-30', '2026-10-08', '2026-10-09'], '2026-10-08', '2026-10-09'],
    ['no bar yet', '2026-03-16', ['2026-03-13', '2026-03-16'], '', '2026-03-16'],
  ];
  for (const [label, refDate, dates, want, day] of cases) {
    state.predictions = [];
    mock.timers.setTime(Date.parse(`${day}T20:00:00+08:00`));
    const r = predict({ refDate });
    bars.set('sh600519', dates.map((d, i) => bar(d, 100 + i)));
    assert.equal(await settlePredictions(), want !== '', label);
    assert.equal(r.settleDate, want, label);
    assert.equal(r.status, want ? 'win' : 'pending', label);
  }
  assert.deepEqual(core.calls.find((c) => c.cmd === 'fetch_kline').args, { code: 'sh600519', period: 'day', count: 120 });
});

test('win, loss and push by the direction of the settling close', async () => {
  const cases = [
    // predicted close, settling close, status, actual %
    [102, 101, 'win', 1], [102, 99, 'loss', -1], [98, 97, 'win', -3], [98, 103, 'loss', 3],
    [100, 101, 'loss', 1], [100, 99.5, 'loss', -0.5], [102, 100, 'push', 0], [100, 100, 'push', 0],
  ];
  state.predictions = [];
  const records = cases.map(([predClose], i) => predict({ code: `sz30000${i}`, predClose }));
  cases.forEach(([, close], i) => bars.set(`sz30000${i}`, [bar('2026-03-13', 100), bar('2026-03-16', close)]));
  assert.equal(await settlePredictions(), true);
  cases.forEach(([pred, close, status, pct], i) => {
    const r = records[i];
    const label = `${pred} → ${close}`;
    assert.deepEqual([r.status, r.settleDate, r.settleClose], [status, '2026-03-16', close], label);
    assert.ok(Math.abs(r.actualPct - pct) < 1e-9, label);
  });
  await flush();
  assert.deepEqual(JSON.parse(core.db.get('predictions')).map((r) => r.status), cases.map((c) => c[2]).reverse(), 'saved, newest first');
});

test('a code whose bars fail stays pending and does not stop the others; settled records never change', async () => {
  const ok = predict({ code: 'sh600000' });
  const failing = predict({ code: 'sz000001' });
  const empty = predict({ code: 'sz000002' });
  bars.set('sh600000', [bar('2026-03-16', 103)]);
  bars.set('sz000002', []);
  assert.equal(await settlePredictions(), true);
  assert.deepEqual([ok.status, failing.status, empty.status], ['win', 'pending', 'pending']);

  bars.set('sh600000', [bar('2026-03-16', 90)]);
  bars.set('sz000001', [bar('2026-03-16', 95)]);
  assert.equal(await settlePredictions(), true);
  assert.deepEqual([ok.status, ok.settleClose, failing.status], ['win', 103, 'loss']);
  const asked = core.calls.filter((c) => c.cmd === 'fetch_kline').map((c) => c.args.code);
  assert.deepEqual(asked, ['sz000002', 'sz000001', 'sh600000', 'sz000002', 'sz000001'], 'newest first, one code at a time');
});

test('overlapping runs settle a record once', async () => {
  const r = predict();
  const answers = [[bar('2026-03-16', 103)], [bar('2026-03-16', 90)]];
  core.answers.set('fetch_kline', () => answers.shift());
  const [timer, dialog] = await Promise.all([settlePredictions(), settlePredictions()]);
  assert.deepEqual([timer, dialog], [true, false]);
  assert.deepEqual([r.status, r.settleClose], ['win', 103]);
});

test('nothing pending: no request and false', async () => {
  assert.equal(await settlePredictions(), false);
  state.predictions = [{ code: 'sh600519', status: 'win' }, { code: 'sh600519', status: 'push' }];
  assert.equal(await settlePredictions(), false);
  assert.equal(core.calls.length, 0);
});

test("today's bar settles only once the China session has closed at 15:00", async () => {
  const cases = [
    // instant, settled?
    ['2026-03-16T10:30:00+08:00', false],
    ['2026-03-16T14:59:59+08:00', false],
    ['2026-03-16T15:00:00+08:00', true],   // 03:00 in New York: still before 15:00 there
    ['2026-03-17T00:30:00+08:00', true],   // 12:30 on the 16th in New York
    ['2026-03-15T23:00:00+08:00', false],  // a bar dated after China's today is not final either
  ];
  for (const [instant, settled] of cases) {
    state.predictions = [];
    const r = predict({ refDate: '2026-03-13' });
    bars.set('sh600519', [bar('2026-03-13', 100), bar('2026-03-16', 101)]);
    mock.timers.setTime(Date.parse(instant));
    assert.equal(await settlePredictions(), settled, instant);
    assert.equal(r.status, settled ? 'win' : 'pending', instant);
  }
});

test('statistics: net win rate over decided records, pushes not counted', () => {
  const make = (status, n) => Array.from({ length: n }, () => ({ status }));
  const cases = [
    [[['win', 3], ['loss', 5], ['push', 2]], { win: 3, loss: 5, push: 2, pending: 0, total: 10, decided: 8, rate: -25 },
      '净胜率 -25.0% · 3 胜 / 5 负 / 2 平', 'down'],
    [[['win', 2], ['pending', 1], ['odd', 1]], { win: 2, loss: 0, push: 0, pending: 2, total: 4, decided: 2, rate: 100 },
      '净胜率 +100.0% · 2 胜 / 0 负 · 2 待结算', 'up'],
    [[['pending', 3]], { win: 0, loss: 0, push: 0, pending: 3, total: 3, decided: 0, rate: 0 },
      '净胜率 0.0% · 0 胜 / 0 负 · 3 待结算', ''],
    [[['push', 4]], { win: 0, loss: 0, push: 4, pending: 0, total: 4, decided: 0, rate: 0 }, NO_RECORD_TEXT, undefined],
    [[], { win: 0, loss: 0, push: 0, pending: 0, total: 0, decided: 0, rate: 0 }, NO_RECORD_TEXT, undefined],
  ];
  for (const [groups, want, line, tone] of cases) {
    state.predictions = groups.flatMap(([s, n]) => make(s, n));
    const stats = winStats();
    assert.deepEqual(stats, want, line);
    const segments = winStatSegments(stats);
    assert.equal(segments.map((s) => s.text).join(''), line);
    assert.equal(segments.find((s) => s.tone !== undefined)?.tone, tone, line);
  }
  assert.equal(NO_RECORD_TEXT, '还没有预测记录。在 K 线页点「AI 预测」后会自动记录并按下一交易日收盘结算。');
});

test('a row of the prediction list', () => {
  const base = { code: 'sh600519', name: '贵州茅台', ts: Date.parse('2026-03-13T10:00:00-04:00') / 1000, refClose: 100, predClose: 102, predDir: 'up', conf: '高', basis: '' };
  const cases = [
    [{ status: 'pending' }, { title: '贵州茅台', status: ['待结算', 'muted'], dir: ['涨', 'up'], actual: ['—', '', ''] }],
    [{ status: 'win', settleDate: '2026-03-16', actualPct: 1.234 }, { status: ['✓ 符合', 'up'], actual: ['+1.23%', 'up', '（2026-03-16）'] }],
    [{ status: 'loss', predDir: 'down', settleDate: '2026-03-16', actualPct: 2 }, { status: ['✗ 相反', 'down'], dir: ['跌', 'down'], actual: ['+2.00%', 'up', '（2026-03-16）'] }],
    [{ status: 'loss', settleDate: '2026-03-16', actualPct: -0.5 }, { actual: ['-0.50%', 'down', '（2026-03-16）'] }],
    [{ status: 'push', predDir: 'flat', name: '', settleDate: '2026-03-16', actualPct: 0 }, { title: 'sh600519', status: ['平（不计）', 'muted'], dir: ['平', 'down'], actual: ['+0.00%', 'up', '（2026-03-16）'] }],
  ];
  for (const [over, want] of cases) {
    const v = predictionView({ ...base, ...over });
    const label = JSON.stringify(over);
    if (want.title) assert.equal(v.title, want.title, label);
    if (want.status) assert.deepEqual([v.status.text, v.status.tone], want.status, label);
    if (want.dir) assert.deepEqual([v.dir.text, v.dir.tone], want.dir, label);
    assert.deepEqual([v.actual.text, v.actual.tone, v.actual.note], want.actual, label);
    assert.equal(v.day, '3/13', label);
    assert.equal(v.detail, '（基准收 100 → 预测收 102）· 置信 高', label);
  }
  assert.equal(predictionView({ ...base, status: 'pending', basis: '均线多头' }).basis, '依据：均线多头');
  assert.equal(predictionView({ ...base, status: 'pending' }).basis, '');
});
