// Canvas renderer of the K-line chart and the chip panel. Draws in logical pixels (the
// caller sets the transform to the backing store) and touches nothing but the context it
// is given, so the benchmark can drive it on its own.
import {
  chartGeometry, slotX, priceRange, priceY, maxVolume, windowMA, chipGeometry, chipY,
} from './kline_view.js';

export const FALLBACK_COLORS = Object.freeze({
  up: '#ff4d4f', down: '#14c87d', grid: 'rgba(255,255,255,.05)', axis: '#5c6470', hollow: '#12151c',
});
export const MA5_COLOR = '#f5a623';
export const MA10_COLOR = '#4d8dff';
export const PRED_COLOR = '#9b5cff';
export const AVG_COST_COLOR = '#f5a623';
const VOL_UP = 'rgba(255,77,79,.5)';
const VOL_DOWN = 'rgba(20,200,125,.5)';
const CHIP_PROFIT = 'rgba(255,77,79,.55)';
const CHIP_TRAPPED = 'rgba(20,200,125,.5)';
const DASH = [4, 3];
const PRICE_FONT = '16px "DM Mono", monospace';
const DATE_FONT = '13px "DM Mono", monospace';
const PRED_FONT = '13px "DM Mono", monospace';
const CHIP_FONT = '15px "DM Mono", monospace';

export const isUpBar = (bar) => bar.close >= bar.open;

function gridAndLabels(ctx, g, range, colors) {
  ctx.lineWidth = 1;
  ctx.strokeStyle = colors.grid;
  ctx.beginPath();
  const rows = [];
  for (let k = 0; k <= 4; k++) {
    const price = range.hi - range.span * k / 4;
    const y = priceY(g, range, price);
    ctx.moveTo(g.left, y);
    ctx.lineTo(g.labelX, y);
    rows.push([price, y]);
  }
  ctx.stroke();
  ctx.fillStyle = colors.axis;
  ctx.font = PRICE_FONT;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  for (const [price, y] of rows) {
    const label = price.toFixed(2);
    ctx.fillText(label, labelLeft(ctx, label, g.labelX + 6, g.W), y);
  }
}

// Four-digit prices are wider than the label margin: such a label moves left to stay whole.
const labelLeft = (ctx, label, x, W) => Math.min(x, W - 2 - ctx.measureText(label).width);

// Candles in four batches (wicks and bodies per direction) so a frame sets few styles.
function candles(ctx, g, range, data, start, end, colors) {
  const half = g.bodyW / 2;
  const volH = g.volBottom - g.volTop;
  const volMax = maxVolume(data, start, end);
  const up = new Path2D();
  const downWicks = new Path2D();
  const downBodies = new Path2D();
  const upBodies = new Path2D();
  const volUp = new Path2D();
  const volDown = new Path2D();
  for (let i = start; i < end; i++) {
    const b = data[i];
    const x = slotX(g, i - start);
    const rising = isUpBar(b);
    const yo = priceY(g, range, b.open);
    const yc = priceY(g, range, b.close);
    const top = Math.min(yo, yc);
    const h = Math.max(1.5, Math.abs(yo - yc));
    const wick = rising ? up : downWicks;
    wick.moveTo(x, priceY(g, range, b.high));
    wick.lineTo(x, priceY(g, range, b.low));
    (rising ? upBodies : downBodies).rect(x - half, top, g.bodyW, h);
    const vh = (b.volume / volMax) * volH;
    (rising ? volUp : volDown).rect(x - half, g.volBottom - vh, g.bodyW, vh);
  }
  ctx.lineWidth = 1;
  ctx.strokeStyle = colors.up;
  ctx.stroke(up);
  ctx.strokeStyle = colors.down;
  ctx.stroke(downWicks);
  ctx.fillStyle = colors.down;
  ctx.fill(downBodies);
  // Rising bodies are hollow: the surface colour inside a red outline.
  ctx.fillStyle = colors.hollow;
  ctx.fill(upBodies);
  ctx.strokeStyle = colors.up;
  ctx.stroke(upBodies);
  ctx.fillStyle = VOL_UP;
  ctx.fill(volUp);
  ctx.fillStyle = VOL_DOWN;
  ctx.fill(volDown);
}

