// Rules of the daily AI picks that need no DOM: history keeping, streaks, the falling-pick
// filter, the prompt's market line, thumbnail geometry and the back-test. Pure.
import { signedPct } from './ticker.js';

export const HISTORY_DAYS = 30;
const FALLING_CLOSES = 7;        // six daily steps
export const STREAK_STAR = 7;
const BACKTEST_DAYS = 10;

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The picks stored for one date; anything that is not a list of records counts as none.
export function picksOf(history, date) {
  const list = isPlainObject(history) ? history[date] : null;
  return Array.isArray(list) ? list.filter(isPlainObject) : [];
}

// Keeps the newest `days` dates; returns the history it was given, trimmed in place.
export function trimHistory(history, days = HISTORY_DAYS) {
  for (const date of Object.keys(history).sort().reverse().slice(days)) delete history[date];
  return history;
}

// Consecutive recommendation days, newest first, that list the code.
export function streakOf(history, code) {
  let n = 0;
  for (const date of Object.keys(history).sort().reverse()) {
    if (!picksOf(history, date).some((p) => p.code === code)) break;
    n += 1;
  }
  return n;
}

// Six daily closes each strictly lower than the one before; a flat day breaks the run.
export function fellSixDays(bars) {
  const closes = (bars ?? []).map((b) => b?.close).filter((c) => typeof c === 'number' && Number.isFinite(c));
  if (closes.length < FALLING_CLOSES) return false;
  const last = closes.slice(-FALLING_CLOSES);
  return last.every((c, i) => i === 0 || c < last[i - 1]);
}

// The one-line market summary handed to the model; only figures the program fetched.
export function marketContext(date, reading) {
  if (!reading) return '今天是 ' + date;
  const moves = (reading.components ?? [])
    .map((c) => c.name + ' ' + signedPct(c.change_pct))
    .join('，');
  return '今天是 ' + date + '，A股市场情绪 ' + reading.label + '（' + reading.score + ' 分），主要指数：' + moves;
}

// Polyline of the closes inside a w × h box with `pad` px on every side; x evenly spaced,
// y between the lowest and the highest close (a flat series uses a span of 1).
export function sparkPoints(closes, w, h, pad) {
  if (closes.length < 2) return [];
  const lo = Math.min(...closes);
  const span = Math.max(...closes) - lo || 1;
  const step = (w - 2 * pad) / (closes.length - 1);
  return closes.map((c, i) => ({ x: pad + i * step, y: pad + (1 - (c - lo) / span) * (h - 2 * pad) }));
}

// The past picks to back-test: every pick of the newest ten dates before today.
export function backtestRows(history, today) {
  return Object.keys(history).filter((d) => d !== today).sort().reverse().slice(0, BACKTEST_DAYS)
    .flatMap((date) => picksOf(history, date).map((p) => ({ date, code: p.code, name: p.name, score: p.score })));
}

// Return of each row from the close of its recommendation day (or the first trading day
// after) to the newest close. Rows without such a pair of distinct days are left out.
export function backtest(rows, barsByCode) {
  const scored = [];
  for (const row of rows) {
    const bars = barsByCode.get(row.code);
    if (!bars?.length) continue;
    const base = bars.find((b) => b.date >= row.date);
    const last = bars[bars.length - 1];
    if (!base || base.date === last.date || !base.close) continue;
    scored.push({ ...row, ret: (last.close - base.close) / base.close * 100 });
  }
  const wins = scored.filter((r) => r.ret > 0).length;
  const average = scored.length ? scored.reduce((sum, r) => sum + r.ret, 0) / scored.length : 0;
  return { rows: scored, wins, winRate: scored.length ? wins / scored.length * 100 : 0, average };
}
