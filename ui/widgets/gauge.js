// The small AI-score gauge of the watchlist rows and the band: a half-circle arc coloured
// green → amber → red and a needle that points left at −100, up at 0 and right at +100.
// Nothing here runs at load time; the builders take the document they draw into.
const SVG_NS = 'http://www.w3.org/2000/svg';

export const GAUGE_VIEWBOX = '0 0 48 30';
export const GAUGE_ARC = 'M7 26 A17 17 0 0 1 41 26';
export const GAUGE_TRACK = '#1f2430';
export const GAUGE_STOPS = [['0%', '#14c87d'], ['50%', '#f5a623'], ['100%', '#ff4d4f']];
const ARC_OPACITY = { valid: '0.95', dim: '0.3' };

export function clampScore(score) {
  const n = Number(score);
  return Number.isFinite(n) ? Math.max(-100, Math.min(100, n)) : 0;
}

export const needleAngle = (score) => clampScore(score) * 0.9;

// "+35", "-20", "0": the plus only before positive scores.
export function signedScore(score) {
  const n = Number(score) || 0;
  return (n > 0 ? '+' : '') + String(n);
}

// An AI entry counts only on the (UTC) day it was made.
export const validEntry = (entry, day) =>
  !!entry && typeof entry === 'object' && entry.day === day && Number.isFinite(entry.score);

function svgEl(doc, tag, attrs) {
  const node = doc.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
}

// The gradient, defined once per document and referenced by every gauge. A zero-size image
// rather than a hidden one: browsers drop gradients that live in an undisplayed element.
export function gaugeGradient(doc, id) {
  const holder = svgEl(doc, 'svg', { width: '0', height: '0', 'aria-hidden': 'true' });
  holder.style.position = 'absolute';
  const defs = svgEl(doc, 'defs', {});
  const grad = svgEl(doc, 'linearGradient', { id, x1: '0', y1: '0', x2: '1', y2: '0' });
  for (const [offset, color] of GAUGE_STOPS) grad.append(svgEl(doc, 'stop', { offset, 'stop-color': color }));
  defs.append(grad);
  holder.append(defs);
  return holder;
}

// One gauge: <svg class="gauge"> with parts of class g-track, g-arc, g-needle, g-hub. The
// needle is a CSS-rotated line, so a page's transition on `.g-needle` animates its swing.
export function createGauge(doc, gradientId) {
  const svg = svgEl(doc, 'svg', { viewBox: GAUGE_VIEWBOX, class: 'gauge dim' });
  const track = svgEl(doc, 'path', { d: GAUGE_ARC, class: 'g-track', fill: 'none', stroke: GAUGE_TRACK, 'stroke-width': '4', 'stroke-linecap': 'round' });
  const arc = svgEl(doc, 'path', { d: GAUGE_ARC, class: 'g-arc', fill: 'none', stroke: `url(#${gradientId})`, 'stroke-width': '4', 'stroke-linecap': 'round', opacity: ARC_OPACITY.dim });
  const needle = svgEl(doc, 'line', { x1: '24', y1: '26', x2: '24', y2: '11.5', class: 'g-needle', 'stroke-width': '2', 'stroke-linecap': 'round' });
  needle.style.transformOrigin = '24px 26px';
  needle.style.transformBox = 'view-box';
  needle.style.transform = 'rotate(0deg)';
  const hub = svgEl(doc, 'circle', { cx: '24', cy: '26', r: '2.4', class: 'g-hub' });
  svg.append(track, arc, needle, hub);
  return svg;
}

// Points the needle at `score` (clamped) and dims the gauge when the score is not valid.
export function setGauge(svg, score, valid) {
  svg.classList.toggle('dim', !valid);
  svg.querySelector('.g-arc').setAttribute('opacity', valid ? ARC_OPACITY.valid : ARC_OPACITY.dim);
  svg.querySelector('.g-needle').style.transform = `rotate(${needleAngle(valid ? score : 0)}deg)`;
}
