import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  picksOf, trimHistory, streakOf, fellSixDays, marketContext, sparkPoints, backtestRows, backtest,
} from '../../ui/logic/recommend_rules.js';

const bars = (...closes) => closes.map((close, i) => ({ date: `2026-03-${String(i + 1).padStart(2, '0')}`, close }));
const pick = (code, name = code, score = 70) => ({ code, name, score, reason: '', price: 0, change_pct: 0 });
const day = (n) => `2026-02-${String(n).padStart(2, '0')}`;

test('a pick is hidden only after six daily closes each strictly lower', () => {
  const cases = [
    [[10, 9.9, 9.8, 9.7, 9.6, 9.5, 9.4], true],
    [[10, 9.9, 9.9, 9.8, 9.7, 9.6, 9.5], false],           // one flat day
    [[9.9, 9.8, 9.7, 9.6, 9.5, 9.4], false],               // six closes are too few
    [[8, 12, 10, 9.9, 9.8, 9.7, 9.6, 9.5, 9.4], true],     // only the last seven count
    [[10, 9.9, 9.8, 9.7, 9.6, 9.5, 9.4, 9.41], false],     // the last day turned up
    [[10, 9.9, 9.8, null, 9.7, 9.6, 9.5, 9.4], true],      // a close that is no number is skipped
  ];
  for (const [closes, hide] of cases) assert.equal(fellSixDays(bars(...closes)), hide, closes.join());
  assert.equal(fellSixDays(undefined), false);
});

test('streak counts consecutive recommendation days from the newest, stopping at a gap', () => {
  const history = {};
  for (let d = 1; d <= 7; d++) history[day(d)] = [pick('sh600519'), pick('sz000001')];
  history[day(3)] = [pick('sh600519')];
  assert.equal(streakOf(history, 'sh600519'), 7);
  assert.equal(streakOf(history, 'sz000001'), 4, 'missing on the 3rd: the 4th to the 7th');
  delete history[day(5)];  // a date without any list is no recommendation day
  assert.equal(streakOf(history, 'sh600519'), 6);
  history[day(8)] = [pick('sh601899')];
  assert.equal(streakOf(history, 'sh600519'), 0, 'not on the newest day');
  assert.equal(streakOf({}, 'sh600519'), 0);
});

test('history keeps the 30 newest dates, whatever the insertion order', () => {
  const history = {};
  const dates = Array.from({ length: 31 }, (_, i) => new Date(Date.UTC(2026, 0, 1 + i)).toISOString().slice(0, 10));
  for (const d of [...dates.slice(1), dates[0]]) history[d] = [pick('sh600519')];
  trimHistory(history);
  assert.deepEqual(Object.keys(history).sort(), dates.slice(1));
  const short = { [day(1)]: [], [day(2)]: [] };
  assert.deepEqual(Object.keys(trimHistory(short)).sort(), [day(1), day(2)]);
});

test('stored lists that are not lists of records read as no picks', () => {
  const history = { a: 'x', b: [pick('sh600519'), null, 3], c: null };
  assert.deepEqual(picksOf(history, 'a'), []);
  assert.deepEqual(picksOf(history, 'b').map((p) => p.code), ['sh600519']);
  assert.deepEqual(picksOf(history, 'missing'), []);
  assert.deepEqual(picksOf(null, 'b'), []);
});

test('the market line names the reading and each index move with its sign', () => {
  const reading = { score: 46.21, label: '偏多乐观', components: [
    { name: '上证指数', change_pct: 1, weight: 0.35 }, { name: '创业板指', change_pct: -0.456, weight: 0.25 },
    { name: '沪深300', change_pct: 0, weight: 0.2 }] };
  assert.equal(marketContext('2026-03-02', reading),
    '今天是 2026-03-02，A股市场情绪 偏多乐观（46.21 分），主要指数：上证指数 +1.00%，创业板指 -0.46%，沪深300 +0.00%');
  assert.equal(marketContext('2026-03-02', null), '今天是 2026-03-02');
});

test('thumbnail points fill the box inside the padding; a flat series sits on the bottom', () => {
  assert.deepEqual(sparkPoints([1, 3, 2], 108, 56, 4), [{ x: 4, y: 52 }, { x: 54, y: 4 }, { x: 104, y: 28 }]);
  assert.deepEqual(sparkPoints([5, 5], 108, 56, 4), [{ x: 4, y: 52 }, { x: 104, y: 52 }]);
  assert.deepEqual(sparkPoints([5], 108, 56, 4), []);
});

test('back-test: from the recommendation day close to the newest close, skipping what cannot be measured', () => {
  const history = {
    '2026-03-05': [pick('sh600000', '今天', 90)],
    '2026-03-03': [pick('sh600001', '有收益', 80), pick('sh600002', '亏损', -5)],
    '2026-03-02': [pick('sh600003', '周末推荐', 70), pick('sh600004', '同一天', 60),
      pick('sh600005', '零价', 50), pick('sh600006', '无K线', 40)],
  };
  const rows = backtestRows(history, '2026-03-05');
  assert.deepEqual(rows.map((r) => r.code), ['sh600001', 'sh600002', 'sh600003', 'sh600004', 'sh600005', 'sh600006']);
  const series = (...pairs) => pairs.map(([date, close]) => ({ date, close }));
  const barsByCode = new Map([
    ['sh600001', series(['2026-03-02', 9], ['2026-03-03', 10], ['2026-03-05', 11])],
    ['sh600002', series(['2026-03-03', 10], ['2026-03-04', 9.5])],
    ['sh600003', series(['2026-02-27', 7], ['2026-03-03', 8], ['2026-03-05', 10])],  // base: the next trading day
    ['sh600004', series(['2026-03-02', 5])],                                         // base is the last bar
    ['sh600005', series(['2026-03-02', 0], ['2026-03-03', 1])],
  ]);
  const result = backtest(rows, barsByCode);
  assert.deepEqual(result.rows.map((r) => [r.code, r.date, Number(r.ret.toFixed(4))]),
    [['sh600001', '2026-03-03', 10], ['sh600002', '2026-03-03', -5], ['sh600003', '2026-03-02', 25]]);
  assert.equal(result.wins, 2);
  assert.equal(result.winRate.toFixed(2), '66.67');
  assert.equal(result.average.toFixed(2), '10.00');
  assert.deepEqual(backtest([], new Map()), { rows: [], wins: 0, winRate: 0, average: 0 });
});

test('back-test rows come from the ten newest past dates only', () => {
  const history = {};
  for (let d = 1; d <= 12; d++) history[day(d)] = [pick('sh6000' + String(d).padStart(2, '0'))];
  const dates = [...new Set(backtestRows(history, day(12)).map((r) => r.date))];
  assert.deepEqual(dates, [11, 10, 9, 8, 7, 6, 5, 4, 3, 2].map(day));
});
