// Position figures, their texts and the row editor's input rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  readEditor, cleanHoldings, positionTexts, portfolio, portfolioTexts, amountText, priceText,
  SHARES_ERROR, COST_ERROR, PAIR_ERROR, TARGET_ERROR, ORDER_ERROR, MASK,
} from '../../ui/logic/holdings.js';

const quote = (price, prev_close, extra = {}) => ({
  code: 'sh600519', name: '贵州茅台', price, prev_close, change: price ? price - prev_close : 0, ...extra,
});

test('a holding row: value, day and total P&L with its percent; untraded and never quoted show --', () => {
  const h = { shares: 100, cost: 1650.123 };
  const cases = [
    ['rise', quote(1712, 1700), { value: '17.12万', day: '+1200.00元', total: '+6187.70元', totalPct: '+3.75%', dayTone: 'up', totalTone: 'up' }],
    ['fall', quote(1600, 1650), { value: '16.00万', day: '-5000.00元', total: '-5012.30元', totalPct: '-3.04%', dayTone: 'down', totalTone: 'down' }],
    ['flat at cost', quote(1650.123, 1650.123), { value: '16.50万', day: '+0.00元', total: '+0.00元', totalPct: '+0.00%', dayTone: 'flat', totalTone: 'flat' }],
    ['untraded', quote(0, 1700), { value: '--', day: '--', total: '--', totalPct: '--', dayTone: 'flat', totalTone: 'flat' }],
    ['never quoted', undefined, { value: '--', day: '--', total: '--', totalPct: '--', dayTone: 'flat', totalTone: 'flat' }],
  ];
  for (const [label, q, want] of cases) assert.deepEqual(positionTexts(h, q), want, label);
});

test('large positions and fund prices: 万 and 亿 units, three-decimal costs', () => {
  const cases = [
    [{ shares: 100_000_000, cost: 1 }, quote(1712.5, 1700), '1712.50亿', '+12.50亿', '+1711.50亿'],
    [{ shares: 30_000, cost: 2.345 }, quote(2.401, 2.389), '7.20万', '+360.00元', '+1680.00元'],
    [{ shares: 1, cost: 0.001 }, quote(0.002, 0.001), '0.00元', '+0.00元', '+0.00元'],
  ];
  for (const [h, q, value, day, total] of cases) {
    const t = positionTexts(h, q);
    assert.deepEqual([t.value, t.day, t.total], [value, day, total], JSON.stringify(h));
  }
});

test('amounts: the unit follows the rounded value; the sign only where asked or negative', () => {
  const cases = [
    [0, false, '0.00元'], [-0.004, true, '+0.00元'], [9999.994, false, '9999.99元'], [9999.995, false, '1.00万'],
    [-12345.678, false, '-1.23万'], [99_999_999, true, '+1.00亿'], [123_456_789_012, true, '+1234.57亿'],
    [-5, true, '-5.00元'], [NaN, false, '--'],
  ];
  for (const [v, signed, want] of cases) assert.equal(amountText(v, { signed }), want, String(v));
});

test('prices keep a needed third decimal only', () => {
  for (const [v, want] of [[1712, '1712.00'], [2.345, '2.345'], [2.34, '2.34'], [0.5, '0.50']]) {
    assert.equal(priceText(v), want);
  }
});

test('the mask hides amounts, never percents', () => {
  const t = positionTexts({ shares: 100, cost: 1650 }, quote(1712, 1700), true);
  assert.deepEqual([t.value, t.day, t.total, t.totalPct], [MASK, MASK, MASK, '+3.76%']);
  const p = portfolioTexts(portfolio(['a'], { a: { shares: 10, cost: 9 } }, new Map([['a', quote(11, 10)]])), true);
  assert.deepEqual([p.value, p.day, p.dayPct, p.total], [MASK, MASK, '+10.00%', MASK]);
});

