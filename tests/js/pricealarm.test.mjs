// The crossing rule of price targets, over sequences of quoted prices.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCrossings, cleanTargets, targetMessage } from '../../ui/logic/pricealarm.js';

// Feeds the prices in turn; the fired sides per quote ('' for none).
function run(targets, prices) {
  const c = createCrossings();
  return prices.map((p) => c.feed('sh600519', targets, p).map((f) => f.side).join(','));
}

test('a target fires once per crossing and re-arms on the other side', () => {
  const cases = [
    ['crosses above once', { above: 1710 }, [1700, 1709.99, 1712, 1715, 1720], ['', '', 'above', '', '']],
    ['reaching it counts', { above: 1710 }, [1700, 1710], ['', 'above']],
    ['re-armed after coming back', { above: 1710 }, [1700, 1712, 1705, 1711, 1711], ['', 'above', '', 'above', '']],
    ['first quote already beyond', { above: 1710 }, [1750, 1760], ['above', '']],
    ['below', { below: 1600 }, [1650, 1599, 1580, 1620, 1590], ['', 'below', '', '', 'below']],
    ['untraded in between neither fires nor re-arms', { above: 1710 }, [1712, 0, 1715, 0, 1700, 0, 1711],
      ['above', '', '', '', '', '', 'above']],
    ['untraded first, then beyond', { below: 10 }, [0, 9], ['', 'below']],
    ['both sides', { above: 20, below: 10 }, [15, 21, 9, 9.5, 21], ['', 'above', 'below', '', 'above']],
    ['no target', {}, [1, 100000], ['', '']],
  ];
  for (const [label, targets, prices, want] of cases) assert.deepEqual(run(targets, prices), want, label);
});

test('codes and changed targets are armed on their own', () => {
  const c = createCrossings();
  assert.equal(c.feed('a', { above: 10 }, 11).length, 1);
  assert.equal(c.feed('b', { above: 10 }, 11).length, 1, 'another code');
  assert.equal(c.feed('a', { above: 10 }, 12).length, 0, 'still beyond');
  assert.equal(c.feed('a', { above: 10.5 }, 12).length, 1, 'a new target');
});

test('the message names the stock, its price and the target', () => {
  assert.equal(targetMessage('贵州茅台', 'sh600519', 1712, { side: 'above', target: 1710 }),
    '贵州茅台 SH600519 现价 1712.00 已高于 1710.00');
  assert.equal(targetMessage('华夏 ETF', 'sh510050', 2.345, { side: 'below', target: 2.35 }),
    '华夏 ETF SH510050 现价 2.345 已低于 2.35');
});

test('stored targets: bad sides dropped, a code with none left out', () => {
  assert.deepEqual(cleanTargets({ a: { above: 10, below: 'x' }, b: { above: 0 }, c: null, d: { below: '5.5' } }),
    { a: { above: 10 }, d: { below: 5.5 } });
  assert.deepEqual(cleanTargets([1]), {});
});
