// Pane view of the K-line chart and the chip panel: turns the model (bars, window, prediction,
// chips) into plain draw lists in device pixels. Pure: no canvas and no DOM, so node tests read
// the lists; the renderer only replays them.
//
// A list is { width, height, ops }; each op has a `part` name and one of four kinds:
//   rects  { fill, rects: [[x, y, w, h], …] }                 filled in one pass
//   frames { stroke, width, dash, rects: [[x, y, w, h], …] }  outlined
//   lines  { stroke, width, dash, lines: [[x0, y0, x1, y1, …], …] }  open polylines
//   text   { fill, font, align, baseline, items: [{ text, x, y, lo, hi }, …] }: the renderer
//          moves a label sideways, once it knows its width, to keep it inside lo … hi.
import {
  chartGeometry, slotX, priceRange, priceY, maxVolume, windowMA, chipGeometry, chipY,
} from './model.js';

export const FALLBACK_COLORS = Object.freeze({
  up: '#ff4d4f', down: '#14c87d', grid: 'rgba(255,255,255,.05)', axis: '#5c6470', hollow: '#12151c',
});
export const MA5_COLOR = '#f5a623';
export const MA10_COLOR = '#4d8dff';
export const PRED_COLOR = '#9b5cff';
const AVG_COST_COLOR = '#f5a623';
export const VOL_UP = 'rgba(255,77,79,.5)';
export const VOL_DOWN = 'rgba(20,200,125,.5)';
export const CHIP_PROFIT = 'rgba(255,77,79,.55)';
export const CHIP_TRAPPED = 'rgba(20,200,125,.5)';
const PRED_LABEL = 'AI预测';
const DASH = [4, 3];
const MONO = '"DM Mono", monospace';
// Logical sizes; everything below is scaled to the backing store.
const PRICE_FONT = 16;
const DATE_FONT = 13;
const PRED_FONT = 13;
const CHIP_FONT = 15;
const MIN_BODY_H = 1.5;
const MA_WIDTH = 1.6;
const PRED_LINE = 1.2;
const PRED_FRAME = 1.4;
const CHIP_LINE = 1.2;

const isUpBar = (bar) => bar.close >= bar.open;

// Logical → device pixels for a backing store `width` × `height` drawn as a W × H surface.
function scaler(W, H, width, height) {
  const sx = width / W;
  const sy = height / H;
  return {
    x: (v) => v * sx, y: (v) => v * sy,
    // A line one logical pixel wide, in whole device pixels so it covers whole columns or rows.
    hair: Math.max(1, Math.round(sx)),
    // A flat bar still shows: its body is at least this many whole rows tall.
    minBody: Math.max(1, Math.round(MIN_BODY_H * sy)),
    font: (size) => `${size * sy}px ${MONO}`,
    dash: DASH.map((d) => d * sx),
  };
}

// Device-pixel columns of one candle in a slot `step` pixels wide. The wick is `hair` whole
// pixels wide and the body is centred on it, which works only when both widths have the same
// parity (an odd body round an odd wick, an even one round an even wick): otherwise one side is
// half a pixel wider and the edges blur. So a body of the other parity grows by one pixel, or
// shrinks by one where growing would leave no free pixel between neighbours.
export function candleColumns(cx, bodyW, hair, step) {
  const wickX = Math.round(cx - hair / 2);
  let w = Math.max(hair, Math.round(bodyW));
  if ((w - hair) % 2) w += w + 2 <= Math.floor(step) ? 1 : -1;
  return { wickX, bodyX: wickX - (w - hair) / 2, bodyW: w };
}

// Whole device rows from y0 to y1 (either order), at least minH of them.
function rows(y0, y1, minH) {
  const top = Math.round(Math.min(y0, y1));
  return [top, Math.max(minH, Math.round(Math.max(y0, y1)) - top)];
}

