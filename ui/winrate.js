// Record of the AI next-day predictions and their settlement against the first real daily
// bar after the reference day. Weekends and holidays need no calendar: the next bar that
// exists is the next trading day.
import { fetchKline } from './api.js';
import { state, savePredictions } from './store.js';
import { barFinal } from './logic/marketclock.js';
import { direction, settle, statsOf } from './logic/predictions.js';

export { NO_RECORD_TEXT, winStatSegments, predictionView } from './logic/predictions.js';

export const MAX_PREDICTIONS = 500;
const SETTLE_BARS = 120;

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
  return statsOf(predictionList());
}

