// Tencent quote line (/q=, GBK text), forward-adjusted K-lines and the A-share rank list, and the
// Tonghuashun hot list.
import {
  security, stocks, six, quoteOf, periodBars, fundFlowOf, hotValue, chinaDate, chinaTime, uniform, round,
} from './market.mjs';

const compact = (date, time) => date.replaceAll('-', '') + time.replaceAll(':', '');

// One `v_<symbol>="…";` line with the "~" fields; field 38 is the turnover rate.
export function quoteLine(code, clock) {
  const sec = security(code);
  if (!sec || sec.kind === 'overseas') return 'v_pv_none_match="1";\n';
  const q = quoteOf(sec, clock);
  const lots = Math.round(q.volume / 100);
  const book = [];
  for (let i = 1; i <= 5; i++) book.push(round(q.price - i * 0.01, 2), Math.round(lots / (50 + i * 7)));
  for (let i = 1; i <= 5; i++) book.push(round(q.price + i * 0.01, 2), Math.round(lots / (45 + i * 9)));
  const cap = (shares) => (shares ? round(shares * q.price / 1e8, 2) : '');
  const limit = /^(sz30|sh688)/.test(code) ? 0.2 : 0.1;
  const fields = [code.startsWith('sh') ? 1 : 51, sec.name, six(code), q.price, q.prevClose, q.open, lots,
    Math.round(lots * 0.52), lots - Math.round(lots * 0.52), ...book, '', compact(chinaDate(clock.now), chinaTime(clock.now)),
    q.change, q.changePct, q.high, q.low, `${q.price}/${lots}/${Math.round(q.amount)}`, lots, round(q.amount / 1e4, 0),
    q.turnover, sec.eps ? round(q.price / sec.eps, 2) : '', '', q.high, q.low,
    round((q.high - q.low) / q.prevClose * 100, 2), cap(sec.floatShares), cap(sec.totalShares),
    sec.bvps ? round(q.price / sec.bvps, 2) : '', round(q.prevClose * (1 + limit), 2), round(q.prevClose * (1 - limit), 2),
    '1.00', '', '', '', ''];
  return `v_${code}="${fields.join('~')}";\n`;
}

// /appstock/app/fqkline/get?param=sh600519,day,,,250,qfq
export function kline(params, clock) {
  const [symbol = '', period = 'day', , , count = '320'] = (params.get('param') ?? '').split(',');
  const sec = security(symbol);
  if (!sec) return JSON.stringify({ code: 0, msg: '', data: {} });
  const word = ['day', 'week', 'month'].includes(period) ? period : 'day';
  const bars = periodBars(sec, clock, word, Math.min(Math.max(Number(count) || 320, 1), 500));
  const rows = bars.map((b) => [b.date, String(b.open), String(b.close), String(b.high), String(b.low),
    String(Math.round(b.volume / 100))]);
  return JSON.stringify({ code: 0, msg: '', data: { [symbol]: { [`qfq${word}`]: rows, prec: String(sec.base), version: '16' } } });
}

// /cgi/cgi-bin/rank/hs/getBoardRankList — A-shares by turnover rate, highest first.
export function rank(params, clock) {
  const offset = Math.max(0, Number(params.get('offset')) || 0);
  const count = Math.max(1, Number(params.get('count')) || 20);
  const rows = stocks().map((s) => {
    const flow = fundFlowOf(s, clock);
    const q = flow.quote;
    return { code: s.code, name: s.name, zxj: String(q.price), zdf: String(q.changePct), zd: String(q.change),
      hsl: String(q.turnover), cje: String(round(q.amount / 1e4, 2)), zljlr: String(round(flow.main / 1e4, 2)),
      lb: '1.00', zsz: String(round(s.totalShares * q.price / 1e8, 2)), state: '' };
  }).sort((a, b) => Number(b.hsl) - Number(a.hsl));
  return JSON.stringify({ code: 0, msg: '', data: { rank_list: rows.slice(offset, offset + count), offset, total: rows.length } });
}

// Tonghuashun /fuyao/hot_list_data/out/hot_list/v1/stock — the hourly popularity list.
export function hotList(params, clock) {
  const ranked = stocks().map((s) => ({ s, hot: hotValue(s, clock) })).sort((a, b) => b.hot - a.hot).slice(0, 20);
  const stock_list = ranked.map(({ s, hot }, i) => {
    const q = quoteOf(s, clock);
    const tag = { concept_tag: s.concepts };
    if (Math.abs(q.changePct) >= 2.5) tag.popularity_tag = q.changePct > 0 ? '连续上榜' : '热度回落';
    else if (uniform(s.code + 'pop') < 0.4) tag.popularity_tag = '人气飙升';
    return { order: i + 1, code: six(s.code), name: s.name, rise_and_fall: q.changePct, rate: String(hot),
      market: s.code.startsWith('sh') ? 17 : 33, hot_rank_chg: Math.round(uniform(s.code + 'chg') * 20) - 10, tag };
  });
  return JSON.stringify({ status_code: 0, status_msg: 'success', data: { stock_list } });
}
