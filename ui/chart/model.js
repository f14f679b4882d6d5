// The K-line chart's model: window, zoom, pan and layout arithmetic. Pure: the page module, the
// gestures and the pane view share it, and node tests import it without a DOM.

export const FETCH_N = 250;
export const DEFAULT_COUNT = 90;
export const MIN_COUNT = 20;
export const ZOOM_OUT = 1.25;
export const ZOOM_IN = 0.8;

// Drawing surfaces in logical pixels; the canvases' backing stores follow the device pixels.
export const CHART_W = 672;
export const CHART_H = 460;
export const CHIP_W = 672;
export const CHIP_H = 220;

const MARGIN_LEFT = 8;
const MARGIN_RIGHT = 64;
const MARGIN_TOP = 14;
const PRICE_PANE = 0.68;
const VOLUME_GAP = 24;
const VOLUME_BOTTOM = 10;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function resetView(n) {
  const count = Math.min(DEFAULT_COUNT, n);
  return { start: n - count, count };
}

// Never fewer than MIN_COUNT bars on screen, unless there are fewer bars than that at all.
export const clampCount = (count, n) => Math.min(n, Math.max(MIN_COUNT, Math.round(count)));
export const clampStart = (start, count, n) => clamp(Math.round(start), 0, Math.max(0, n - count));

// Zoom by `factor` about the fraction f (0 … 1) of the plot under the cursor: the bar under
// the cursor stays there, so zooming at the right edge keeps the newest bar in view.
export function zoomAbout(view, n, f, factor) {
  const at = clamp(Number.isFinite(f) ? f : 1, 0, 1);
  const anchor = view.start + at * view.count;
  const count = clampCount(view.count * factor, n);
  return { start: clampStart(anchor - at * count, count, n), count };
}

export function wheelFactor(deltaY) {
  if (deltaY > 0) return ZOOM_OUT;
  if (deltaY < 0) return ZOOM_IN;
  return 1;
}

// Dragging by dx screen pixels over a canvas `width` wide shifts the window by the same share
// of its bars; dragging right shows older bars.
export function panFrom(origin, dx, width, view, n) {
  if (!(width > 0)) return view;
  return { start: clampStart(origin + (-dx / width) * view.count, view.count, n), count: view.count };
}

// Pinch: the count scales with the ratio of the finger distances, anchored like the wheel.
export function pinchView(pinch, distance, n) {
  const count = clampCount(pinch.count * pinch.distance / Math.max(1, distance), n);
  return { start: clampStart(pinch.anchor - pinch.f * count, count, n), count };
}

export const reachesNewest = (view, n) => view.start + view.count >= n;

export function predictionShown(pred, key, view, n) {
  return !!pred && pred.key === key && n > 0 && reachesNewest(view, n);
}

// Price pane, volume pane and slots of one frame.
export function chartGeometry(W, H, count, withPrediction) {
  const priceBottom = PRICE_PANE * H;
  const slots = Math.max(1, count + (withPrediction ? 1 : 0));
  const plotW = W - (MARGIN_LEFT + MARGIN_RIGHT);
  const step = plotW / slots;
  return {
    W, H, left: MARGIN_LEFT, top: MARGIN_TOP, labelX: W - MARGIN_RIGHT, plotW, priceBottom,
    volTop: priceBottom + VOLUME_GAP, volBottom: H - VOLUME_BOTTOM,
    slots, step, bodyW: Math.max(1.5, 0.62 * step),
  };
}

export const slotX = (g, i) => g.left + i * g.step + g.step / 2;

// Highest high and lowest low of the visible bars, widened to a shown predicted candle.
export function priceRange(data, start, end, pred) {
  let hi = -Infinity;
  let lo = Infinity;
  for (let i = start; i < end; i++) {
    const b = data[i];
    if (b.high > hi) hi = b.high;
    if (b.low < lo) lo = b.low;
  }
  if (pred) {
    hi = Math.max(hi, pred.high);
    lo = Math.min(lo, pred.low);
  }
  const span = hi - lo || 1;
  return { hi, lo, span };
}

export const priceY = (g, range, price) => g.top + (range.hi - price) / range.span * (g.priceBottom - g.top);

export function maxVolume(data, start, end) {
  let max = 0;
  for (let i = start; i < end; i++) if (data[i].volume > max) max = data[i].volume;
  return max || 1;
}

// Moving average of the closes over the full series, computed for indices from … to − 1
// only (so a zoomed view's left edge is right); NaN where fewer than n bars lie behind.
export function windowMA(data, n, from, to) {
  const out = new Float64Array(Math.max(0, to - from)).fill(NaN);
  const first = Math.max(from, n - 1);
  if (first >= to) return out;
  let sum = 0;
  for (let j = first - n + 1; j <= first; j++) sum += Number(data[j].close);
  out[first - from] = sum / n;
  for (let i = first + 1; i < to; i++) {
    sum += Number(data[i].close) - Number(data[i - n].close);
    out[i - from] = sum / n;
  }
  return out;
}

// Chip panel: bins grow left from the price axis; y follows the result's price axis.
export function chipGeometry(W, H, chips) {
  const top = 10;
  const plotH = H - 20;
  const hi = chips.maxPrice;
  const span = chips.maxPrice - chips.minPrice || 1;
  return { W, H, top, plotH, hi, span, right: W - 64, maxLen: W - 74 };
}

export const chipY = (cg, price) => cg.top + (cg.hi - price) / cg.span * cg.plotH;
