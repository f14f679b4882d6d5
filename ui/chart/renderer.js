// Canvas renderer of the K-line chart and the chip panel: sizes each canvas's backing store to
// its device pixels and replays the pane view's draw lists there, nothing more. It touches
// nothing but the canvas it is given, so the benchmark can drive it on its own.

// A canvas drawn as a W × H logical surface. Its backing store follows the device pixels (window
// scale and device pixel ratio) and is measured again only after `remeasure`.
export function canvasSurface(canvas, W, H) {
  return { canvas, W, H, ctx: null, dirty: true, ready: false };
}

export function remeasure(surface) {
  surface.dirty = true;
}

// The surface ready to draw on, or null while its canvas has no size (a hidden page).
export function prepare(surface) {
  if (!surface.dirty) return surface.ready ? surface : null;
  const { canvas, W, H } = surface;
  const width = canvas.getBoundingClientRect().width;
  surface.ready = width > 0;
  if (!surface.ready) return null;
  surface.dirty = false;
  surface.ctx ??= canvas.getContext('2d');
  const bw = Math.max(1, Math.round(width * (window.devicePixelRatio || 1)));
  const bh = Math.max(1, Math.round(bw * H / W));
  if (canvas.width !== bw) canvas.width = bw;
  if (canvas.height !== bh) canvas.height = bh;
  return surface;
}

// Backing-store size of a prepared surface, for the pane view.
export const deviceSize = (surface) => ({ width: surface.canvas.width, height: surface.canvas.height });

function rects(ctx, op) {
  ctx.fillStyle = op.fill;
  ctx.beginPath();
  for (const [x, y, w, h] of op.rects) ctx.rect(x, y, w, h);
  ctx.fill();
}

function strokeStyle(ctx, op) {
  ctx.strokeStyle = op.stroke;
  ctx.lineWidth = op.width;
  ctx.setLineDash(op.dash ?? []);
}

function frames(ctx, op) {
  strokeStyle(ctx, op);
  ctx.beginPath();
  for (const [x, y, w, h] of op.rects) ctx.rect(x, y, w, h);
  ctx.stroke();
}

function lines(ctx, op) {
  strokeStyle(ctx, op);
  ctx.beginPath();
  for (const pts of op.lines) {
    ctx.moveTo(pts[0], pts[1]);
    for (let k = 2; k < pts.length; k += 2) ctx.lineTo(pts[k], pts[k + 1]);
  }
  ctx.stroke();
}

// The anchor x moved sideways, once the label's width is known, so that it lies within lo … hi.
function fitted(ctx, align, { text, x, lo, hi }) {
  if (lo == null && hi == null) return x;
  const width = ctx.measureText(text).width;
  const before = align === 'center' ? width / 2 : align === 'right' ? width : 0;
  return Math.min(Math.max(x, (lo ?? -Infinity) + before), (hi ?? Infinity) - width + before);
}

function text(ctx, op) {
  ctx.fillStyle = op.fill;
  ctx.font = op.font;
  ctx.textAlign = op.align;
  ctx.textBaseline = op.baseline;
  for (const it of op.items) ctx.fillText(it.text, fitted(ctx, op.align, it), it.y);
}

const KINDS = { rects, frames, lines, text };

// One full frame from a draw list.
export function drawList(ctx, list) {
  ctx.clearRect(0, 0, list.width, list.height);
  for (const op of list.ops) KINDS[op.kind](ctx, op);
}
