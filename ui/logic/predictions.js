// The prediction record's pure rules: the direction of a move, a record settled against a bar,
// the statistics over a list and the texts the settings page shows.
import { signedPct } from './ticker.js';

export const NO_RECORD_TEXT = '还没有预测记录。在 K 线页点「AI 预测」后会自动记录并按下一交易日收盘结算。';

const SETTLED = new Set(['win', 'loss', 'push']);

export const direction = (to, from) => (to > from ? 'up' : to < from ? 'down' : 'flat');

// Against the first final bar after the reference day: a move the predicted way wins, no
// move is a push (not counted).
export function settle(record, bar) {
  const close = Number(bar.close);
  const ref = record.refClose;
  const actual = direction(close, ref);
  record.settleDate = bar.date;
  record.settleClose = close;
  record.actualPct = ref ? ((close - ref) / ref) * 100 : 0;
  record.status = actual === 'flat' ? 'push' : actual === record.predDir ? 'win' : 'loss';
}

// rate = (win − loss) / decided × 100, 0 while nothing is decided; it can be negative.
export function statsOf(list) {
  const s = { win: 0, loss: 0, push: 0, pending: 0 };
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