test('the portfolio: untraded at its previous close with no change, never quoted at cost, no holding left out', () => {
  const holdings = {
    a: { shares: 100, cost: 10 },  // rises 1 from 10
    b: { shares: 200, cost: 20 },  // untraded, closed at 25 yesterday
    c: { shares: 50, cost: 4 },    // never quoted
  };
  const quotes = new Map([['a', quote(11, 10)], ['b', quote(0, 25)], ['x', quote(99, 90)]]);
  const p = portfolio(['a', 'b', 'c', 'x'], holdings, quotes);
  assert.equal(p.value, 1100 + 5000 + 200);
  assert.equal(p.day, 100);
  assert.equal(p.total, 100 + 1000 + 0);
  // The percent base is Σ previous close × shares: 1000 + 5000 + 200.
  assert.equal(p.dayPct.toFixed(4), (100 / 6200 * 100).toFixed(4));
  assert.equal(portfolio(['x'], holdings, quotes), null, 'no holding among the codes');
  assert.equal(portfolio(['a'], { z: holdings.a }, quotes), null, 'a holding off the list does not count');
});

test('the row editor: valid input, the faults it names, and clearing', () => {
  const ok = [
    [{ shares: ' 100 ', cost: '1650.5' }, { holding: { shares: 100, cost: 1650.5 }, targets: null }],
    [{ shares: '1', cost: '0.001', above: '', below: '' }, { holding: { shares: 1, cost: 0.001 }, targets: null }],
    [{ shares: '', cost: '', above: '1710', below: '' }, { holding: null, targets: { above: 1710 } }],
    [{ shares: '', cost: '', above: '1800', below: '1600.25' }, { holding: null, targets: { above: 1800, below: 1600.25 } }],
    [{ shares: '', cost: '' }, { holding: null, targets: null }],
    [{ shares: '100000000', cost: '100000' }, { holding: { shares: 100_000_000, cost: 100_000 }, targets: null }],
  ];
  for (const [fields, want] of ok) assert.deepEqual(readEditor(fields), want, JSON.stringify(fields));
  const bad = [
    [{ shares: 'abc', cost: '10' }, SHARES_ERROR, 'shares'],
    [{ shares: '0', cost: '10' }, SHARES_ERROR, 'shares'],
    [{ shares: '-5', cost: '10' }, SHARES_ERROR, 'shares'],
    [{ shares: '10.5', cost: '10' }, SHARES_ERROR, 'shares'],
    [{ shares: '1e3', cost: '10' }, SHARES_ERROR, 'shares'],
    [{ shares: '100000001', cost: '10' }, SHARES_ERROR, 'shares'],
    [{ shares: '100', cost: '0' }, COST_ERROR, 'cost'],
    [{ shares: '100', cost: '-3' }, COST_ERROR, 'cost'],
    [{ shares: '100', cost: '1.2345' }, COST_ERROR, 'cost'],
    [{ shares: '100', cost: 'Infinity' }, COST_ERROR, 'cost'],
    [{ shares: '100', cost: '100000.001' }, COST_ERROR, 'cost'],
    [{ shares: '100', cost: '' }, PAIR_ERROR, 'cost'],
    [{ shares: '', cost: '10' }, PAIR_ERROR, 'shares'],
    [{ shares: '', cost: '', above: '0' }, TARGET_ERROR, 'above'],
    [{ shares: '', cost: '', below: 'x' }, TARGET_ERROR, 'below'],
    [{ shares: '', cost: '', above: '10', below: '10' }, ORDER_ERROR, 'above'],
  ];
  for (const [fields, error, field] of bad) assert.deepEqual(readEditor(fields), { error, field }, JSON.stringify(fields));
});

test('stored holdings: damaged entries dropped, good ones kept', () => {
  const stored = {
    a: { shares: 100, cost: 9.5, updated: 5 }, b: { shares: 1.5, cost: 3 }, c: { shares: 10, cost: 0 },
    d: 'x', e: { shares: '20', cost: '2.5' },
  };
  assert.deepEqual(cleanHoldings(stored), { a: { shares: 100, cost: 9.5, updated: 5 }, e: { shares: 20, cost: 2.5, updated: 0 } });
  for (const v of [null, [], 'x', 3]) assert.deepEqual(cleanHoldings(v), {});
});