function predictedCandle(ctx, g, range, last, count, pred, colors) {
  const x = slotX(g, count);
  const y = (p) => priceY(g, range, p);
  ctx.save();
  ctx.setLineDash(DASH);
  ctx.strokeStyle = PRED_COLOR;
  ctx.lineWidth = 1.2;
  ctx.beginPath();
  ctx.moveTo(slotX(g, count - 1), y(last.close));
  ctx.lineTo(x, y(pred.close));
  ctx.moveTo(x, y(pred.high));
  ctx.lineTo(x, y(pred.low));
  ctx.stroke();
  const top = Math.min(y(pred.open), y(pred.close));
  const h = Math.max(1.5, Math.abs(y(pred.open) - y(pred.close)));
  ctx.fillStyle = colors.hollow;
  ctx.fillRect(x - g.bodyW / 2, top, g.bodyW, h);
  ctx.lineWidth = 1.4;
  ctx.strokeRect(x - g.bodyW / 2, top, g.bodyW, h);
  ctx.setLineDash([]);
  ctx.font = PRED_FONT;
  ctx.fillStyle = PRED_COLOR;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  const half = ctx.measureText('AI预测').width / 2;
  const lx = Math.min(g.left + g.plotW - half, Math.max(g.left + half, x));
  ctx.fillText('AI预测', lx, Math.max(12, y(pred.high) - 4));
  ctx.restore();
}

function movingAverage(ctx, g, range, data, start, end, n, color) {
  const ma = windowMA(data, n, start, end);
  ctx.beginPath();
  let drawing = false;
  for (let k = 0; k < ma.length; k++) {
    if (Number.isNaN(ma[k])) continue;
    const x = slotX(g, k);
    const y = priceY(g, range, ma[k]);
    if (drawing) ctx.lineTo(x, y);
    else ctx.moveTo(x, y);
    drawing = true;
  }
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.6;
  ctx.stroke();
}

function dateLabels(ctx, g, first, last, colors) {
  ctx.fillStyle = colors.axis;
  ctx.font = DATE_FONT;
  ctx.textBaseline = 'top';
  ctx.textAlign = 'left';
  ctx.fillText(String(first.date ?? ''), g.left, g.priceBottom + 4);
  ctx.textAlign = 'right';
  ctx.fillText(String(last.date ?? ''), g.labelX, g.priceBottom + 4);
}

// One full frame: `pred` is the predicted candle when it is to be shown, else null.
export function drawChart(ctx, { W, H, data, view, pred, colors }) {
  ctx.clearRect(0, 0, W, H);
  const start = Math.max(0, view.start);
  const end = Math.min(data.length, view.start + view.count);
  if (end <= start) return;
  const count = end - start;
  const g = chartGeometry(W, H, count, !!pred);
  const range = priceRange(data, start, end, pred);
  gridAndLabels(ctx, g, range, colors);
  candles(ctx, g, range, data, start, end, colors);
  if (pred) predictedCandle(ctx, g, range, data[end - 1], count, pred, colors);
  movingAverage(ctx, g, range, data, start, end, 5, MA5_COLOR);
  movingAverage(ctx, g, range, data, start, end, 10, MA10_COLOR);
  dateLabels(ctx, g, data[start], data[end - 1], colors);
}

function priceLine(ctx, cg, price, color, dashed) {
  if (!(price > 0)) return;
  const y = chipY(cg, price);
  ctx.save();
  ctx.setLineDash(dashed ? DASH : []);
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.2;
  ctx.beginPath();
  ctx.moveTo(8, y);
  ctx.lineTo(cg.right, y);
  ctx.stroke();
  ctx.restore();
  ctx.fillStyle = color;
  ctx.font = CHIP_FONT;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  const label = price.toFixed(2);
  ctx.fillText(label, labelLeft(ctx, label, cg.right + 5, cg.W), y);
}

// The chip distribution: one bar per bin, red at or below the current price, green above.
export function drawChips(ctx, { W, H, chips, colors }) {
  ctx.clearRect(0, 0, W, H);
  const cg = chipGeometry(W, H, chips);
  let largest = 0;
  for (const it of chips.items) if (it.ratio > largest) largest = it.ratio;
  if (largest > 0) {
    const barH = Math.max(1, 0.9 * cg.plotH / chips.items.length);
    const profit = new Path2D();
    const trapped = new Path2D();
    for (const it of chips.items) {
      const len = (it.ratio / largest) * cg.maxLen;
      if (!(len > 0)) continue;
      (it.price <= chips.current ? profit : trapped).rect(cg.right - len, chipY(cg, it.price) - barH / 2, len, barH);
    }
    ctx.fillStyle = CHIP_PROFIT;
    ctx.fill(profit);
    ctx.fillStyle = CHIP_TRAPPED;
    ctx.fill(trapped);
  }
  priceLine(ctx, cg, chips.current, colors.up, false);
  priceLine(ctx, cg, chips.avgCost, AVG_COST_COLOR, true);
}