function gridAndPriceLabels(px, g, range, colors) {
  const grid = [];
  const items = [];
  for (let k = 0; k <= 4; k++) {
    const price = range.hi - range.span * k / 4;
    const y = px.y(priceY(g, range, price));
    grid.push([px.x(g.left), Math.round(y - px.hair / 2), px.x(g.labelX) - px.x(g.left), px.hair]);
    items.push({ text: price.toFixed(2), x: px.x(g.labelX + 6), y, lo: 0, hi: px.x(g.W - 2) });
  }
  return [
    { part: 'grid', kind: 'rects', fill: colors.grid, rects: grid },
    { part: 'price-labels', kind: 'text', fill: colors.axis, font: px.font(PRICE_FONT), align: 'left', baseline: 'middle', items },
  ];
}

// Wicks and bodies per direction, then the volume bars: few ops, so a frame sets few styles.
// Rising bodies are hollow: an outline of the up colour one logical pixel thick, the surface
// colour inside.
function candles(px, g, range, data, start, end, colors) {
  const bodyW = px.x(g.bodyW);
  const step = px.x(g.step);
  const volMax = maxVolume(data, start, end);
  const volBottom = Math.round(px.y(g.volBottom));
  const volH = px.y(g.volBottom - g.volTop);
  const out = {
    upWicks: [], downWicks: [], upBodies: [], hollows: [], downBodies: [], upVolume: [], downVolume: [],
  };
  for (let i = start; i < end; i++) {
    const b = data[i];
    const rising = isUpBar(b);
    const col = candleColumns(px.x(slotX(g, i - start)), bodyW, px.hair, step);
    const [wy, wh] = rows(px.y(priceY(g, range, b.high)), px.y(priceY(g, range, b.low)), 1);
    (rising ? out.upWicks : out.downWicks).push([col.wickX, wy, px.hair, wh]);
    const [by, bh] = rows(px.y(priceY(g, range, b.open)), px.y(priceY(g, range, b.close)), px.minBody);
    (rising ? out.upBodies : out.downBodies).push([col.bodyX, by, col.bodyW, bh]);
    const inner = col.bodyW - 2 * px.hair;
    if (rising && inner > 0 && bh > 2 * px.hair) out.hollows.push([col.bodyX + px.hair, by + px.hair, inner, bh - 2 * px.hair]);
    const vTop = Math.round(volBottom - (b.volume / volMax) * volH);
    (rising ? out.upVolume : out.downVolume).push([col.bodyX, vTop, col.bodyW, volBottom - vTop]);
  }
  return [
    { part: 'up-wicks', kind: 'rects', fill: colors.up, rects: out.upWicks },
    { part: 'down-wicks', kind: 'rects', fill: colors.down, rects: out.downWicks },
    { part: 'down-bodies', kind: 'rects', fill: colors.down, rects: out.downBodies },
    { part: 'up-bodies', kind: 'rects', fill: colors.up, rects: out.upBodies },
    { part: 'hollows', kind: 'rects', fill: colors.hollow, rects: out.hollows },
    { part: 'up-volume', kind: 'rects', fill: VOL_UP, rects: out.upVolume },
    { part: 'down-volume', kind: 'rects', fill: VOL_DOWN, rects: out.downVolume },
  ];
}

// The predicted candle in the extra slot after the newest bar, dashed, joined to its close.
function predictedCandle(px, g, range, last, count, pred, colors) {
  const x = px.x(slotX(g, count));
  const y = (p) => px.y(priceY(g, range, p));
  const col = candleColumns(x, px.x(g.bodyW), px.hair, px.x(g.step));
  const [by, bh] = rows(y(pred.open), y(pred.close), px.minBody);
  const body = [col.bodyX, by, col.bodyW, bh];
  return [
    { part: 'pred-lines', kind: 'lines', stroke: PRED_COLOR, width: px.x(PRED_LINE), dash: px.dash,
      lines: [[px.x(slotX(g, count - 1)), y(last.close), x, y(pred.close)], [x, y(pred.high), x, y(pred.low)]] },
    { part: 'pred-body', kind: 'rects', fill: colors.hollow, rects: [body] },
    { part: 'pred-frame', kind: 'frames', stroke: PRED_COLOR, width: px.x(PRED_FRAME), dash: px.dash, rects: [body] },
    { part: 'pred-label', kind: 'text', fill: PRED_COLOR, font: px.font(PRED_FONT), align: 'center', baseline: 'alphabetic',
      items: [{ text: PRED_LABEL, x, y: Math.max(px.y(12), y(pred.high) - px.y(4)), lo: px.x(g.left), hi: px.x(g.left + g.plotW) }] },
  ];
}

