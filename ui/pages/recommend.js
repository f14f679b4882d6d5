// "今日 AI 推荐" on the market page: today's picks, generated once a day, kept per date in
// `rec_history`, with live prices, 30-day close thumbnails and a back-test of past picks.
import { registerPage, run, every } from '../registry.js';
import { inShell } from '../bridge.js';
import { state, saveRecHistory, saveWatch, today, aiReady } from '../store.js';
import { aiRecommend, fetchQuotes, matchQuotes } from '../api.js';
import { $, el, errorText, flashHint } from '../ui.js';
import { signedPct } from '../logic/ticker.js';
import { getKline, mapLimit } from '../klinecache.js';
import { getSentiment } from '../sentiment.js';
import {
  picksOf, trimHistory, streakOf, fellSixDays, marketContext, sparkPoints, backtestRows, backtest, STREAK_STAR,
} from '../logic/recommend_rules.js';

const SPARK_W = 108;
const SPARK_H = 56;
const SPARK_PAD = 4;
const SPARK_DAYS = 30;
const SPARK_LIMIT = 3;
const SPARK_RETRIES = 4;
const SPARK_FAIL_QUIET_MS = 30_000;
const SPARK_RETRY_MS = 31_000;  // just past the quiet time, so the failed picks are due again
const PERF_DAYS = 60;
const PERF_LIMIT = 4;
const PERF_SHOWN = 15;

const TEXT = {
  title: '今日 AI 推荐',
  refresh: '↻ 重新生成',
  busy: '⏳ 生成中…',
  pendingList: '⏳ AI 正在初选候选池并对每支入选股逐股做产业链深度调研，约需 3~6 分钟…',
  noAi: '接入 AI（设置页）后，每天自动生成 3 支推荐',
  waiting: '今日推荐待生成',
  allHidden: '今日候选均连续6日逐日下行，已按规则全部剔除',
  priceLoading: '现价加载中…',
  noPicks: 'AI 未返回有效推荐，请重试',
  keptOld: 'AI 推荐失败，已保留上次结果',
  preview: '浏览器预览无法调用 AI',
  needKey: '先在设置页接入 AI API Key',
  running: 'AI 正在生成中，约需 3~6 分钟（候选池初选 + 对每支入选股逐股深度调研），请稍候',
  perfBusy: '⏳ 正在用K线回算历史推荐表现…',
  perfNone: '还没有可回算的历史推荐（需要往日推荐 + 至少一个交易日）',
  disclaimer: ' · 仅供参考，不构成投资建议',
};

// Shown only in a plain browser preview, where no model can be asked.
const SAMPLE_PICKS = [
  { code: 'sh600519', name: '贵州茅台', score: 82, price: 1500.0, change_pct: 0.52 },
  { code: 'sz300750', name: '宁德时代', score: 76, price: 250.0, change_pct: -0.85 },
  { code: 'sh601899', name: '紫金矿业', score: 71, price: 18.0, change_pct: 1.24 },
].map((p) => ({ ...p, reason: '（示例）这是浏览器预览中的示例推荐，不是模型的分析，也不构成投资建议。' }));

let pending = false;
const recPrices = new Map();   // code → { price, change_pct } of the latest fill
const sparkCache = new Map();  // code → daily bars, for this run
const sparkFailAt = new Map(); // code → time of the last failed load
let sparkRetryLeft = 0;
let sparkLoading = false;
let stopSparkRetry = null;
let perfCache = null;
let perfOpen = false;
let perfBusy = false;
let handlersInstalled = false;

const history = () => {
  if (!state.recHistory || typeof state.recHistory !== 'object' || Array.isArray(state.recHistory)) state.recHistory = {};
  return state.recHistory;
};
const todaysPicks = () => (inShell ? picksOf(history(), today()) : SAMPLE_PICKS);
const hidden = (pick) => fellSixDays(sparkCache.get(pick.code));
const tone = (up) => (up ? 'up-c' : 'down-c');
// A pick's score with its sign ("+0" included) and the tone of that sign.
const scoreCell = (cls, value) => {
  const score = Number(value) || 0;
  return el('span', cls + ' ' + tone(score >= 0), (score >= 0 ? '+' : '') + score);
};

