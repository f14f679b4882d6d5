// K-line page: one security's candles with moving averages and volume, the indicator strip
// and chip distribution (daily bars), zoom and pan, the stock detail panel and the AI
// next-day prediction. Bars come only from the K-line cache: inside the program a failure
// with nothing cached shows a failure line, never invented prices.
import { registerPage } from '../registry.js';
import { switchPage } from '../router.js';
import { flashHint, el, errorText } from '../ui.js';
import { inShell, isMobile } from '../bridge.js';
import { storeGet, storeSet, today, aiReady } from '../store.js';
import {
  fetchQuotes, fetchFundFlow, fetchFlowHistory, fetchStockBoards, fetchDividends, fetchShareInfo,
  fetchFinancials, fetchMargin, fetchLhbDetail, predictKline,
} from '../api.js';
import { getKline } from '../klinecache.js';
import { indicatorSummary } from '../mytt.js';
import { calcChips } from '../chip.js';
import { addPrediction } from '../winrate.js';
import * as V from '../chart/model.js';
import * as D from '../logic/kline_detail.js';
import { chartPane, chipPane, FALLBACK_COLORS, MA5_COLOR, MA10_COLOR } from '../chart/view.js';
import { canvasSurface, remeasure, prepare, deviceSize, drawList } from '../chart/renderer.js';
import { wireGestures } from '../chart/gestures.js';

const CHIP_BINS = 80;
const FLOW_IN = '#ff4d4f';
const FLOW_OUT = '#14c87d';
const AI_TITLE = '把全部已知真实数据喂给 AI，推演下一交易日 K 线（仅供参考，非投资建议）';
const DISCLAIMER = '⚠️ AI 预测为模型基于历史数据的推演，极可能出错，仅供参考，绝不构成投资建议。';

const cur = { code: '', name: '', period: 'day' };
let detailSeq = 0;
let extras = null;
const nodes = {};  // the page's elements, looked up once when it is built

// The chart's whole state: the model (bars, window, prediction), the load in flight and the
// drawing surfaces. Gestures in progress are the gesture module's own.
const chart = {
  data: [],
  dataKey: '',  // code|period the bars in `data` belong to
  view: { start: 0, count: V.DEFAULT_COUNT },
  derived: { chips: null, summary: null },  // of the current `data`, computed once per load
  predicted: null,  // { open, high, low, close, confidence, basis, key: code|period }
  busy: false,
  loadSeq: 0,
  surfaces: null,  // { chart, chips }, once the page is built
  // The chip panel changes only with the bars or the canvas size, never with the chart's window.
  chipsStale: false,
  frameRequested: false,
  colorCache: { theme: null, colors: null },
};

const predKey = () => cur.code + '|' + cur.period;
const toneClass = (tone) => (tone === 'up' ? 'up-c' : tone === 'down' ? 'down-c' : '');

// Read-only snapshot for callers outside the page (tests, benchmark).
export const chartState = () => ({
  start: chart.view.start, count: chart.view.count, bars: chart.data.length, period: cur.period, code: cur.code,
  predictionShown: V.predictionShown(chart.predicted, predKey(), chart.view, chart.data.length), busy: chart.busy,
});

// ---------- markup ----------

const MARKUP = `
<section class="card kl-card">
  <div class="card-head"><span class="bar"></span><h2 id="klineName">K线</h2>
    <button id="klineBack" class="back-btn">← 返回</button></div>
  <div class="kp-row">
    <button class="kp-btn active" data-p="day">日K</button>
    <button class="kp-btn" data-p="week">周K</button>
    <button class="kp-btn" data-p="month">月K</button>
    <button id="klineAi" class="kl-ai">AI 预测</button>
  </div>
  <canvas id="klineCanvas" class="kl-canvas" width="672" height="460"></canvas>
  <div id="klineInfo" class="kl-info"></div>
  <div id="klineIndi" class="kl-indi"></div>
  <div id="klineMeta" class="kl-meta"></div>
</section>
<section id="klinePredict" class="kl-predict" hidden></section>
<section id="stockDetail" class="card sd"></section>
<section id="chipPanel" class="card chip-panel" hidden>
  <div class="card-head"><span class="bar"></span><h2>筹码分布</h2><span id="chipStat" class="meta"></span></div>
  <canvas id="chipCanvas" class="kl-canvas" width="672" height="220"></canvas>
  <p class="chip-note"><span id="chipNoteHead"></span><span class="up-c">红＝获利盘</span> / <span class="down-c">绿＝套牢盘</span>；实线＝现价，虚线＝平均成本。近似算法，仅供参考。</p>
</section>`;

