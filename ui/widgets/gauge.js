// The AI-score gauge: a half-circle arc coloured green → amber → red and a needle, in two
// sizes (see GAUGE_SIZES). Nothing here runs at load time; the builders take the document
// they draw into. The arithmetic is in logic/gauge.js.
import { GAUGE_SIZES, GAUGE_STOPS, GAUGE_TRACK, needleAngle } from '../logic/gauge.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const ARC_OPACITY = { valid: '0.95', dim: '0.3' };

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
// needle (the line, or the group of line and hub where the hub turns too) is CSS-rotated, so
// a page's transition on `.g-needle` animates its swing; the page's style sheet colours the
// needle and the hub.
export function createGauge(doc, gradientId, size = 'small') {
  const g = GAUGE_SIZES[size];
  const stroke = { fill: 'none', 'stroke-width': String(g.arcWidth), 'stroke-linecap': 'round' };
  const svg = svgEl(doc, 'svg', { viewBox: g.viewBox, class: 'gauge dim' });
  const track = svgEl(doc, 'path', { d: g.arc, class: 'g-track', ...stroke, stroke: GAUGE_TRACK });
  const arc = svgEl(doc, 'path', { d: g.arc, class: 'g-arc', ...stroke, stroke: `url(#${gradientId})`, opacity: ARC_OPACITY.dim });
  const line = svgEl(doc, 'line', { x1: String(g.cx), y1: String(g.cy), x2: String(g.cx), y2: String(g.tipY),
    'stroke-width': String(g.needleWidth), 'stroke-linecap': 'round' });
  const hub = svgEl(doc, 'circle', { cx: String(g.cx), cy: String(g.cy), r: String(g.hubR), class: 'g-hub' });
  const needle = g.hubTurns ? svgEl(doc, 'g', {}) : line;
  if (g.hubTurns) needle.append(line, hub);
  needle.classList.add('g-needle');
  needle.style.transformOrigin = `${g.cx}px ${g.cy}px`;
  needle.style.transformBox = 'view-box';
  needle.style.transform = 'rotate(0deg)';
  svg.append(track, arc, ...(g.hubTurns ? [needle] : [needle, hub]));
  return svg;
}

// Points the needle at `score` (clamped) and dims the gauge when the score is not valid.
export function setGauge(svg, score, valid) {
  svg.classList.toggle('dim', !valid);
  svg.querySelector('.g-arc').setAttribute('opacity', valid ? ARC_OPACITY.valid : ARC_OPACITY.dim);
  svg.querySelector('.g-needle').style.transform = `rotate(${needleAngle(valid ? score : 0)}deg)`;
}
