// Eastmoney push quotes (ulist, clist, single stock), historical K-lines and fund flow, and the
// search suggestions, as JSON texts built from the shared market.
import {
  SECTORS, stocks, securityOfSecid, secidOf, six, quoteOf, fundFlowOf, dailyBars, periodBars, flowPctOn,
  sectorChangePct, sectorLevel, round, allSecurities,
} from './market.mjs';

// Without fltt=2 the service sends these fields as integers scaled by 100.
const SCALED = new Set(['f2', 'f3', 'f4', 'f7', 'f8', 'f9', 'f10', 'f15', 'f16', 'f17', 'f18', 'f23', 'f69', 'f75',
  'f81', 'f87', 'f184']);

const SECTOR_NAMES = new Map(SECTORS);
for (const s of stocks()) SECTOR_NAMES.set(s.industryCode, SECTOR_NAMES.get(s.industryCode) ?? s.industry);

const marketNumber = (sec) => (sec.kind === 'overseas' ? 100 : sec.code.startsWith('sh') ? 1 : 0);
const listCode = (sec) => (sec.kind === 'overseas' ? sec.symbol : six(sec.code));

// Every list field the program asks for, in yuan / percent / shares-as-lots, unscaled.
export function listFields(sec, clock) {
  const flow = fundFlowOf(sec, clock);
  const q = flow.quote;
  const pe = sec.eps ? round(q.price / sec.eps, 2) : '-';
  return {
    f2: q.price, f3: q.changePct, f4: q.change, f5: Math.round(q.volume / 100), f6: q.amount,
    f7: round((q.high - q.low) / q.prevClose * 100, 2), f8: q.turnover, f9: pe, f10: 1.0,
    f12: listCode(sec), f13: marketNumber(sec), f14: sec.name, f15: q.high, f16: q.low, f17: q.open, f18: q.prevClose,
    f20: sec.totalShares ? round(sec.totalShares * q.price, 0) : '-', f21: round(sec.floatShares * q.price, 0),
    f23: sec.bvps ? round(q.price / sec.bvps, 2) : '-',
    f62: flow.main, f184: flow.mainPct, f66: flow.superBig, f69: flow.superBigPct, f72: flow.big, f75: flow.bigPct,
    f78: flow.mid, f81: flow.midPct, f84: flow.small, f87: flow.smallPct,
  };
}

function sectorFields(code, clock) {
  const level = sectorLevel(code, clock);
  const changePct = sectorChangePct(code, clock);
  return { f2: level, f3: changePct, f4: round(level - level / (1 + changePct / 100), 2), f12: code, f13: 90,
    f14: SECTOR_NAMES.get(code) ?? code };
}

function pick(all, fields, decimals) {
  const item = {};
  for (const f of fields) {
    const v = all[f] ?? '-';
    item[f] = !decimals && SCALED.has(f) && typeof v === 'number' ? Math.round(v * 100) : v;
  }
  return item;
}

const fieldList = (params) => (params.get('fields') ?? 'f2,f3,f4,f12,f14').split(',').filter(Boolean);
const envelope = (data) => JSON.stringify({ rc: 0, rt: 11, svr: 181734976, lt: 1, full: 1, dlmkts: '', data });

// /api/qt/ulist.np/get — quotes of securities (1.600519) and sector boards (90.BK0475).
export function ulist(params, clock) {
  const fields = fieldList(params);
  const decimals = params.get('fltt') === '2';
  const diff = [];
  for (const secid of (params.get('secids') ?? '').split(',').filter(Boolean)) {
    if (secid.startsWith('90.')) {
      const code = secid.slice(3);
      if (SECTOR_NAMES.has(code)) diff.push(pick(sectorFields(code, clock), fields, decimals));
      continue;
    }
    const sec = securityOfSecid(secid);
    if (sec) diff.push(pick(listFields(sec, clock), fields, decimals));
  }
  return envelope(diff.length ? { total: diff.length, diff } : null);
}

// /api/qt/clist/get — A-shares ranked by one field (fid), highest first with po=1.
export function clist(params, clock) {
  const fid = params.get('fid') ?? 'f3';
  const size = Math.max(1, Number(params.get('pz')) || 20);
  const page = Math.max(1, Number(params.get('pn')) || 1);
  const rows = stocks().map((s) => listFields(s, clock));
  const value = (r) => (typeof r[fid] === 'number' ? r[fid] : -Infinity);
  rows.sort((a, b) => (params.get('po') === '0' ? value(a) - value(b) : value(b) - value(a)));
  const diff = rows.slice((page - 1) * size, page * size).map((r) => pick(r, fieldList(params), params.get('fltt') === '2'));
  return envelope({ total: rows.length, diff });
}