const chipNote = (n) => `基于近 ${n} 日日K + 换手率衰减的近似筹码分布：横条＝该价位筹码量，`;

// ---------- canvases ----------

function markResized() {
  for (const surface of Object.values(chart.surfaces)) remeasure(surface);
  chart.chipsStale = true;
  requestDraw();
}

// The theme's colours change only with the body's classes (day, glass); reading them again
// for every frame would force a style recalculation in the middle of each gesture.
function readColors() {
  const theme = document.body.className;
  if (chart.colorCache.theme === theme) return chart.colorCache.colors;
  const cs = getComputedStyle(document.body);
  const pick = (name, fallback) => cs.getPropertyValue(name).trim() || fallback;
  const colors = {
    up: pick('--up', FALLBACK_COLORS.up), down: pick('--down', FALLBACK_COLORS.down),
    grid: pick('--line-soft', FALLBACK_COLORS.grid), axis: pick('--txt-3', FALLBACK_COLORS.axis),
    hollow: pick('--surface', FALLBACK_COLORS.hollow),
  };
  chart.colorCache = { theme, colors };
  return colors;
}

// The whole chart from the bars and the current window.
export function draw() {
  const surface = prepare(chart.surfaces.chart);
  if (!surface) return;
  const { data, view, predicted } = chart;
  const pred = V.predictionShown(predicted, predKey(), view, data.length) ? predicted : null;
  drawList(surface.ctx, chartPane({ W: V.CHART_W, H: V.CHART_H, ...deviceSize(surface), data, view, pred, colors: readColors() }));
}

// Gestures change the window as often as events come; the canvas is drawn once per frame.
function requestDraw() {
  if (chart.frameRequested) return;
  chart.frameRequested = true;
  requestAnimationFrame(() => {
    chart.frameRequested = false;
    draw();
    if (chart.chipsStale && !nodes.chipPanel.hidden) drawChipPanel();
  });
}

function drawChipPanel() {
  const surface = prepare(chart.surfaces.chips);
  chart.chipsStale = !surface;
  const chips = chart.derived.chips;
  if (surface && chips) {
    drawList(surface.ctx, chipPane({ W: V.CHIP_W, H: V.CHIP_H, ...deviceSize(surface), chips, colors: readColors() }));
  }
}

function setView(next) {
  if (next.start === chart.view.start && next.count === chart.view.count) return;
  chart.view = next;
  requestDraw();
}

// ---------- read-outs ----------

function renderInfo() {
  if (!chart.data.length) {
    nodes.info.replaceChildren();
    return;
  }
  const parts = D.infoItems(chart.data[chart.data.length - 1]).map(({ label, value, tone }) => {
    const item = el('span', 'ki-item', label ? label + ' ' : '');
    item.append(el('b', toneClass(tone), value));
    return item;
  });
  const legend = (text, color) => {
    const item = el('span', 'ki-legend', text);
    item.style.color = color;
    return item;
  };
  nodes.info.replaceChildren(...parts, legend('— MA5', MA5_COLOR), legend('— MA10', MA10_COLOR));
}

function renderStrip() {
  const groups = cur.period === 'day' ? D.stripGroups(chart.derived.summary) : [];
  nodes.indi.replaceChildren(...groups.map((g) => {
    const group = el('span', 'ki-group');
    if (g.title) group.append(el('span', 'ki-title', g.title));
    if (g.cross) group.append(el('span', 'ki-badge ' + toneClass(g.cross.tone), g.cross.text));
    for (const v of g.values) {
      const item = el('span', 'ki-val', v.label + ' ');
      item.append(el('b', null, v.value));
      group.append(item);
    }
    return group;
  }));
}

