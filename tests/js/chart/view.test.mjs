import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chartPane, chipPane, candleColumns, MA5_COLOR, MA10_COLOR, PRED_COLOR, VOL_UP, VOL_DOWN, CHIP_PROFIT, CHIP_TRAPPED,
} from '../../../ui/chart/view.js';
import { chartGeometry, slotX, priceRange, priceY, CHART_W, CHART_H, CHIP_W, CHIP_H } from '../../../ui/chart/model.js';

const COLORS = { up: '#f00', down: '#0f0', grid: '#111', axis: '#222', hollow: '#333' };
// Backing stores of a 1×, 2× and 1.25× screen (the height follows the width, rounded).
const SCALES = [1, 2, 1.25].map((s) => ({ s, width: Math.round(CHART_W * s), height: Math.round(CHART_W * s * CHART_H / CHART_W) }));

// A saw of bars: rising, falling and flat in turn, so every kind is in every window.
function bars(n) {
  return Array.from({ length: n }, (_, i) => {
    const base = 20 + (i % 7) - (i % 11) / 2;
    const [open, close] = [[base, base + 1], [base + 1, base], [base, base]][i % 3];
    return { date: `d${i}`, open, close, high: Math.max(open, close) + 0.5, low: Math.min(open, close) - 0.5, volume: 100 + i };
  });
}

const pane = (data, view, { width, height }, pred = null) =>
  chartPane({ W: CHART_W, H: CHART_H, width, height, data, view, pred, colors: COLORS });
const op = (list, part) => list.ops.find((o) => o.part === part);
const isInt = (v) => Number.isInteger(v);

test('candle columns: the body is centred on the wick with its parity, one free pixel kept between slots', () => {
  const cases = [
    // slot centre, body width, wick width, slot width → wick x, body x, body width (device pixels)
    [10.5, 3.9, 1, 6.27, { wickX: 10, bodyX: 8, bodyW: 5 }],  // 4 round a 1-pixel wick grows to 5
    [10.5, 7.4, 1, 12, { wickX: 10, bodyX: 7, bodyW: 7 }],
    [10.5, 2.33, 1, 3.76, { wickX: 10, bodyX: 10, bodyW: 1 }], // growing to 3 would close the gap
    [10.2, 1.41, 1, 2.26, { wickX: 10, bodyX: 10, bodyW: 1 }], // thin bars collapse onto the wick
    [20, 24.8, 2, 40, { wickX: 19, bodyX: 7, bodyW: 26 }],    // 25 round a 2-pixel wick grows to 26
    [20, 3, 2, 4, { wickX: 19, bodyX: 19, bodyW: 2 }],
    [7.9, 0.4, 1, 1, { wickX: 7, bodyX: 7, bodyW: 1 }],
  ];
  for (const [cx, bodyW, hair, step, want] of cases) {
    const got = candleColumns(cx, bodyW, hair, step);
    assert.deepEqual(got, want, `${cx} ${bodyW} ${hair} ${step}`);
    assert.equal((got.bodyW - hair) % 2, 0);
  }
});

test('one candle and one volume bar per visible bar, in whole device pixels, each centred on its slot', () => {
  const data = bars(250);
  for (const scale of SCALES) {
    for (const view of [{ start: 0, count: 250 }, { start: 160, count: 90 }, { start: 37, count: 20 }]) {
      const list = pane(data, view, scale);
      const label = `${scale.s}× ${JSON.stringify(view)}`;
      const bodies = [...op(list, 'up-bodies').rects, ...op(list, 'down-bodies').rects].sort((a, b) => a[0] - b[0]);
      const wicks = [...op(list, 'up-wicks').rects, ...op(list, 'down-wicks').rects].sort((a, b) => a[0] - b[0]);
      const volume = [...op(list, 'up-volume').rects, ...op(list, 'down-volume').rects];
      assert.equal(bodies.length, view.count, label);
      assert.equal(wicks.length, view.count, label);
      assert.equal(volume.length, view.count, label);
      const g = chartGeometry(CHART_W, CHART_H, view.count, false);
      const hair = Math.max(1, Math.round(scale.width / CHART_W));
      bodies.forEach((b, k) => {
        assert.ok(b.every(isInt), `${label}: body ${k} snapped: ${b}`);
        assert.equal(b[0] * 2 + b[2], wicks[k][0] * 2 + hair, `${label}: body ${k} centred on its wick`);
        assert.ok(Math.abs(b[0] + b[2] / 2 - slotX(g, k) * scale.width / CHART_W) <= 1, `${label}: body ${k} in its slot`);
      });
      // Neighbours never overlap, however thin the bars get, and stay apart while they are wider than the wick.
      for (let k = 1; k < bodies.length; k++) {
        const gap = bodies[k][0] - (bodies[k - 1][0] + bodies[k - 1][2]);
        assert.ok(gap >= (bodies[k][2] > hair ? 1 : 0), `${label}: gap ${gap} before ${k}`);
      }
      // Volume bars stand on one baseline, under their candles.
      const bottoms = new Set(volume.map(([, y, , h]) => y + h));
      assert.equal(bottoms.size, 1, label);
    }
  }
});

