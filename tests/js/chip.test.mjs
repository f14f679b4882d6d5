import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calcChips } from '../../ui/chip.js';

const near = (a, b, tol = 1e-9) => Math.abs(a - b) <= tol * Math.max(1, Math.abs(b));

// A year of daily bars from the primary provider: volume in lots, amount in yuan, turnover %.
function year(n = 250) {
  let s = 7;
  const rnd = () => ((s = (s * 16807) % 2147483647) / 2147483647);
  let close = 30;
  return Array.from({ length: n }, (_, i) => {
    const open = close;
    close = open * (1 + (rnd() - 0.5) * 0.06);
    const high = Math.max(open, close) * (1 + rnd() * 0.02);
    const low = Math.min(open, close) * (1 - rnd() * 0.02);
    const volume = 1e4 + rnd() * 1e5;
    return { date: `d${i}`, open, close, high, low, volume, amount: volume * 100 * (high + low) / 2, turnover: rnd() * 5 };
  });
}

test('the distribution holds together on a real-sized series', () => {
  const bars = year();
  for (const bins of [80, 7, 300]) {
    const r = calcChips(bars, bins);
    assert.equal(r.items.length, bins);
    assert.ok(near(r.items.reduce((a, it) => a + it.ratio, 0), 1), 'ratios sum to 1');
    assert.ok(near(r.items.reduce((a, it) => a + it.vol, 0), r.sumVol), 'bins sum to sumVol');
    const lows = Math.min(...bars.map((b) => b.low));
    const highs = Math.max(...bars.map((b) => b.high));
    assert.equal(r.minPrice, lows);
    assert.equal(r.maxPrice, highs);
    assert.ok(r.avgCost >= lows && r.avgCost <= highs, `avgCost ${r.avgCost}`);
    assert.equal(r.current, bars.at(-1).close);
    const atOrBelow = r.items.filter((it) => it.price <= r.current).reduce((a, it) => a + it.ratio, 0);
    assert.ok(near(r.profitRatio, atOrBelow), 'profit ratio is the share at or below the current price');
    assert.ok(r.items.every((it, i) => i === 0 || it.price > r.items[i - 1].price), 'lowest price first');
  }
});

test('profit ratio is 0 below every chip and 1 above them', () => {
  const bars = year(60);
  // A last bar without a usable range still sets the current price (close, else high).
  const cases = [
    [{ close: 1, high: 0, low: 0, volume: 0 }, 0],
    [{ close: 0, high: 0.5, low: 0, volume: 0 }, 0],
    [{ close: 1000, high: 0, low: 0, volume: 0 }, 1],
  ];
  for (const [last, want] of cases) {
    const r = calcChips([...bars, { date: 'x', ...last }]);
    assert.equal(r.profitRatio, want, JSON.stringify(last));
  }
});

test('one symmetric bar: Gaussian around the typical price, split evenly by the centre', () => {
  // Axis 10..14 in 4 bins of width 1 (centres 10.5 … 13.5); typical price (14+10+12)/3 = 12.
  const r = calcChips([{ low: 10, high: 14, close: 12, volume: 1000 }], 4);
  const sigma = 0.18 * 4;
  const w = [10.5, 11.5, 12.5, 13.5].map((c) => Math.exp(-0.5 * ((c - 12) / sigma) ** 2));
  const W = w.reduce((a, b) => a + b, 0);
  r.items.forEach((it, i) => assert.ok(near(it.vol, (1000 * w[i]) / W), `bin ${i}`));
  assert.ok(near(r.avgCost, 12));
  assert.ok(near(r.profitRatio, 0.5));
});

test('turnover decays the older chips by its share, capped at 98 %', () => {
  const cases = [
    [undefined, 1], [null, 1], [0, 1], ['', 1], ['abc', 1], [-3, 1],
    [2.34, 0.9766], ['2.34%', 0.9766], [' 5 %', 0.95], ['2.5%%', 0.975],
    [150, 0.02], ['150%', 0.02],
  ];
  for (const [turnover, keep] of cases) {
    // The second bar adds nothing (no volume) but still decays the first bar's chips.
    const bars = [{ low: 10, high: 11, close: 10.5, volume: 100, turnover: 0 }, { low: 10, high: 11, close: 10.5, volume: 0, turnover }];
    assert.ok(near(calcChips(bars).sumVol, 100 * keep), `turnover ${JSON.stringify(turnover)}`);
  }
  const noTurnover = year(30).map(({ turnover, ...b }) => b);
  const total = noTurnover.reduce((a, b) => a + b.volume, 0);
  assert.ok(near(calcChips(noTurnover).sumVol, total), 'bars without turnover keep their whole volume');
});