function renderChipPanel() {
  const chips = chart.derived.chips;
  const show = cur.period === 'day' && !!chips && chips.sumVol > 0;
  nodes.chipPanel.hidden = !show;
  if (!show) return;
  nodes.chipNoteHead.textContent = chipNote(chart.data.length);
  nodes.chipStat.replaceChildren(...D.chipStatParts(chips).map((s) => el('span', toneClass(s.tone), s.text)));
  drawChipPanel();
}

function setMeta(text) {
  nodes.meta.replaceChildren(el('span', null, text));
}

// ---------- loading the bars ----------

function dropPrediction() {
  chart.predicted = null;
  nodes.predict.hidden = true;
  nodes.predict.replaceChildren();
}

function showFailure() {
  chart.data = [];
  chart.dataKey = '';
  chart.view = V.resetView(0);
  chart.derived = { chips: null, summary: null };
  draw();
  renderInfo();
  renderStrip();
  nodes.chipPanel.hidden = true;
  const retry = el('button', 'kl-retry', '↻ 重试');
  retry.addEventListener('click', () => {
    retry.disabled = true;
    load();
    loadDetail(cur.code);
  });
  nodes.meta.replaceChildren(el('span', null, D.failureText(cur.code)), retry);
}

async function fetchBars(code, period) {
  try {
    return await getKline(code, period, V.FETCH_N);
  } catch (e) {
    console.warn('K线加载失败:', e);
    return null;
  }
}

export async function load() {
  const seq = ++chart.loadSeq;
  const { code, period } = cur;
  dropPrediction();
  setMeta('加载中…');
  const got = await fetchBars(code, period);
  if (seq !== chart.loadSeq) return;
  const real = got && Array.isArray(got.candles) && got.candles.length > 0;
  // A plain browser preview has no core to ask: it gets generated bars, labelled as such.
  const preview = !real && !inShell;
  if (!real && !preview) {
    showFailure();
    return;
  }
  chart.data = real ? got.candles : D.previewBars(code);
  chart.dataKey = code + '|' + period;
  chart.view = V.resetView(chart.data.length);
  chart.derived = period === 'day'
    ? { chips: calcChips(chart.data, CHIP_BINS), summary: indicatorSummary(chart.data) }
    : { chips: null, summary: null };
  setMeta(D.statusText(code, chart.data.length, { mobile: isMobile, preview, stale: real && got.stale, ts: got?.ts }));
  redraw();
}

// Everything drawn from the bars: the chart, its read-outs and the chip panel.
export function redraw() {
  draw();
  renderInfo();
  renderChipPanel();
  renderStrip();
}

// ---------- the stock detail panel ----------

const line = (segments) => {
  const row = el('div', 'sd-line');
  row.append(...segments.map((s) => (s.tone ? el('span', toneClass(s.tone), s.text) : s.text)));
  return row;
};

function boardChips(boards) {
  const box = el('div', 'sd-chips');
  box.append(...boards.map((b) => el('span', 'sd-chip' + (b.kind === '行业' ? ' industry' : ''), b.name)));
  return box;
}

function quoteGrid(quote, flow, share) {
  const grid = el('div', 'sd-grid');
  grid.append(...D.quoteCells(quote, flow, share).map((c) => {
    const cell = el('div', 'sd-cell');
    cell.append(el('span', 'sd-l', c.label), el('b', 'sd-v ' + toneClass(c.tone), c.value));
    return cell;
  }));
  return grid;
}

function flowBars(rows) {
  const box = el('div', 'sd-flow');
  box.append(el('div', 'sd-title', '资金流向（今日 · 红净流入 / 绿净流出）'));
  const bars = [];
  for (const r of rows) {
    const row = el('div', 'sf-row');
    const track = el('div', 'sf-track');
    const bar = el('i', 'sf-bar');
    track.append(bar);
    row.append(el('span', 'sf-l', r.label), track, el('span', 'sf-v ' + toneClass(r.tone), r.text));
    box.append(row);
    bars.push([bar, r]);
  }
  return { box, bars };
}

