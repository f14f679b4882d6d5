// Record of the AI next-day predictions and their settlement against the first real daily
// bar after the reference day. Weekends and holidays need no calendar: the next bar that
// exists is the next trading day.
import { fetchKline } from './api.js';
import { state, savePredictions } from './store.js';
import { signedPct } from './logic/ticker.js';
import { barFinal } from './logic/marketclock.js';

export const MAX_PREDICTIONS = 500;
const SETTLE_BARS = 120;

export const NO_RECORD_TEXT = '还没有预测记录。在 K 线页点「AI 预测」后会自动记录并按下一交易日收盘结算。';

const SETTLED = new Set(['win', 'loss', 'push']);

const direction = (to, from) => (to > from ? 'up' : to < from ? 'down' : 'flat');

function predictionList() {
  if (!Array.isArray(state.predictions)) state.predictions = [];
  return state.predictions;
}

function newId(now) {
  return now + '_' + Math.random().toString(36).slice(2, 7).padEnd(5, '0');
}

export function addPrediction({ code, name, refDate, refClose, predClose, conf, basis }) {
  const now = Date.now();
  const ref = Number(refClose);
  const pred = Number(predClose);
  const record = {
    id: newId(now),
    code,
    name,
    ts: Math.floor(now / 1000),
    refDate,
    refClose: ref,
    predClose: pred,
    predDir: direction(pred, ref),
    conf: conf ? String(conf) : '中',
    basis: basis ? String(basis) : '',
    status: 'pending',
    settleDate: '',
    settleClose: 0,
    actualPct: 0,
  };
  const list = predictionList();
  list.unshift(record);
  if (list.length > MAX_PREDICTIONS) list.length = MAX_PREDICTIONS;
  savePredictions();
  return record;
}

function settle(record, bar) {
  const close = Number(bar.close);
  const ref = record.refClose;
  const actual = direction(close, ref);
  record.settleDate = bar.date;
  record.settleClose = close;
  record.actualPct = ref ? ((close - ref) / ref) * 100 : 0;
  record.status = actual === 'flat' ? 'push' : actual === record.predDir ? 'win' : 'loss';
}

function pendingByCode() {
  const groups = new Map();
  for (const record of predictionList()) {
    if (!record || record.status !== 'pending') continue;
    if (!groups.has(record.code)) groups.set(record.code, []);
    groups.get(record.code).push(record);
  }
  return groups;
}

// One code at a time; a code whose bars cannot be had stays pending for the next run.
export async function settlePredictions() {
  const groups = pendingByCode();
  if (groups.size === 0) return false;
  let changed = false;
  for (const [code, records] of groups) {
    const askedAt = Date.now();
    const bars = await fetchKline(code, 'day', SETTLE_BARS);
    if (!Array.isArray(bars) || bars.length === 0) continue;
    for (const record of records) {
      // An overlapping run may have settled it meanwhile.
      if (record.status !== 'pending') continue;
      const bar = bars.find((b) => b.date > record.refDate);
      if (!bar || !barFinal(bar.date, askedAt)) continue;
      settle(record, bar);
      changed = true;
    }
  }
  if (changed) savePredictions();
  return changed;
}

export function winStats() {
  const s = { win: 0, loss: 0, push: 0, pending: 0 };
  const list = predictionList();
  for (const record of list) {
    const status = record && record.status;
    s[SETTLED.has(status) ? status : 'pending'] += 1;
  }
  const decided = s.win + s.loss;
  return { ...s, total: list.length, decided, rate: decided ? ((s.win - s.loss) / decided) * 100 : 0 };
}

// The statistics line as text segments; `tone` "up" (red) or "down" (green) colours a segment.
export function winStatSegments(stats) {
  if (stats.decided === 0 && stats.pending === 0) return [{ text: NO_RECORD_TEXT }];
  const rate = (stats.rate > 0 ? '+' : '') + stats.rate.toFixed(1) + '%';
  const tone = stats.rate > 0 ? 'up' : stats.rate < 0 ? 'down' : '';
  let rest = ' · ' + stats.win + ' 胜 / ' + stats.loss + ' 负';
  if (stats.push > 0) rest += ' / ' + stats.push + ' 平';
  if (stats.pending > 0) rest += ' · ' + stats.pending + ' 待结算';
  return [{ text: '净胜率 ' }, { text: rate, tone }, { text: rest }];
}

const STATUS_VIEW = {
  pending: { text: '待结算', tone: 'muted' },
  push: { text: '平（不计）', tone: 'muted' },
  win: { text: '✓ 符合', tone: 'up' },
  loss: { text: '✗ 相反', tone: 'down' },
};
const DIR_WORD = { up: '涨', down: '跌', flat: '平' };

// What one row of the prediction list says, as plain texts with tones.
export function predictionView(record) {
  const created = new Date(Number(record.ts) * 1000);
  const pending = !SETTLED.has(record.status);
  const pct = Number(record.actualPct);
  return {
    title: record.name || record.code,
    code: record.code,
    day: created.getMonth() + 1 + '/' + created.getDate(),
    status: STATUS_VIEW[pending ? 'pending' : record.status],
    dir: { text: DIR_WORD[record.predDir] ?? '平', tone: record.predDir === 'up' ? 'up' : 'down' },
    detail: '（基准收 ' + record.refClose + ' → 预测收 ' + record.predClose + '）· 置信 ' + record.conf,
    basis: record.basis ? '依据：' + record.basis : '',
    actual: pending
      ? { text: '—', tone: '', note: '' }
      : { text: signedPct(pct), tone: pct >= 0 ? 'up' : 'down', note: '（' + record.settleDate + '）' },
  };
}