// /api/qt/stock/get — one security's share capital and valuation.
export function stockGet(params, clock) {
  const sec = securityOfSecid(params.get('secid'));
  if (!sec) return envelope(null);
  const q = quoteOf(sec, clock);
  const all = {
    f43: q.price, f44: q.high, f45: q.low, f46: q.open, f57: listCode(sec), f58: sec.name, f60: q.prevClose,
    f84: sec.totalShares ?? '-', f85: sec.floatShares, f116: sec.totalShares ? round(sec.totalShares * q.price, 2) : '-',
    f117: round(sec.floatShares * q.price, 2), f162: sec.eps ? round(q.price / sec.eps, 2) : '-',
    f167: sec.bvps ? round(q.price / sec.bvps, 2) : '-',
  };
  const data = {};
  for (const f of fieldList(params)) data[f] = all[f] ?? '-';
  return envelope(data);
}

const KLT_PERIOD = { 101: 'day', 102: 'week', 103: 'month' };

// /api/qt/stock/kline/get — forward-adjusted bars, one comma-separated text per bar.
export function kline(params, clock) {
  const sec = securityOfSecid(params.get('secid'));
  if (!sec) return envelope(null);
  const count = Math.min(Math.max(Number(params.get('lmt')) || 120, 1), 500);
  const bars = periodBars(sec, clock, KLT_PERIOD[params.get('klt')] ?? 'day', count);
  const columns = {
    f51: (b) => b.date, f52: (b) => b.open, f53: (b) => b.close, f54: (b) => b.high, f55: (b) => b.low,
    f56: (b) => Math.round(b.volume / 100), f57: (b) => b.amount.toFixed(2), f58: (b) => round((b.high - b.low) / b.prevClose * 100, 2),
    f59: (b) => b.changePct, f60: (b) => round(b.close - b.prevClose, 2), f61: (b) => b.turnover,
  };
  const wanted = (params.get('fields2') ?? 'f51,f52,f53,f54,f55,f56,f57').split(',').filter((f) => columns[f]);
  return envelope({ code: listCode(sec), market: marketNumber(sec), name: sec.name, decimal: sec.digits,
    dktotal: bars.length, preKPrice: bars[0]?.prevClose ?? sec.base,
    klines: bars.map((b) => wanted.map((f) => columns[f](b)).join(',')) });
}

// /api/qt/stock/fflow/daykline/get — daily main-force flow with the day's close; today's line
// carries the live flow.
export function flowHistory(params, clock) {
  const sec = securityOfSecid(params.get('secid'));
  if (!sec || sec.kind === 'overseas') return envelope(null);
  const lines = Math.min(Math.max(Number(params.get('lmt')) || 1, 1), 120);
  const bars = dailyBars(sec, clock, lines);
  const live = fundFlowOf(sec, clock);
  const klines = bars.map((bar, i) => {
    const pct = i === bars.length - 1 ? live.mainPct : flowPctOn(sec, bar);
    const main = i === bars.length - 1 ? live.main : round(bar.amount * pct / 100, 0);
    const superBig = round(main * 0.62, 0);
    const mid = round(-main * 0.45, 0);
    const small = -main - mid;
    const p = (v) => (bar.amount ? round(v / bar.amount * 100, 2) : 0);
    return [bar.date, main, small, mid, main - superBig, superBig, p(main), p(small), p(mid), p(main - superBig),
      p(superBig), bar.close, bar.changePct, '0.00', '0.00'].join(',');
  });
  return envelope({ code: six(sec.code), market: sec.code.startsWith('sh') ? 1 : 0, name: sec.name, klines });
}

const CLASSIFY = { stock: ['AStock', 'A股', '沪A', '深A'], index: ['Index', '指数', '指数', '指数'], fund: ['Fund', '基金', 'ETF', 'ETF'] };

// /api/suggest/get — securities whose code, name or pinyin initials contain the input.
export function suggest(params) {
  const word = (params.get('input') ?? '').trim().toUpperCase();
  const count = Math.max(1, Number(params.get('count')) || 10);
  const hits = !word ? [] : allSecurities().filter((s) => s.kind !== 'overseas'
    && (six(s.code).includes(word) || s.name.toUpperCase().includes(word) || s.pinyin.includes(word)));
  const data = hits.slice(0, count).map((s) => {
    const [classify, typeName, shName, szName] = CLASSIFY[s.kind];
    const sh = s.code.startsWith('sh');
    return { Code: six(s.code), Name: s.name, PinYin: s.pinyin, ID: six(s.code) + (sh ? '1' : '2'), JYS: sh ? '2' : '6',
      Classify: classify, MarketType: sh ? '1' : '2', SecurityTypeName: s.kind === 'stock' ? (sh ? shName : szName) : typeName,
      SecurityType: s.kind === 'stock' ? (sh ? '1' : '2') : '5', MktNum: sh ? '1' : '0', TypeUS: s.kind === 'stock' ? '6' : '0',
      QuoteID: secidOf(s), UnifiedCode: six(s.code), InnerCode: String(100000 + (Number(six(s.code)) % 90000)) };
  });
  return JSON.stringify({ QuotationCodeTable: { Data: data.length ? data : null, Status: 0, Message: '成功',
    TotalPage: 1, TotalCount: data.length, PageIndex: 1, PageSize: count } });
}