test('colours: rising bars hollow in the up colour, falling ones filled in the down colour, volume likewise', () => {
  const cases = [
    // open, close → body part, hollow inside, volume part
    [10, 12, 'up-bodies', true, 'up-volume'],
    [12, 10, 'down-bodies', false, 'down-volume'],
  ];
  for (const [open, close, bodyPart, hollow, volumePart] of cases) {
    const data = [{ open: 11, close: 11, high: 13, low: 9, volume: 1 }, { open, close, high: 13, low: 9, volume: 2 }];
    const list = pane(data, { start: 0, count: 2 }, SCALES[1]);
    const body = op(list, bodyPart).rects.at(-1);
    assert.equal(op(list, bodyPart).fill, bodyPart === 'up-bodies' ? COLORS.up : COLORS.down);
    assert.equal(op(list, volumePart).fill, volumePart === 'up-volume' ? VOL_UP : VOL_DOWN);
    assert.equal(op(list, volumePart).rects.at(-1)[0], body[0], 'the volume bar lies under its body');
    const inner = op(list, 'hollows').rects.filter(([x]) => x > body[0] && x < body[0] + body[2]);
    assert.equal(inner.length, hollow ? 1 : 0, `${open} → ${close}`);
    if (hollow) {
      assert.equal(op(list, 'hollows').fill, COLORS.hollow);
      // The outline is one logical pixel (two device pixels here) on every side.
      assert.deepEqual(inner[0], [body[0] + 2, body[1] + 2, body[2] - 4, body[3] - 4]);
    }
  }
});

test('the flat bar: a rising body 1.5 logical pixels tall at its price, rounded to whole rows, nothing hollow', () => {
  const data = [{ open: 10, close: 12, high: 12.2, low: 9.8, volume: 1 }, { open: 11, close: 11, high: 11.4, low: 10.6, volume: 1 }];
  for (const [scale, rows] of [[SCALES[0], 2], [SCALES[1], 3], [SCALES[2], 2]]) {
    const list = pane(data, { start: 0, count: 2 }, scale);
    const flat = op(list, 'up-bodies').rects[1];
    const g = chartGeometry(CHART_W, CHART_H, 2, false);
    const y = priceY(g, priceRange(data, 0, 2, null), 11) * scale.height / CHART_H;
    assert.equal(flat[3], rows, `${scale.s}×`);
    assert.equal(flat[1], Math.round(y), `${scale.s}×`);
    assert.equal(op(list, 'hollows').rects.length, 1, 'only the tall rising bar is hollow');
  }
});

test('the prediction takes one extra slot after the newest bar, joined to its close, label kept inside', () => {
  const data = bars(90);
  const pred = { open: 21, high: 40, low: 20, close: 22 };
  const scale = SCALES[0];
  const list = pane(data, { start: 0, count: 90 }, scale, pred);
  const g = chartGeometry(CHART_W, CHART_H, 90, true);
  assert.equal(g.slots, 91);
  const range = priceRange(data, 0, 90, pred);
  assert.equal(range.hi, 40, 'the price range reaches the predicted high');
  const [connector, wick] = op(list, 'pred-lines').lines;
  assert.deepEqual(connector, [slotX(g, 89), priceY(g, range, data[89].close), slotX(g, 90), priceY(g, range, 22)]);
  assert.deepEqual(wick, [slotX(g, 90), priceY(g, range, 40), slotX(g, 90), priceY(g, range, 20)]);
  const [body] = op(list, 'pred-body').rects;
  assert.ok(Math.abs(body[0] + body[2] / 2 - slotX(g, 90)) <= 1);
  assert.deepEqual(op(list, 'pred-frame').rects, [body]);
  assert.equal(op(list, 'pred-frame').stroke, PRED_COLOR);
  const [label] = op(list, 'pred-label').items;
  assert.deepEqual([label.text, label.lo, label.hi], ['AI预测', g.left, g.left + g.plotW]);
  assert.equal(label.y, 12, 'a prediction at the top keeps its label on the canvas');
  // Without a prediction the bars fill every slot and nothing purple is listed.
  const plain = pane(data, { start: 0, count: 90 }, scale);
  assert.equal(plain.ops.filter((o) => o.part.startsWith('pred')).length, 0);
  assert.equal(op(plain, 'up-bodies').rects.length + op(plain, 'down-bodies').rects.length, 90);
});