// Bar geometry goes through the style properties once the rows are in the document.
function placeFlowBars(bars) {
  for (const [bar, r] of bars) {
    bar.style.width = r.width + '%';
    bar.style.left = r.inflow ? '50%' : (50 - r.width) + '%';
    bar.style.background = r.inflow ? FLOW_IN : FLOW_OUT;
    bar.style.borderRadius = '3px';
  }
}

function historyRow(cells) {
  const box = el('div', 'sd-hist');
  box.append(el('div', 'sd-title', '近5日主力净流入（日）'));
  const row = el('div', 'sh-row');
  row.append(...cells.map((c) => {
    const cell = el('div', 'sh-cell');
    cell.append(el('span', 'sh-d', c.day), el('b', toneClass(c.tone), c.text));
    return cell;
  }));
  box.append(row);
  return box;
}

function renderDetail(quote, flow) {
  const parts = [];
  if (extras.boards?.length) parts.push(boardChips(extras.boards));
  if (quote) parts.push(quoteGrid(quote, flow, extras.share));
  for (const segments of [D.finLine(extras.fin), D.marginLine(extras.margin), D.billboardLine(extras.lhb),
    D.dividendLine(extras.divi)]) {
    if (segments) parts.push(line(segments));
  }
  const rows = D.flowRows(flow);
  const flowPart = rows ? flowBars(rows) : null;
  if (flowPart) parts.push(flowPart.box);
  const hist = D.historyCells(extras.flows);
  if (hist) parts.push(historyRow(hist));
  nodes.detail.replaceChildren(...parts);
  if (flowPart) placeFlowBars(flowPart.bars);
}

export async function loadDetail(code) {
  const seq = ++detailSeq;
  nodes.detail.replaceChildren();
  const io = { get: storeGet, set: storeSet, today: today() };
  const daily = (name, fetch) => D.dailyCached(D.DAILY_ITEMS[name], code, fetch, io);
  const [quotes, flow, flows, boards, divi, share, fin, margin, lhb] = await Promise.all([
    fetchQuotes([code]), fetchFundFlow(code), fetchFlowHistory(code, 5),
    daily('boards', fetchStockBoards), daily('divi', fetchDividends), daily('share', fetchShareInfo),
    daily('fin', fetchFinancials), daily('margin', fetchMargin), daily('lhb', fetchLhbDetail),
  ]);
  if (seq !== detailSeq || code !== cur.code) return;
  extras = { code, boards, flows, divi, share, fin, margin, lhb: D.recentBillboard(lhb) };
  const quote = quotes ? quotes.find((q) => q.code === code) ?? null : null;
  renderDetail(quote, flow);
}

// ---------- the AI prediction ----------

function fillPredictBox(pred, lastClose) {
  const parts = D.predictionBoxParts(pred, lastClose);
  const head = el('div', 'kp-line');
  head.append(el('span', 'kp-tag', '● AI 推演（下一交易日）'));
  for (const p of parts.prices) {
    const item = el('span', 'kp-price', p.label + ' ');
    item.append(el('b', toneClass(p.tone), p.value));
    head.append(item);
  }
  head.append(el('span', toneClass(parts.change.tone), parts.change.text));
  const conf = el('div', 'kp-conf');
  conf.append(...parts.confidence.map((s) => (s.tone ? el('b', toneClass(s.tone), s.text) : s.text)));
  nodes.predict.replaceChildren(el('div', 'kp-warn', DISCLAIMER), head, conf);
  nodes.predict.hidden = false;
}

function refusal() {
  if (!aiReady()) return '先在设置页接入 AI API Key';
  // While another security's bars are still on screen, its figures must not go out as this one's.
  if (!chart.data.length || chart.dataKey !== predKey()) return 'K线未就绪';
  if (chart.busy) return 'AI 正在推演，稍候';
  if (cur.period !== 'day') return '预测仅支持日K口径';
  return null;
}

