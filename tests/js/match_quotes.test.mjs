import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchQuotes } from '../../ui/api.js';

test('quotes find their requested codes, bare Eastmoney codes by suffix', () => {
  const codes = ['sh600519', 'sz000001', 'sh000001'];
  const cases = [
    [[{ code: 'sh600519' }, { code: 'sz000001' }], { sh600519: 'sh600519', sz000001: 'sz000001' }],
    [[{ code: '600519' }], { sh600519: '600519' }],
    [[{ code: '000001' }], { sz000001: '000001' }],          // the first requested code wins
    [[{ code: '' }, { code: null }, {}, null], {}],         // no code: no owner, never the first row
    [[{ code: '300750' }, { code: 'DJIA' }], {}],
    [null, {}],
  ];
  for (const [quotes, want] of cases) {
    const got = Object.fromEntries([...matchQuotes(codes, quotes)].map(([c, q]) => [c, q.code]));
    assert.deepEqual(got, want, JSON.stringify(quotes));
  }
});
