// The analysis page: any scored AI reading (watchlist score, recommendation pick) shown with a
// half-circle gauge, the text and a footnote. Other pages open it with
// run('showAnalysis', { title, score, text, meta, back }).
import { registerPage } from '../registry.js';
import { switchPage } from '../router.js';
import { $, el } from '../ui.js';
import { needleAngle } from '../logic/gauge.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const DEFAULT_BACK = 'watch';
const NO_TEXT = '（AI 未给出文字理由）';
const FOOTNOTE = 'AI 分析仅供参考，不构成投资建议。';
const NEEDLE_EASE = 'transform 1s cubic-bezier(.22,1,.36,1)';

let backTo = DEFAULT_BACK;

// Degrees of the needle: −90 at −100, +90 at +100. Scores outside the scale are drawn at its
// end; the text keeps the real figure.
export { needleAngle };

export function scoreLabel(score) {
  const n = Number(score);
  if (!Number.isFinite(n)) return '0';
  return n > 0 ? '+' + n : String(n);
}

function svg(tag, attrs) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
}

function gauge() {
  const root = svg('svg', { viewBox: '0 0 200 120', width: '200', height: '120', class: 'ana-gauge' });
  const defs = svg('defs', {});
  const grad = svg('linearGradient', { id: 'anaGrad', x1: '0', y1: '0', x2: '1', y2: '0' });
  for (const [offset, color] of [['0', '#14c87d'], ['.5', '#f5a623'], ['1', '#ff4d4f']]) {
    grad.append(svg('stop', { offset, 'stop-color': color }));
  }
  defs.append(grad);
  const track = svg('path', { d: 'M14 100 A86 86 0 0 1 186 100', class: 'ana-track' });
  const arc = svg('path', { d: 'M14 100 A86 86 0 0 1 186 100', class: 'ana-arc', stroke: 'url(#anaGrad)' });
  const needle = svg('g', { id: 'anaNeedle', class: 'ana-needle' });
  needle.append(svg('line', { x1: '100', y1: '100', x2: '100', y2: '26' }), svg('circle', { cx: '100', cy: '100', r: '5' }));
  root.append(defs, track, arc, needle);
  return root;
}

function build(container) {
  const card = el('section', 'card fade-in ana-card');
  const head = el('div', 'card-head');
  const back = el('button', 'back-btn', '← 返回');
  back.id = 'anaBack';
  const title = el('h2', 'ana-name', 'AI 分析');
  title.id = 'anaName';
  head.append(el('span', 'bar'), title, back);

  const dial = el('div', 'ana-dial');
  const value = el('div', 'gauge-val ana-score-up', '0');
  value.id = 'anaScore';
  dial.append(gauge(), value, el('div', 'ana-scale', 'AI 综合判断 · 看跌 ←→ 看涨（-100 ~ +100）'));

  const text = el('div', 'ana-txt selectable', NO_TEXT);
  text.id = 'anaTxt';
  const meta = el('div', 'ana-meta', FOOTNOTE);
  meta.id = 'anaMeta';
  card.append(head, dial, text, meta);
  container.replaceChildren(card);
}

export function initAnalysis() {
  $('anaBack').addEventListener('click', () => switchPage(backTo));
}

function swingNeedle(score) {
  const needle = $('anaNeedle');
  needle.style.transition = 'none';
  needle.style.transform = 'rotate(0deg)';
  needle.getBoundingClientRect();  // commit the upright start before the transition begins
  requestAnimationFrame(() => {
    needle.style.transition = NEEDLE_EASE;
    needle.style.transform = `rotate(${needleAngle(score)}deg)`;
  });
}

export function showAnalysis({ title, score, text, meta, back } = {}) {
  backTo = back || DEFAULT_BACK;
  $('anaName').textContent = String(title ?? '');
  const value = $('anaScore');
  value.textContent = scoreLabel(score);
  const rising = !(Number(score) < 0);
  value.className = 'gauge-val ' + (rising ? 'ana-score-up' : 'ana-score-down');
  $('anaTxt').textContent = text ? String(text) : NO_TEXT;
  $('anaMeta').textContent = meta ? String(meta) : '';
  switchPage('analysis');
  swingNeedle(score);
}

registerPage({
  id: 'analysis',
  init: ({ container }) => {
    build(container);
    initAnalysis();
  },
  showAnalysis,
});
