import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bandHeight, bandRows, bandSummary, changeLine, needleAngle, tooltip, validScore } from '../../ui/band.js';
import { pairCode } from '../../ui/api.js';

test('fitted height: grip, padding, items, overflow line, room for a lone item, at least 110', () => {
  const cases = [[1, false, 136], [2, false, 182], [3, false, 258], [8, false, 638], [8, true, 656], [1, true, 124],
    [0, false, 110]];
  for (const [items, overflow, height] of cases) assert.equal(bandHeight(items, overflow), height, `${items} ${overflow}`);
  assert.equal(bandHeight(2, false, true), 182 + 60, 'the portfolio lines on top');
});

test('portfolio lines: the answer’s codes paired to the list, damaged holdings ignored, amounts masked on request', () => {
  const codes = ['sh600519', 'sz000001'];
  const quotes = [
    { code: '600519', name: '贵州茅台', price: 1712, prev_close: 1700, change: 12 },
    { code: 'sz000001', name: '平安银行', price: 0, prev_close: 11, change: 0 },
  ];
  const holdings = { sh600519: { shares: 100, cost: 1650 }, sz000001: { shares: 1000, cost: 10 }, sz300750: { shares: 'x' } };
  assert.deepEqual(bandSummary(quotes, codes, holdings, false), {
    value: '18.22万', day: '+1200.00元', dayPct: '+0.66%', total: '+7200.00元', dayTone: 'up', totalTone: 'up',
  });
  const masked = bandSummary(quotes, codes, holdings, true);
  assert.deepEqual([masked.value, masked.day, masked.dayPct, masked.total], ['****', '****', '+0.66%', '****']);
  assert.equal(bandSummary(quotes, codes, { sz300750: { shares: 1, cost: 1 } }, false), null, 'no holding on the list');
  assert.equal(bandSummary(quotes, codes, 'damaged', false), null);
});

test('a quote goes to the first watchlist code equal to or ending with its code', () => {
  const codes = ['sh600519', 'sz000001', 'sh000001', 'int_dji'];
  const cases = [['sh600519', 'sh600519'], ['600519', 'sh600519'], ['000001', 'sz000001'], ['sh000001', 'sh000001'],
    ['int_dji', 'int_dji'], ['DJIA', null], ['', null], [undefined, null], ['sz300750', null]];
  for (const [code, want] of cases) assert.equal(pairCode(code, codes), want, String(code));
});

test('AI score: today only, numbers only; needle clamped to ±90 degrees; tooltip shows the real score', () => {
  const day = '2026-12-15';
  assert.equal(validScore({ score: 150, day }, day), 150);
  assert.equal(validScore({ score: 80, day: '2026-12-14' }, day), null);
  assert.equal(validScore({ score: 'x', day }, day), null);
  assert.equal(validScore(undefined, day), null);
  const cases = [[150, 90, 'AI 打分 +150 · 点击返回主窗'], [-100, -90, 'AI 打分 -100 · 点击返回主窗'],
    [-250, -90, 'AI 打分 -250 · 点击返回主窗'], [0, 0, 'AI 打分 0 · 点击返回主窗'], [35, 31.5, 'AI 打分 +35 · 点击返回主窗'],
    [null, 0, '接入 AI 后显示打分 · 点击返回主窗']];
  for (const [score, angle, text] of cases) {
    assert.equal(needleAngle(score), angle, String(score));
    assert.equal(tooltip(score), text);
  }
});

test('change line: zero is a rise, a fall is green, a quote without a trade shows no percent', () => {
  const cases = [[{ price: 10, change_pct: 0 }, '+0.00%', 'up'], [{ price: 10, change_pct: 1.2345 }, '+1.23%', 'up'],
    [{ price: 10, change_pct: -0.456 }, '-0.46%', 'down'], [{ price: 0, change_pct: -100 }, '未成交', 'idle'],
    [{ price: 0, change_pct: 0 }, '未成交', 'idle']];
  for (const [quote, text, tone] of cases) assert.deepEqual(changeLine(quote), { text, tone });
});

test('rows: answer order, own AI score per code, name fallback, eight shown and the rest counted', () => {
  const day = '2026-12-15';
  const codes = ['sh600519', 'sz000001', 'sh601318'];
  const ai = { sh600519: { score: 70, day }, sz000001: { score: -40, day }, sh601318: { score: 10, day } };
  // The provider answered only two codes, in its own order, one of them bare and nameless.
  const { shown, hidden } = bandRows([{ code: '601318', name: '', price: 50, change_pct: 1 },
    { code: 'sz000001', name: '平安银行', price: 11, change_pct: -1 }, { code: 'sz300750', name: '不在自选' }], codes, ai, day);
  assert.deepEqual(shown.map((r) => [r.code, r.name, r.score]), [['sh601318', 'SH601318', 10], ['sz000001', '平安银行', -40]]);
  assert.equal(hidden, 0);

  const ten = Array.from({ length: 10 }, (_, i) => `sh60000${i}`);
  const many = bandRows(ten.map((code) => ({ code, name: code, price: 1, change_pct: 0 })), ten, {}, day);
  assert.deepEqual(many.shown.map((r) => r.code), ten.slice(0, 8));
  assert.equal(many.hidden, 2);
});
