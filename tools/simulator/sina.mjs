// Sina Finance real-time quote list (GBK text, one `var hq_str_…` line per symbol) and K-lines.
import { security, quoteOf, periodBars, chinaDate, chinaTime, round } from './market.mjs';

// A-share fields: name, open, previous close, price, high, low, bid, ask, volume (shares),
// amount, five bid and five ask levels, date, time, status. Overseas indices come in the short
// four-field form the provider uses for them.
export function quoteLine(code, clock) {
  const sec = security(code);
  if (!sec) return `var hq_str_${code}="";`;
  const q = quoteOf(sec, clock);
  if (sec.kind === 'overseas') {
    return `var hq_str_${code}="${sec.name},${q.price},${round(q.change, 2)},${q.changePct}";`;
  }
  const levels = [];
  for (let i = 0; i < 5; i++) levels.push(Math.round(q.volume / (400 + 60 * i) / 100) * 100, round(q.price - i * 0.01, 2));
  for (let i = 0; i < 5; i++) levels.push(Math.round(q.volume / (380 + 70 * i) / 100) * 100, round(q.price + (i + 1) * 0.01, 2));
  const fields = [sec.name, q.open, q.prevClose, q.price, q.high, q.low, q.price, round(q.price + 0.01, 2), q.volume,
    q.amount, ...levels, chinaDate(clock.now), chinaTime(clock.now), '00'];
  return `var hq_str_${code}="${fields.join(',')}";`;
}

export const quoteList = (codes, clock) => codes.map((c) => quoteLine(c, clock)).join('\n') + '\n';

const SCALE_PERIOD = { 240: 'day', 1680: 'week', 7200: 'month' };

// /quotes_service/api/json_v2.php/CN_MarketData.getKLineData — an array of bar objects with text values.
export function kline(params, clock) {
  const sec = security(params.get('symbol') ?? '');
  if (!sec) return 'null';
  const period = SCALE_PERIOD[params.get('scale')] ?? 'day';
  const count = Math.min(Math.max(Number(params.get('datalen')) || 240, 1), 500);
  return JSON.stringify(periodBars(sec, clock, period, count).map((b) => ({
    day: b.date, open: b.open.toFixed(sec.digits), high: b.high.toFixed(sec.digits), low: b.low.toFixed(sec.digits),
    close: b.close.toFixed(sec.digits), volume: String(b.volume) })));
}