test('moving averages start at the first bar with enough bars behind it, even left of the window', () => {
  const data = bars(40);
  const scale = SCALES[0];
  const cases = [
    // window start, count → first slot of MA5, of MA10
    [0, 30, 4, 9],
    [3, 30, 1, 6],
    [9, 30, 0, 0],
    [0, 8, 4, null],
  ];
  for (const [start, count, first5, first10] of cases) {
    const list = pane(data, { start, count }, scale);
    const g = chartGeometry(CHART_W, CHART_H, count, false);
    for (const [part, color, first] of [['ma5', MA5_COLOR, first5], ['ma10', MA10_COLOR, first10]]) {
      const o = op(list, part);
      assert.equal(o.stroke, color);
      if (first === null) {
        assert.deepEqual(o.lines, [], `${part} from ${start}`);
        continue;
      }
      assert.equal(o.lines[0][0], slotX(g, first), `${part} from ${start}`);
      assert.equal(o.lines[0].length, 2 * (count - first), `${part} from ${start}: a point per bar after that`);
    }
  }
});

test('labels: five prices right of the plot and the window\'s first and last dates under the price pane', () => {
  const data = bars(30);
  const list = pane(data, { start: 5, count: 20 }, SCALES[1]);
  const prices = op(list, 'price-labels').items.map((it) => Number(it.text));
  const range = priceRange(data, 5, 25, null);
  assert.deepEqual(prices, [0, 1, 2, 3, 4].map((k) => Number((range.hi - range.span * k / 4).toFixed(2))));
  assert.equal(op(list, 'price-labels').items[0].hi, (CHART_W - 2) * 2, 'a wide label stays whole on the canvas');
  assert.deepEqual([op(list, 'first-date').items[0].text, op(list, 'last-date').items[0].text], ['d5', 'd24']);
  assert.equal(op(list, 'grid').rects.length, 5);
});

test('nothing to draw: an empty series or a window past its end gives no ops', () => {
  for (const [data, view] of [[[], { start: 0, count: 0 }], [bars(5), { start: 5, count: 20 }]]) {
    assert.deepEqual(pane(data, view, SCALES[0]), { width: SCALES[0].width, height: SCALES[0].height, ops: [] });
  }
});

test('chip pane: bins at or below the current price are profit, above trapped; the average cost line only when known', () => {
  const chips = {
    minPrice: 10, maxPrice: 14, current: 12, avgCost: 11.5,
    items: [{ price: 10, ratio: 0.1 }, { price: 12, ratio: 0.4 }, { price: 13, ratio: 0.2 }, { price: 14, ratio: 0 }],
  };
  const list = chipPane({ W: CHIP_W, H: CHIP_H, width: CHIP_W * 2, height: CHIP_H * 2, chips, colors: COLORS });
  const profit = op(list, 'profit');
  const trapped = op(list, 'trapped');
  assert.deepEqual([profit.fill, trapped.fill], [CHIP_PROFIT, CHIP_TRAPPED]);
  assert.equal(profit.rects.length, 2);
  assert.equal(trapped.rects.length, 1, 'an empty bin draws nothing');
  // The largest bin spans the whole bar length and every bar ends at the price axis.
  const right = (CHIP_W - 64) * 2;
  assert.deepEqual(profit.rects.map(([x, , w]) => x + w), [right, right]);
  assert.equal(profit.rects[1][2], (CHIP_W - 74) * 2);
  assert.equal(op(list, 'avg-cost').dash.length, 2);
  assert.equal(op(list, 'current').dash, null);
  const unknown = chipPane({ W: CHIP_W, H: CHIP_H, width: CHIP_W, height: CHIP_H, chips: { ...chips, avgCost: 0 }, colors: COLORS });
  assert.equal(op(unknown, 'avg-cost'), undefined);
  assert.equal(op(unknown, 'current-label').items[0].text, '12.00');
});