test('bin count: integer part, 80 for 0 or a non-number, kept within 1 … 300', () => {
  const cases = [[0, 80], [undefined, 80], ['x', 80], [NaN, 80], [500, 300], [2.7, 2], [-4, 1], ['12', 12], [1, 1]];
  for (const [bins, want] of cases) assert.equal(calcChips(year(10), bins).items.length, want, String(bins));
});

test('a VWAP inflated by volume in lots is corrected a hundredfold', () => {
  // Raw amount / volume = 1200 > 1.5 × high: the centre is 12, not the typical price 11.57.
  const bar = { low: 11, high: 12.5, close: 11.2, volume: 1e6, amount: 1.2e9 };
  const r = calcChips([bar]);
  const width = (12.5 - 11) / 80;
  const peak = r.items.reduce((a, b) => (b.vol > a.vol ? b : a));
  assert.ok(Math.abs(peak.price - 12) <= width, `peak at ${peak.price}`);
  // Without amount the typical price decides.
  const typical = calcChips([{ ...bar, amount: 0 }]).items.reduce((a, b) => (b.vol > a.vol ? b : a));
  assert.ok(Math.abs(typical.price - (12.5 + 11 + 11.2) / 3) <= width, `typical peak at ${typical.price}`);
});

test('narrow and one-price days land in the bins they touch', () => {
  const axis = { low: 10, high: 12, close: 11, volume: 0 };  // sets the axis: centres 10.5 and 11.5
  const cases = [
    ['limit-locked day', { open: 10.7, low: 10.7, high: 10.7, close: 10.7 }, [500, 0]],
    ['inside one bin, off its centre', { low: 10.6, high: 10.9, close: 10.8 }, [500, 0]],
    ['across the border, no centre inside', { low: 10.9, high: 11.1, close: 11 }, [250, 250]],
    ['high and low swapped', { low: 10.9, high: 10.6, close: 10.8 }, [500, 0]],
  ];
  for (const [label, bar, want] of cases) {
    const r = calcChips([axis, { volume: 500, ...bar }], 2);
    assert.deepEqual(r.items.map((it) => it.vol), want, label);
  }
  // Axis 10..14 in 4 bins: a day from 10.6 to 12.8 touches bins 0-2, but bin 0's centre
  // (10.5) lies below its low, so only bins 1 and 2 receive volume.
  const r = calcChips([{ low: 10, high: 14, close: 12, volume: 0 }, { low: 10.6, high: 12.8, close: 11.7, volume: 100 }], 4);
  const vols = r.items.map((it) => it.vol);
  assert.deepEqual([vols[0], vols[3]], [0, 0]);
  assert.ok(vols[1] > 0 && vols[2] > 0 && near(vols[1] + vols[2], 100));
});

test('a bin whose centre equals the current price counts as profit', () => {
  // Axis 10..12 in 2 bins: centres 10.5 and 11.5.
  const day = { low: 10, high: 12, volume: 100 };
  const share = (close) => calcChips([{ ...day, close: 11 }, { ...day, close }], 2);
  assert.equal(share(11.5).profitRatio, 1);
  const below = share(11.49);
  assert.ok(near(below.profitRatio, below.items[0].ratio));
  assert.ok(below.profitRatio > 0 && below.profitRatio < 1);
});

test('a series of one price widens the axis by 0.1 % and holds no profit', () => {
  const bars = Array.from({ length: 5 }, () => ({ open: 8, high: 8, low: 8, close: 8, volume: 10 }));
  const r = calcChips(bars);
  assert.equal(r.minPrice, 8);
  assert.ok(near(r.maxPrice, 8.008));
  assert.equal(r.items[0].vol, 50);
  assert.equal(r.items[0].ratio, 1);
  assert.ok(r.items[0].price > r.current);
  assert.equal(r.profitRatio, 0);
  assert.ok(near(r.avgCost, r.items[0].price));
});

test('no usable price axis gives null; unusable bars add nothing', () => {
  for (const input of [[], null, undefined, 'bars', [{ low: 0, high: 0, close: 5, volume: 9 }], [{ low: 'x', high: '-', volume: 1 }]]) {
    assert.equal(calcChips(input), null, JSON.stringify(input));
  }
  const r = calcChips([
    { low: 10, high: 11, close: 10.5, volume: 100 },
    { low: 0, high: 11, close: 10.5, volume: 100 },   // no low
    { low: 10, high: 11, close: 10.5, volume: -5 },   // negative volume
    { low: 10, high: 11, close: 10.5, volume: 'n/a' },
  ]);
  assert.ok(near(r.sumVol, 100));
  // Numbers given as text count like numbers.
  const asText = calcChips([{ low: '10', high: '11', close: '10.5', volume: '100', turnover: '1.5' }]);
  assert.ok(near(asText.sumVol, 100));
  assert.equal(asText.current, 10.5);
});