export async function aiPredict() {
  const refused = refusal();
  if (refused) {
    flashHint(refused);
    return;
  }
  const { code, name } = cur;
  const key = predKey();
  const seq = chart.loadSeq;
  const last = chart.data[chart.data.length - 1];
  const context = D.buildContext({ name, code, data: chart.data, chips: chart.derived.chips, summary: chart.derived.summary, extras });
  chart.busy = true;
  nodes.ai.classList.add('busy');
  flashHint('AI 推演下一交易日…（仅供参考，非投资建议）');
  // An answer is for the bars it was asked about: any switch or reload meanwhile drops it.
  const stillShown = () => seq === chart.loadSeq && key === predKey();
  try {
    const ans = await predictKline(name, code, context);
    if (!stillShown()) return;
    if (!D.validPrediction(ans)) {
      flashHint('AI 未返回有效预测');
      return;
    }
    const confidence = typeof ans.confidence === 'string' && ans.confidence ? ans.confidence : '中';
    const basis = typeof ans.basis === 'string' ? ans.basis : '';
    chart.predicted = { open: ans.open, high: ans.high, low: ans.low, close: ans.close, confidence, basis, key };
    chart.view = { start: Math.max(0, chart.data.length - chart.view.count), count: chart.view.count };
    draw();
    fillPredictBox(chart.predicted, last.close);
    addPrediction({ code, name, refDate: last.date, refClose: last.close, predClose: ans.close, conf: confidence, basis });
  } catch (e) {
    if (!stillShown()) return;
    dropPrediction();
    draw();
    flashHint('AI 预测失败：' + errorText(e));
  } finally {
    chart.busy = false;
    nodes.ai.classList.remove('busy');
  }
}

// ---------- page ----------

function choosePeriod(button) {
  for (const b of nodes.periods) b.classList.toggle('active', b === button);
  cur.period = button.dataset.p;
  dropPrediction();
  if (cur.code) load();
}

export function initKline({ container }) {
  container.innerHTML = MARKUP;
  const byId = (id) => container.querySelector('#' + id);
  Object.assign(nodes, {
    name: byId('klineName'), canvas: byId('klineCanvas'), info: byId('klineInfo'), indi: byId('klineIndi'),
    meta: byId('klineMeta'), predict: byId('klinePredict'), detail: byId('stockDetail'), ai: byId('klineAi'),
    chipPanel: byId('chipPanel'), chipStat: byId('chipStat'), chipCanvas: byId('chipCanvas'),
    chipNoteHead: byId('chipNoteHead'), periods: [...container.querySelectorAll('.kp-btn')],
  });
  nodes.chipNoteHead.textContent = chipNote('N');
  nodes.ai.title = AI_TITLE;
  byId('klineBack').addEventListener('click', () => switchPage('watch'));
  nodes.ai.addEventListener('click', aiPredict);
  for (const b of nodes.periods) b.addEventListener('click', () => choosePeriod(b));
  chart.surfaces = {
    chart: canvasSurface(nodes.canvas, V.CHART_W, V.CHART_H), chips: canvasSurface(nodes.chipCanvas, V.CHIP_W, V.CHIP_H),
  };
  wireGestures(nodes.canvas, { bars: () => chart.data.length, view: () => chart.view, setView });
  // Size changes (the page shown again, the window resized or rescaled) re-measure the canvases.
  new ResizeObserver(markResized).observe(nodes.canvas);
  window.addEventListener('resize', markResized);
}

export function showKline(code, name) {
  cur.code = String(code ?? '');
  cur.name = name ? String(name) : cur.code.toUpperCase();
  dropPrediction();
  nodes.name.textContent = cur.name + ' · K线';
  switchPage('kline');
  // Started without waiting; the promise is there for callers that want to know when both end.
  return Promise.all([load(), loadDetail(cur.code)]);
}

registerPage({ id: 'kline', init: initKline, showKline });