// The card's skeleton, built once inside the market page's container, whichever of the
// first draw and the init comes first.
function ensureCard() {
  const card = $('recCard');
  if (!card) return null;
  if ($('recList')) return card;
  const head = el('div', 'card-head');
  const perf = el('button', 'rec-btn', '📊 战绩');
  perf.id = 'recPerf';
  perf.title = '历史推荐表现回算';
  const refresh = el('button', 'rec-btn', TEXT.refresh);
  refresh.id = 'recRefresh';
  refresh.title = '重新生成';
  const meta = el('span', 'meta');
  meta.id = 'recMeta';
  head.append(el('span', 'bar'), el('h2', null, TEXT.title), meta, perf, refresh);
  const panel = el('div', 'rec-perf');
  panel.id = 'recPerfPanel';
  panel.hidden = true;
  const list = el('div', 'rec-list');
  list.id = 'recList';
  const note = el('div', 'rec-note');
  note.id = 'recNote';
  card.replaceChildren(head, panel, list, note);
  return card;
}

// ---------- drawing ----------

function priceLine(pick) {
  const q = recPrices.get(pick.code) ?? pick;
  const price = Number(q.price);
  if (!(price > 0)) return el('div', 'rec-price', TEXT.priceLoading);
  const change = Number(q.change_pct) || 0;
  return el('div', 'rec-price ' + tone(change >= 0), '现价 ' + price.toFixed(2) + '　' + signedPct(change));
}

function pickRow(pick, i) {
  const row = el('div', 'rec-row');
  row.dataset.i = String(i);
  const streak = streakOf(history(), pick.code);
  const name = el('b', 'rec-name', (streak >= STREAK_STAR ? '★' : '') + String(pick.name ?? ''));
  const title = el('div', 'rec-title');
  title.append(name);
  if (streak >= STREAK_STAR) title.append(el('span', 'rec-streak', '已连续 ' + streak + ' 日推荐'));
  const sub = el('div', 'rec-sub');
  sub.append(el('span', 'rec-code mono', String(pick.code ?? '').toUpperCase()), scoreCell('rec-score mono', pick.score));
  const main = el('div', 'rec-main');
  main.append(title, sub, priceLine(pick));
  const spark = el('canvas', 'rec-spark');
  spark.width = SPARK_W;
  spark.height = SPARK_H;
  spark.dataset.spark = String(i);
  spark.title = '点击看K线';
  const inList = state.watchlist.includes(pick.code);
  const add = el('button', 'rec-add' + (inList ? ' added' : ''), inList ? '✓' : '＋');
  add.title = inList ? '已在自选' : '一键加入自选';
  row.append(el('span', 'rec-rank mono', i + 1), main, spark, add);
  return row;
}

function noteContent() {
  return [
    '右侧缩略图＝', el('span', 'rec-hl', '近30日收盘价折线'),
    '（真实日K收盘价连线，点击看完整日K）。本地筛全市场候选池(涨幅/主力净流入/龙虎榜) → AI 用供应链瓶颈+多流派(价值/成长/游资/技术/宏观)+龙虎榜初选，再对每支入选股做单股产业链深度调研（与「研」同源）。连续6日收盘价逐日下行（6连阴）者已自动剔除。★=连续≥7推荐日同股。仅供参考，不构成投资建议。',
  ];
}

export function renderRecommend(skipFill) {
  if (!ensureCard()) return;
  const list = $('recList');
  const note = $('recNote');
  const recs = todaysPicks();
  $('recMeta').textContent = recs.length ? today() : '';
  if (!recs.length) {
    const text = pending ? TEXT.pendingList : !aiReady() ? TEXT.noAi : TEXT.waiting;
    list.replaceChildren(el('div', 'rec-empty', text));
    note.replaceChildren();
    return;
  }
  const rows = recs.map((p, i) => (hidden(p) ? null : pickRow(p, i))).filter(Boolean);
  if (!rows.length) {
    list.replaceChildren(el('div', 'rec-empty', TEXT.allHidden));
    note.replaceChildren();
    return;
  }
  list.replaceChildren(...rows);
  note.replaceChildren(...noteContent());
  for (const p of recs) drawSparksOf(p.code);
  if (!skipFill && inShell) {
    fillPrices(recs);
    ensureSparkData(false);
  }
}