// The average's line from the first bar with n bars behind it (a zoomed view's left edge has them).
function movingAverage(px, g, range, data, start, end, n, color) {
  const ma = windowMA(data, n, start, end);
  const points = [];
  for (let k = 0; k < ma.length; k++) {
    if (!Number.isNaN(ma[k])) points.push(px.x(slotX(g, k)), px.y(priceY(g, range, ma[k])));
  }
  return { part: `ma${n}`, kind: 'lines', stroke: color, width: px.x(MA_WIDTH), dash: null, lines: points.length ? [points] : [] };
}

function dateLabels(px, g, first, last, colors) {
  const y = px.y(g.priceBottom + 4);
  const op = (part, align, item) => ({ part, kind: 'text', fill: colors.axis, font: px.font(DATE_FONT), align, baseline: 'top', items: [item] });
  return [
    op('first-date', 'left', { text: String(first.date ?? ''), x: px.x(g.left), y }),
    op('last-date', 'right', { text: String(last.date ?? ''), x: px.x(g.labelX), y }),
  ];
}

// One frame of the chart on a W × H logical surface whose backing store is width × height;
// `pred` is the predicted candle when it is to be shown, else null. Nothing to draw: no ops.
export function chartPane({ W, H, width, height, data, view, pred, colors }) {
  const start = Math.max(0, view.start);
  const end = Math.min(data.length, view.start + view.count);
  if (end <= start) return { width, height, ops: [] };
  const px = scaler(W, H, width, height);
  const count = end - start;
  const g = chartGeometry(W, H, count, !!pred);
  const range = priceRange(data, start, end, pred);
  return {
    width, height, ops: [
      ...gridAndPriceLabels(px, g, range, colors),
      ...candles(px, g, range, data, start, end, colors),
      ...(pred ? predictedCandle(px, g, range, data[end - 1], count, pred, colors) : []),
      movingAverage(px, g, range, data, start, end, 5, MA5_COLOR),
      movingAverage(px, g, range, data, start, end, 10, MA10_COLOR),
      ...dateLabels(px, g, data[start], data[end - 1], colors),
    ],
  };
}

function priceLine(px, cg, part, price, color, dashed) {
  if (!(price > 0)) return [];
  const y = px.y(chipY(cg, price));
  return [
    { part, kind: 'lines', stroke: color, width: px.x(CHIP_LINE), dash: dashed ? px.dash : null, lines: [[px.x(8), y, px.x(cg.right), y]] },
    { part: part + '-label', kind: 'text', fill: color, font: px.font(CHIP_FONT), align: 'left', baseline: 'middle',
      items: [{ text: price.toFixed(2), x: px.x(cg.right + 5), y, lo: 0, hi: px.x(cg.W - 2) }] },
  ];
}

// The chip distribution: one bar per bin, red at or below the current price, green above; a
// solid line at the current price, a dashed one at the average cost.
export function chipPane({ W, H, width, height, chips, colors }) {
  const px = scaler(W, H, width, height);
  const cg = chipGeometry(W, H, chips);
  let largest = 0;
  for (const it of chips.items) if (it.ratio > largest) largest = it.ratio;
  const profit = [];
  const trapped = [];
  if (largest > 0) {
    const barH = Math.max(1, 0.9 * cg.plotH / chips.items.length);
    for (const it of chips.items) {
      const len = (it.ratio / largest) * cg.maxLen;
      if (!(len > 0)) continue;
      (it.price <= chips.current ? profit : trapped)
        .push([px.x(cg.right - len), px.y(chipY(cg, it.price) - barH / 2), px.x(len), px.y(barH)]);
    }
  }
  return {
    width, height, ops: [
      { part: 'profit', kind: 'rects', fill: CHIP_PROFIT, rects: profit },
      { part: 'trapped', kind: 'rects', fill: CHIP_TRAPPED, rects: trapped },
      ...priceLine(px, cg, 'current', chips.current, colors.up, false),
      ...priceLine(px, cg, 'avg-cost', chips.avgCost, AVG_COST_COLOR, true),
    ],
  };
}
