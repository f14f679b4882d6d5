// Eastmoney data-center reports (/api/data/v1/get and the F10 /securities/api/data/v1/get): the
// report is chosen by `reportName`, the security by the `filter` member.
import {
  security, stocks, securityOfSix, six, dailyBars, billboardDay, boardsOf, latestReport, growthOf,
  grossMarginOf, debtRatioOf, netMarginOf, latestTradingDay, tradingDays, chinaDate, chinaTime, uniform, round,
  addDays,
} from './market.mjs';

const NO_DATA = { version: null, result: null, success: false, message: '返回数据为空', code: 9201 };
const stamp = (date) => `${date} 00:00:00`;

function answer(rows, params) {
  if (!rows.length) return JSON.stringify(NO_DATA);
  const size = Math.max(1, Number(params.get('pageSize')) || 50);
  const page = Math.max(1, Number(params.get('pageNumber')) || 1);
  return JSON.stringify({ version: 'sim', result: { pages: Math.ceil(rows.length / size),
    data: rows.slice((page - 1) * size, page * size), count: rows.length }, success: true, message: 'ok', code: 0 });
}

// "(SECUCODE="600519.SH")" → { SECUCODE: '600519.SH' }
export function filterOf(params) {
  const found = {};
  for (const m of (params.get('filter') ?? '').matchAll(/\((\w+)\s*=\s*"([^"]*)"\)/g)) found[m[1]] = m[2];
  return found;
}

// The A-share a filter names: SECUCODE "600519.SH", or a bare SECURITY_CODE / scode "600519".
function filteredStock(params) {
  const f = filterOf(params);
  const [code, suffix] = (f.SECUCODE ?? '').split('.');
  const sec = suffix ? security(suffix.toLowerCase() + code) : securityOfSix(f.SECURITY_CODE ?? f.scode ?? '');
  return sec && sec.kind === 'stock' ? sec : null;
}

const secucode = (sec) => `${six(sec.code)}.${sec.code.slice(0, 2).toUpperCase()}`;

// The latest trading day whose figures are published: today's only after the close.
function closedDay(clock) {
  const last = latestTradingDay(clock);
  if (last !== chinaDate(clock.now) || chinaTime(clock.now) >= '15:30:00') return last;
  return tradingDays(addDays(last, -1), 1)[0];
}

// Past daily bars up to the last closed day, newest first.
function closedBars(sec, clock, n) {
  const last = closedDay(clock);
  return dailyBars(sec, clock, n + 1).filter((b) => b.date <= last).reverse().slice(0, n);
}

function northFlow(params, clock) {
  const channel = filterOf(params).MUTUAL_TYPE;
  const index = { '001': security('sh000001'), '003': security('sz399001') }[channel];
  if (!index) return [];
  const size = Math.min(Math.max(Number(params.get('pageSize')) || 5, 1), 60);
  return closedBars(index, clock, size).map((bar) => {
    const deal = round((channel === '001' ? 70000 : 85000) * (0.8 + 0.4 * uniform(`${channel}|${bar.date}`))
      * (1 + Math.abs(bar.changePct) / 10), 2);
    const net = round(deal * bar.changePct / 80, 2);
    return { MUTUAL_TYPE: channel, TRADE_DATE: stamp(bar.date), DEAL_AMT: deal, BUY_AMT: round((deal + net) / 2, 2),
      SELL_AMT: round((deal - net) / 2, 2), NET_DEAL_AMT: net, INDEX_CLOSE_PRICE: bar.close, INDEX_CHANGE_RATE: bar.changePct };
  });
}

const BILLBOARD_WINDOW = 60;

function billboardRows(sec, clock, days) {
  return closedBars(sec, clock, days).filter((bar) => billboardDay(sec, bar.date)).map((bar) => {
    const up = bar.changePct > 0;
    const share = 0.12 + 0.1 * uniform(`${sec.code}|${bar.date}|bb`);
    const buy = round(bar.amount * share * (up ? 0.62 : 0.38), 2);
    const sell = round(bar.amount * share * (up ? 0.38 : 0.62), 2);
    return { SECURITY_CODE: six(sec.code), SECUCODE: secucode(sec), SECURITY_NAME_ABBR: sec.name,
      TRADE_DATE: stamp(bar.date), EXPLANATION: up ? '日涨幅偏离值达到7%的前5只证券' : '日跌幅偏离值达到7%的前5只证券',
      CLOSE_PRICE: bar.close, CHANGE_RATE: bar.changePct, BILLBOARD_NET_AMT: round(buy - sell, 2),
      BILLBOARD_BUY_AMT: buy, BILLBOARD_SELL_AMT: sell, BILLBOARD_DEAL_AMT: round(buy + sell, 2),
      ACCUM_AMOUNT: bar.amount, DEAL_NET_RATIO: round((buy - sell) / bar.amount * 100, 2), TURNOVERRATE: bar.turnover };
  });
}

// One stock's billboard entries, or (without a filter) every listing of the last three days.
function billboard(params, clock) {
  if (filterOf(params).SECURITY_CODE !== undefined) {
    const sec = filteredStock(params);
    return sec ? billboardRows(sec, clock, BILLBOARD_WINDOW) : [];
  }
  return stocks().flatMap((s) => billboardRows(s, clock, 3))
    .sort((a, b) => (a.TRADE_DATE < b.TRADE_DATE ? 1 : a.TRADE_DATE > b.TRADE_DATE ? -1 : 0));
}

const DIVIDEND_YEARS = 6;

function dividends(params, clock) {
  const sec = filteredStock(params);
  if (!sec) return [];
  const today = chinaDate(clock.now);
  const closes = new Map(dailyBars(sec, clock, DIVIDEND_YEARS * 250 + 250).map((b) => [b.date, b.close]));
  const rows = [];
  for (let year = Number(today.slice(0, 4)) - 1; rows.length < DIVIDEND_YEARS && year > 2000; year--) {
    const notice = `${year + 1}-03-2${seedOf2(sec, year)}`;
    if (notice > today) continue;
    const record = `${year + 1}-06-1${seedOf2(sec, year)}`;
    const ex = addDays(record, 1);
    const eps = sec.eps / (1.08 ** (Number(today.slice(0, 4)) - 1 - year));
    const dps = round(eps * (0.35 + 0.3 * uniform(`${sec.code}|${year}|payout`)), 3);
    const planned = eps > 0 && dps > 0;
    const profile = planned ? `10派${(dps * 10).toFixed(2)}元(含税,扣税后${(dps * 9).toFixed(2)}元)` : '不分配不转增';
    const price = closes.get(ex) ?? closes.get(record) ?? sec.base;
    rows.push({ SECURITY_CODE: six(sec.code), SECUCODE: secucode(sec), SECURITY_NAME_ABBR: sec.name,
      REPORT_DATE: stamp(`${year}-12-31`), PLAN_NOTICE_DATE: stamp(notice), IMPL_PLAN_PROFILE: profile,
      ASSIGN_PROGRESS: !planned ? '董事会预案' : ex > today ? '股东大会决议通过' : '实施分配',
      EQUITY_RECORD_DATE: planned ? stamp(record) : null, EX_DIVIDEND_DATE: planned ? stamp(ex) : null,
      PRETAX_BONUS_RMB: planned ? round(dps * 10, 2) : null, DIVIDENT_RATIO: planned ? round(dps / price, 6) : null,
      BASIC_EPS: round(eps, 2) });
  }
  return rows;
}
const seedOf2 = (sec, year) => Math.floor(uniform(`${sec.code}|${year}|day`) * 9) + 1;

function financials(params, clock) {
  const sec = filteredStock(params);
  if (!sec) return [];
  const report = latestReport(clock);
  const eps = round(sec.eps * report.quarters / 4, 4);
  const profit = round(eps * sec.totalShares, 2);
  const revenue = round(Math.abs(profit) / netMarginOf(sec), 2);
  return [{ SECUCODE: secucode(sec), SECURITY_CODE: six(sec.code), SECURITY_NAME_ABBR: sec.name,
    REPORT_DATE: stamp(report.end), REPORT_TYPE: report.name.slice(4), REPORT_DATE_NAME: report.name,
    NOTICE_DATE: stamp(addDays(report.end, 28)), CURRENCY: 'CNY', TOTALOPERATEREVE: revenue,
    TOTALOPERATEREVETZ: growthOf(sec, 'revenue'), PARENTNETPROFIT: profit, PARENTNETPROFITTZ: growthOf(sec, 'profit'),
    EPSJB: eps, BPS: sec.bvps, ROEJQ: round(eps / sec.bvps * 100, 2), XSMLL: grossMarginOf(sec), ZCFZL: debtRatioOf(sec) }];
}

function margin(params, clock) {
  const sec = filteredStock(params);
  if (!sec) return [];
  return closedBars(sec, clock, 10).map((bar) => {
    const ratio = 0.012 + 0.02 * uniform(sec.code + '|rz');
    const rzye = round(sec.floatShares * bar.close * ratio * (1 + bar.changePct / 100), 2);
    const buy = round(bar.amount * (0.06 + 0.04 * uniform(`${sec.code}|${bar.date}|rzmr`)), 2);
    const repay = round(buy * (1 - bar.changePct / 40), 2);
    const rqye = round(rzye * 0.012, 2);
    return { DATE: stamp(bar.date), SCODE: six(sec.code), SECNAME: sec.name, RZYE: rzye, RQYE: rqye,
      RZRQYE: round(rzye + rqye, 2), RZJME: round(buy - repay, 2), RZMRE: buy, RZCHE: repay,
      RQYL: Math.round(rqye / bar.close), SPJ: bar.close, ZDF: bar.changePct };
  });
}

function coreBoards(params) {
  const sec = filteredStock(params);
  if (!sec) return [];
  return boardsOf(sec).map(([name, code, kind]) => ({ SECUCODE: secucode(sec), SECURITY_CODE: six(sec.code),
    SECURITY_NAME_ABBR: sec.name, BOARD_NAME: name, BOARD_CODE: code, BOARD_TYPE: kind }));
}

const REPORTS = {
  RPT_MUTUAL_DEAL_HISTORY: northFlow,
  RPT_DAILYBILLBOARD_DETAILSNEW: billboard,
  RPT_SHAREBONUS_DET: dividends,
  RPTA_WEB_RZRQ_GGMX: margin,
  RPT_F10_FINANCE_MAINFINADATA: financials,
  RPT_F10_CORETHEME_BOARDTYPE: coreBoards,
};

export function report(params, clock) {
  const build = REPORTS[params.get('reportName')];
  if (!build) return JSON.stringify({ version: null, result: null, success: false, message: '报表名称不存在', code: 9501 });
  return answer(build(params, clock), params);
}