async function fillPrices(recs) {
  const codes = [...new Set(recs.map((p) => p.code))];
  const quotes = await fetchQuotes(codes);
  if (!quotes) return;
  for (const [code, q] of matchQuotes(codes, quotes)) recPrices.set(code, { price: q.price, change_pct: q.change_pct });
  renderRecommend(true);
}

// ---------- thumbnails ----------

function themeColour(canvas, name, fallback) {
  return getComputedStyle(canvas).getPropertyValue(name).trim() || fallback;
}

function drawSpark(canvas, bars) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  const closes = bars.map((b) => Number(b.close)).filter(Number.isFinite);
  const pts = sparkPoints(closes, canvas.width, canvas.height, SPARK_PAD);
  if (!pts.length) return;
  const rising = closes[closes.length - 1] >= closes[0];
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  ctx.lineTo(pts[pts.length - 1].x, canvas.height);
  ctx.lineTo(pts[0].x, canvas.height);
  ctx.closePath();
  ctx.fillStyle = rising ? 'rgba(255,77,79,.14)' : 'rgba(20,200,125,.14)';
  ctx.fill();
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  ctx.strokeStyle = rising ? themeColour(canvas, '--up', '#ff4d4f') : themeColour(canvas, '--down', '#14c87d');
  ctx.lineWidth = 2;
  ctx.lineJoin = 'round';
  ctx.stroke();
}

function drawSparksOf(code) {
  const bars = sparkCache.get(code);
  if (!bars) return;
  const recs = todaysPicks();
  for (const canvas of document.querySelectorAll('#recList canvas[data-spark]')) {
    if (recs[Number(canvas.dataset.spark)]?.code === code) drawSpark(canvas, bars);
  }
}

async function loadSpark(code) {
  const result = await getKline(code, 'day', SPARK_DAYS);
  if (result?.candles?.length) {
    sparkCache.set(code, result.candles);
    drawSparksOf(code);
  } else {
    sparkFailAt.set(code, Date.now());
  }
}

// One load at a time. Picks that failed are tried again in up to four later passes, each
// one a little over the quiet time after the last, and never while the window is hidden.
async function ensureSparkData(retry) {
  if (sparkLoading) return;
  if (!retry) {
    sparkRetryLeft = SPARK_RETRIES;
    stopSparkRetry?.();
    stopSparkRetry = null;
  }
  const codes = () => [...new Set(todaysPicks().map((p) => p.code))].filter((c) => !sparkCache.has(c));
  const failedLately = (c) => sparkFailAt.has(c) && Date.now() - sparkFailAt.get(c) <= SPARK_FAIL_QUIET_MS;
  const due = codes().filter((c) => !failedLately(c));
  sparkLoading = true;
  try {
    await mapLimit(due, SPARK_LIMIT, loadSpark);
  } finally {
    sparkLoading = false;
  }
  renderRecommend(true);
  if (codes().length && sparkRetryLeft > 0) {
    sparkRetryLeft -= 1;
    stopSparkRetry = once(SPARK_RETRY_MS, () => {
      stopSparkRetry = null;
      return ensureSparkData(true);
    });
  }
}

// A one-shot delay on the frame's timers, so it waits while the window is hidden. The stop
// runs after the current turn: a catch-up run of `every` restarts its timer once fn returns.
function once(ms, fn) {
  const stop = every(ms, () => {
    queueMicrotask(stop);
    return fn();
  });
  return stop;
}

// ---------- generation ----------

function showBusy(busy) {
  const button = $('recRefresh');
  if (!button) return;
  button.textContent = busy ? TEXT.busy : TEXT.refresh;
  button.disabled = busy;
}

async function generate(force, manual) {
  const hint = (msg) => { if (manual) flashHint(msg); };
  if (!inShell) return hint(TEXT.preview);
  if (!aiReady()) return hint(TEXT.needKey);
  if (pending) return hint(TEXT.running);
  const tk = today();
  const recs = history();
  if (!force && picksOf(recs, tk).length) return;

  pending = true;
  const backup = recs[tk];
  delete recs[tk];
  showBusy(true);
  renderRecommend(true);

  let failure = null;
  try {
    const list = await aiRecommend(marketContext(tk, getSentiment()));
    if (!Array.isArray(list) || !list.length) throw new Error(TEXT.noPicks);
    recs[tk] = list;
    trimHistory(recs);
    saveRecHistory();
  } catch (e) {
    failure = errorText(e);
    if (backup !== undefined) recs[tk] = backup;
  } finally {
    pending = false;
    showBusy(false);
    renderRecommend();
  }
  if (failure === null) return;
  if (picksOf(recs, tk).length) flashHint(TEXT.keptOld);
  else $('recList')?.replaceChildren(el('div', 'rec-empty err-text', '⚠️ ' + failure));
}

