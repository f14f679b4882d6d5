import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  resetView, zoomAbout, wheelFactor, panFrom, pinchView, predictionShown, chartGeometry, slotX, priceRange,
  priceY, windowMA, ZOOM_IN, ZOOM_OUT,
} from '../../../ui/chart/model.js';

const bars = (closes) => closes.map((c, i) => ({ date: `d${i}`, open: c, close: c, high: c + 1, low: c - 1, volume: 1 }));

test('the view starts on the newest 90 bars, or all of them when fewer', () => {
  const cases = [[250, { start: 160, count: 90 }], [90, { start: 0, count: 90 }], [60, { start: 0, count: 60 }],
    [5, { start: 0, count: 5 }], [0, { start: 0, count: 0 }]];
  for (const [n, want] of cases) assert.deepEqual(resetView(n), want, `n=${n}`);
});

test('wheel zoom: 1.25 out, 0.8 in, clamped to 20 … all bars, anchored under the cursor', () => {
  const cases = [
    // view, bars, cursor fraction, factor → view
    [{ start: 160, count: 90 }, 250, 1, ZOOM_IN, { start: 178, count: 72 }],    // right edge: newest stays last
    [{ start: 160, count: 90 }, 250, 0, ZOOM_IN, { start: 160, count: 72 }],    // left edge: oldest visible stays first
    [{ start: 160, count: 90 }, 250, 0.5, ZOOM_IN, { start: 169, count: 72 }],
    [{ start: 160, count: 90 }, 250, 1, ZOOM_OUT, { start: 137, count: 113 }],
    [{ start: 0, count: 60 }, 60, 1, ZOOM_IN, { start: 12, count: 48 }],
    [{ start: 35, count: 25 }, 60, 1, ZOOM_IN, { start: 40, count: 20 }],      // 20 is the floor
    [{ start: 40, count: 20 }, 60, 0.3, ZOOM_IN, { start: 40, count: 20 }],
    [{ start: 0, count: 60 }, 60, 0.5, ZOOM_OUT, { start: 0, count: 60 }],     // never more than all bars
    [{ start: 0, count: 12 }, 12, 1, ZOOM_IN, { start: 0, count: 12 }],        // fewer than 20: all of them
    [{ start: 100, count: 100 }, 250, 2, ZOOM_IN, { start: 120, count: 80 }],  // fraction clamped to 1
    [{ start: 100, count: 100 }, 250, -1, ZOOM_OUT, { start: 100, count: 125 }],
  ];
  for (const [view, n, f, factor, want] of cases) {
    assert.deepEqual(zoomAbout(view, n, f, factor), want, `${JSON.stringify(view)} n=${n} f=${f} x${factor}`);
  }
});

test('zooming in at the right edge keeps the newest bar in view down to the floor', () => {
  let view = resetView(250);
  for (let i = 0; i < 20; i++) {
    view = zoomAbout(view, 250, 1, ZOOM_IN);
    assert.equal(view.start + view.count, 250);
  }
  assert.equal(view.count, 20);
});

test('wheel direction: down zooms out, up zooms in, sideways neither', () => {
  assert.deepEqual([wheelFactor(120), wheelFactor(-3), wheelFactor(0)], [ZOOM_OUT, ZOOM_IN, 1]);
});

test('drag pans by the dragged share of the window, clamped to the series', () => {
  const view = { start: 100, count: 50 };
  const cases = [
    [0, 100], [100, 90], [-100, 110], [1000, 0], [-1000, 200], [6, 99], [4, 100], [-6, 101],
  ];
  for (const [dx, start] of cases) {
    assert.deepEqual(panFrom(100, dx, 500, view, 250), { start, count: 50 }, `dx=${dx}`);
  }
  assert.deepEqual(panFrom(100, 50, 0, view, 250), view, 'no width, no move');
});

test('pinch scales the count by the finger distance ratio about the midpoint', () => {
  const pinch = { distance: 100, f: 0.5, anchor: 200, count: 80 };
  const cases = [[200, { start: 180, count: 40 }], [50, { start: 90, count: 160 }], [100, { start: 160, count: 80 }],
    [1000, { start: 190, count: 20 }], [0, { start: 0, count: 250 }]];
  for (const [d, want] of cases) assert.deepEqual(pinchView(pinch, d, 250), want, `distance ${d}`);
});

test('the predicted candle shows only for its own code and period and while the newest bar is in view', () => {
  const pred = { key: 'sh600000|day' };
  const cases = [
    [pred, 'sh600000|day', { start: 160, count: 90 }, true],
    [pred, 'sh600000|day', { start: 150, count: 90 }, false],
    [pred, 'sh600000|week', { start: 160, count: 90 }, false],
    [pred, 'sz000001|day', { start: 160, count: 90 }, false],
    [null, 'sh600000|day', { start: 160, count: 90 }, false],
  ];
  for (const [p, key, view, want] of cases) assert.equal(predictionShown(p, key, view, 250), want, `${key} ${view.start}`);
});

test('layout: panes, slots with an extra one for the prediction, body width floor', () => {
  const g = chartGeometry(672, 460, 90, false);
  assert.equal(g.priceBottom, 0.68 * 460);
  assert.equal(g.volTop, 0.68 * 460 + 24);
  assert.equal(g.volBottom, 450);
  assert.equal(g.step, 600 / 90);
  assert.equal(slotX(g, 0), 8 + g.step / 2);
  assert.equal(chartGeometry(672, 460, 90, true).step, 600 / 91);
  assert.equal(chartGeometry(672, 460, 1000, false).bodyW, 1.5);
  assert.equal(chartGeometry(672, 460, 20, false).bodyW, 0.62 * 30);
});

test('price range covers the visible bars and a shown prediction; a flat range has span 1', () => {
  const data = bars([10, 12, 30, 11]);
  assert.deepEqual(priceRange(data, 0, 2, null), { hi: 13, lo: 9, span: 4 });
  assert.deepEqual(priceRange(data, 0, 2, { high: 20, low: 5 }), { hi: 20, lo: 5, span: 15 });
  const flat = [{ high: 5, low: 5 }];
  assert.deepEqual(priceRange(flat, 0, 1, null), { hi: 5, lo: 5, span: 1 });
  const g = chartGeometry(672, 460, 2, false);
  const r = priceRange(data, 0, 2, null);
  assert.equal(priceY(g, r, 13), 14);
  assert.ok(Math.abs(priceY(g, r, 9) - 0.68 * 460) < 1e-9);
});

test('moving averages over the full series, for the visible window only', () => {
  const data = bars([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  const full = Array.from(windowMA(data, 5, 0, 12));
  assert.deepEqual(full.slice(0, 4).map(Number.isNaN), [true, true, true, true]);
  assert.deepEqual(full.slice(4), [3, 4, 5, 6, 7, 8, 9, 10]);
  // A zoomed view's left edge still averages the bars before it.
  assert.deepEqual(Array.from(windowMA(data, 5, 7, 10)), [6, 7, 8]);
  assert.deepEqual(Array.from(windowMA(data, 10, 2, 11)).map((v) => (Number.isNaN(v) ? null : v)),
    [null, null, null, null, null, null, null, 5.5, 6.5]);
  assert.equal(windowMA(data, 5, 3, 3).length, 0);
});