// ---------- back-test ----------

function perfSummary({ rows, wins, winRate, average }) {
  const line = el('div', 'rec-perf-sum');
  line.append('胜率 ', el('b', tone(winRate >= 50), winRate.toFixed(0) + '%'),
    '（' + wins + '/' + rows.length + '） · 平均 ', el('b', tone(average >= 0), signedPct(average)),
    ' · 推荐日收盘 → 最新收盘');
  return line;
}

function perfRow(r) {
  const row = el('div', 'rec-perf-row');
  row.append(el('span', 'mono', r.date.slice(5)), el('span', 'rec-perf-name', String(r.name ?? '')),
    scoreCell('mono', r.score),
    el('span', 'mono ' + tone(r.ret >= 0), signedPct(r.ret)));
  return row;
}

function drawPerf(result) {
  const panel = $('recPerfPanel');
  if (!result.rows.length) return panel.replaceChildren(el('div', 'rec-empty', TEXT.perfNone));
  panel.replaceChildren(perfSummary(result), ...result.rows.slice(0, PERF_SHOWN).map(perfRow));
}

// A result with series that could not be loaded is shown but not kept, so the next opening
// tries again instead of showing an incomplete record for the rest of the run.
async function computePerf() {
  const rows = backtestRows(history(), today());
  const codes = [...new Set(rows.map((r) => r.code))];
  const loaded = await mapLimit(codes, PERF_LIMIT, (code) => getKline(code, 'day', PERF_DAYS));
  const barsByCode = new Map();
  codes.forEach((code, i) => { if (loaded[i]?.candles?.length) barsByCode.set(code, loaded[i].candles); });
  const result = backtest(rows, barsByCode);
  if (barsByCode.size === codes.length) perfCache = result;
  return result;
}

async function togglePerf() {
  const panel = $('recPerfPanel');
  perfOpen = !perfOpen;
  panel.hidden = !perfOpen;
  if (!perfOpen || perfBusy) return;
  if (perfCache) return drawPerf(perfCache);
  perfBusy = true;
  panel.replaceChildren(el('div', 'rec-empty', TEXT.perfBusy));
  try {
    drawPerf(await computePerf());
  } catch (e) {
    panel.replaceChildren(el('div', 'rec-empty err-text', '回算失败：' + errorText(e)));
  } finally {
    perfBusy = false;
  }
}

// ---------- clicks ----------

function addToWatch(pick) {
  if (state.watchlist.includes(pick.code)) {
    flashHint('已在自选里了');
  } else {
    state.watchlist.push(pick.code);
    saveWatch();
    flashHint('已加入自选：' + String(pick.name ?? ''));
  }
  renderRecommend(true);
}

function openReason(pick) {
  const streak = streakOf(history(), pick.code);
  run('showAnalysis', {
    title: String(pick.name ?? '') + ' · AI 推荐',
    score: pick.score,
    text: String(pick.reason ?? ''),
    meta: String(pick.code ?? '').toUpperCase() + ' · 今日推荐'
      + (streak >= STREAK_STAR ? ' · ★ 已连续 ' + streak + ' 日' : '') + TEXT.disclaimer,
    back: 'market',
  });
}

function onListClick(e) {
  const row = e.target.closest('.rec-row');
  const pick = row && todaysPicks()[Number(row.dataset.i)];
  if (!pick) return;
  if (e.target.closest('.rec-add')) addToWatch(pick);
  else if (e.target.closest('canvas[data-spark]')) run('showKline', pick.code, pick.name);
  else openReason(pick);
}

export function initRecommend() {
  if (!ensureCard()) return;
  if (!handlersInstalled) {
    handlersInstalled = true;
    $('recList').addEventListener('click', onListClick);
    $('recRefresh').addEventListener('click', () => generate(true, true));
    $('recPerf').addEventListener('click', togglePerf);
  }
  generate(false);
}

registerPage({ id: 'recommend', renderRecommend, initRecommend });
