// Texts and figures of the K-line page: read-outs, the stock detail panel, the per-day
// caches, the AI context and the prediction checks. Pure: the page module turns the parts
// returned here into elements (always as text), and node tests import it directly.
//
// A "line" is a list of segments { text, tone } with tone 'up', 'down' or '' so that only
// the page decides how a colour is shown.

const DAY_MS = 86_400_000;
export const BILLBOARD_DAYS = 30;

export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const num = (v) => (isNum(v) ? v : Number(v));
export const signed = (v, digits) => (v >= 0 ? '+' : '') + v.toFixed(digits);
export const toneOf = (v) => (v >= 0 ? 'up' : 'down');
export const monthDay = (date) => String(date ?? '').slice(5, 10);
const fixedOr = (v, digits) => (isNum(v) ? v.toFixed(digits) : '--');
const seg = (text, tone = '') => ({ text, tone });

// ---------- formatters ----------

export function fmtAmt(v) {
  const sign = v >= 0 ? '+' : '-';
  const a = Math.abs(v);
  if (a >= 1e8) return sign + (a / 1e8).toFixed(2) + '亿';
  if (a >= 1e4) return sign + (a / 1e4).toFixed(0) + '万';
  return sign + a.toFixed(0);
}

export function fmtCap(v) {
  if (!(v > 0)) return '--';
  if (v >= 1e12) return (v / 1e12).toFixed(2) + '万亿';
  const yi = v / 1e8;
  return yi.toFixed(yi >= 100 ? 0 : 1) + '亿';
}

export function fmtShares(v) {
  if (!(v > 0)) return '--';
  if (v >= 1e8) return (v / 1e8).toFixed(2) + '亿股';
  return (v / 1e4).toFixed(0) + '万股';
}

export function fmtFin(v) {
  if (!isNum(v)) return '--';
  const sign = v < 0 ? '-' : '';
  const a = Math.abs(v);
  if (a >= 1e12) return sign + (a / 1e12).toFixed(2) + '万亿';
  if (a >= 1e8) return sign + (a / 1e8).toFixed(1) + '亿';
  if (a >= 1e4) return sign + (a / 1e4).toFixed(0) + '万';
  return sign + a.toFixed(0);
}

export const fmtYoy = (v) => (isNum(v) ? '(' + signed(v, 1) + '%)' : '');

const REASON_PREFIX = '非ST、*ST和S证券';
const REASON_MAX = 20;

export function shortReason(reason) {
  let text = String(reason ?? '');
  if (text.startsWith(REASON_PREFIX)) text = text.slice(REASON_PREFIX.length);
  const chars = Array.from(text);
  return chars.length > REASON_MAX ? chars.slice(0, REASON_MAX).join('') + '…' : text;
}

// ---------- chart read-outs ----------

export const barChangePct = (bar) => (num(bar.open) ? (num(bar.close) - num(bar.open)) / num(bar.open) * 100 : 0);

// The info bar always describes the newest bar, whatever part of the series is on screen.
export function infoItems(bar) {
  const tone = toneOf(num(bar.close) - num(bar.open));
  const pct = barChangePct(bar);
  return [
    { label: '开', value: fixedOr(num(bar.open), 2), tone: '' },
    { label: '收', value: fixedOr(num(bar.close), 2), tone },
    { label: '高', value: fixedOr(num(bar.high), 2), tone: '' },
    { label: '低', value: fixedOr(num(bar.low), 2), tone: '' },
    { label: '', value: signed(pct, 2) + '%', tone: toneOf(pct) },
  ];
}

const CROSS = { gold: { text: '金叉', tone: 'up' }, dead: { text: '死叉', tone: 'down' } };

export function stripGroups(summary) {
  if (!summary) return [];
  const { macd = {}, kdj = {}, rsi = {}, boll = {} } = summary;
  const v = (label, value, digits) => ({ label, value: fixedOr(value, digits) });
  return [
    { title: 'MACD', cross: CROSS[macd.cross] ?? null, values: [v('DIF', macd.dif, 2), v('DEA', macd.dea, 2), v('M', macd.macd, 2)] },
    { title: 'KDJ', cross: CROSS[kdj.cross] ?? null, values: [v('K', kdj.k, 1), v('D', kdj.d, 1), v('J', kdj.j, 1)] },
    { title: '', cross: null, values: [v('RSI6', rsi.r6, 1), v('RSI12', rsi.r12, 1)] },
    { title: 'BOLL', cross: null, values: [v('上', boll.up, 2), v('中', boll.mid, 2), v('下', boll.low, 2)] },
  ];
}

const pad2 = (n) => String(n).padStart(2, '0');
export const localHM = (ms) => {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
};

export function statusText(code, count, { mobile = false, preview = false, stale = false, ts = 0 } = {}) {
  const hint = mobile ? '双指缩放 / 单指平移' : '滚轮缩放 / 拖动平移';
  let text = `${String(code).toUpperCase()} · 共 ${count} 根 · 前复权 · ${hint}`;
  if (preview) text += ' · 预览模拟数据';
  else if (stale) text += ` · ⚠ 网络波动，显示 ${localHM(ts)} 缓存数据（切周期可重试）`;
  return text;
}

export const failureText = (code) => `${String(code).toUpperCase()} · K线加载失败（网络波动，不会用模拟数据冒充真实价） `;

export function chipStatParts(chips) {
  const pct = chips.profitRatio * 100;
  return [
    seg('获利 '),
    seg(pct.toFixed(1) + '%', pct >= 50 ? 'up' : 'down'),
    seg(` · 均价 ${chips.avgCost.toFixed(2)} · 现价 ${chips.current.toFixed(2)}`),
  ];
}

// ---------- preview bars (plain browser preview only, never inside the program) ----------

export function previewBars(code, now = Date.now()) {
  let seed = 7;
  for (const ch of String(code)) seed += ch.charCodeAt(0);
  let price = 20 + (seed % 180);
  const rnd = () => {
    seed = (seed * 9301 + 49297) % 233280;
    return seed / 233280;
  };
  const todayUtc = Math.floor(now / DAY_MS) * DAY_MS;
  const first = todayUtc - 250 * DAY_MS + DAY_MS;
  const bars = [];
  for (let i = 0; i < 250; i++) {
    const open = price;
    const drift = (rnd() - 0.48) * price * 0.04;
    const close = Math.max(1, open + drift);
    const high = Math.max(open, close) * (1 + rnd() * 0.015);
    const low = Math.min(open, close) * (1 - rnd() * 0.015);
    const volume = 10000 + rnd() * 90000;
    const amount = volume * 100 * (high + low + close) / 3;
    const turnover = 1 + rnd() * 4;
    bars.push({ date: new Date(first + i * DAY_MS).toISOString().slice(0, 10), open, close, high, low, volume, amount, turnover });
    price = close;
  }
  return bars;
}

// ---------- per-day caches ----------

const nonEmptyList = (v) => Array.isArray(v) && v.length > 0;
const anyList = (v) => Array.isArray(v);

// Usable cached value and accepted fresh answer are the same test for every item: boards
// need a name (the wrapper already turns an empty list into null), lists may be empty (an
// empty dividend list means "never paid" and is an answer worth keeping for the day).
export const DAILY_ITEMS = Object.freeze({
  boards: { prefix: 'boards_', member: 'boards', ok: nonEmptyList },
  divi: { prefix: 'divi_', member: 'list', ok: anyList },
  share: { prefix: 'share_', member: 'info', ok: (v) => !!v && num(v.total_shares) > 0 },
  fin: { prefix: 'fin_', member: 'fin', ok: (v) => !!v && typeof v.report === 'string' && v.report !== '' },
  margin: { prefix: 'margin_', member: 'list', ok: anyList },
  lhb: { prefix: 'lhbd_', member: 'list', ok: anyList },
});

// Today's cached value without a request; otherwise a fresh answer (stored for today); a
// failed request falls back to the last usable value of any day, else null.
export async function dailyCached(item, code, fetch, { get, set, today }) {
  const key = item.prefix + code;
  const cached = await get(key, null);
  const payload = cached && typeof cached === 'object' ? cached[item.member] : undefined;
  const usable = item.ok(payload);
  if (usable && cached.date === today) return payload;
  let fresh = null;
  try {
    fresh = await fetch(code);
  } catch (e) {
    console.warn('详情数据获取失败:', e);
  }
  if (item.ok(fresh)) {
    set(key, { date: today, [item.member]: fresh });
    return fresh;
  }
  return usable ? payload : null;
}

// Billboard entries whose day (local midnight) lies within the last 30 days.
export function recentBillboard(list, now = Date.now()) {
  if (!Array.isArray(list)) return null;
  return list.filter((e) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(e?.date ?? ''));
    if (!m) return false;
    const day = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
    return now - day <= BILLBOARD_DAYS * DAY_MS;
  });
}

// ---------- the detail panel ----------

// Quote volume comes as the provider sends it: Sina counts shares, Eastmoney lots of 100.
export const quoteLots = (q) => (q.source === 'sina' ? num(q.volume) / 100 : num(q.volume));

const price2 = (v) => (isNum(v) && v !== 0 ? v.toFixed(2) : '--');
const cell = (label, value, tone = '') => ({ label, value, tone });

function marketValue(price, shares, cap) {
  return price > 0 && num(shares) > 0 ? price * num(shares) : num(cap);
}

export function quoteCells(q, flow, share) {
  const prev = num(q.prev_close);
  const lots = quoteLots(q);
  const amount = num(q.amount);
  const change = num(q.change);
  const cells = [
    cell('今开', price2(num(q.open))),
    cell('昨收', price2(prev)),
    cell('最高', price2(num(q.high)), 'up'),
    cell('最低', price2(num(q.low)), 'down'),
    cell('换手率', flow && isNum(flow.turnover) && flow.turnover !== 0 ? flow.turnover.toFixed(2) + '%' : '--'),
    cell('振幅', prev > 0 && num(q.high) > 0 ? ((num(q.high) - num(q.low)) / prev * 100).toFixed(2) + '%' : '--'),
    cell('成交量', lots > 0 ? Math.round(lots / 1e4) + '万手' : '--'),
    cell('成交额', amount > 0 ? (amount / 1e8).toFixed(2) + '亿' : '--'),
    isNum(change) ? cell('涨跌额', signed(change, 2), toneOf(change)) : cell('涨跌额', '--'),
  ];
  if (share) {
    const price = num(q.price);
    const pe = num(share.pe);
    cells.push(
      cell('总市值', fmtCap(marketValue(price, share.total_shares, share.total_cap))),
      cell('流通市值', fmtCap(marketValue(price, share.float_shares, share.float_cap))),
      cell('总股本', fmtShares(num(share.total_shares))),
      cell('流通股', fmtShares(num(share.float_shares))),
      cell('市盈(动)', isNum(pe) && pe !== 0 ? pe.toFixed(2) : '--', pe < 0 ? 'down' : ''),
      cell('市净率', num(share.pb) > 0 ? num(share.pb).toFixed(2) : '--'),
    );
  }
  return cells;
}

export function finLine(fin) {
  if (!fin) return null;
  const parts = [];
  if (isNum(fin.revenue)) parts.push('营收 ' + fmtFin(fin.revenue) + fmtYoy(fin.revenue_yoy));
  if (isNum(fin.net_profit)) parts.push('净利 ' + fmtFin(fin.net_profit) + fmtYoy(fin.net_profit_yoy));
  if (isNum(fin.eps)) parts.push('EPS ' + fin.eps.toFixed(2));
  if (isNum(fin.roe)) parts.push('ROE ' + fin.roe.toFixed(1) + '%');
  if (isNum(fin.gross_margin)) parts.push('毛利 ' + fin.gross_margin.toFixed(1) + '%');
  if (isNum(fin.debt_ratio)) parts.push('负债 ' + fin.debt_ratio.toFixed(1) + '%');
  if (!parts.length) return null;
  return [seg('财报 ' + fin.report + ' · ' + parts.join(' · '))];
}

export function marginLine(list) {
  if (!list || !list.length) return null;
  const [now, before] = list;
  const line = [seg(`两融(${monthDay(now.date)}) 融资余额 ${fmtFin(num(now.rzye))}`)];
  if (before) {
    const delta = num(now.rzye) - num(before.rzye);
    line.push(seg(' '), seg(fmtAmt(delta), toneOf(delta)));
  }
  line.push(seg(` · 融券 ${fmtFin(num(now.rqye))} · 合计 ${fmtFin(num(now.rzrqye))}`));
  return line;
}

export function billboardLine(recent) {
  if (!recent || !recent.length) return null;
  const e = recent[0];
  const net = num(e.net);
  const more = recent.length > 1 ? ` · 近30日${recent.length}次` : '';
  return [seg(`龙虎榜 ${monthDay(e.date)} 净买 `), seg(fmtAmt(net), toneOf(net)), seg(' · ' + shortReason(e.reason) + more)];
}

const dividendState = (d, exLabel) => (d.ex_date ? exLabel + d.ex_date : d.progress || '待实施');

export function dividendLine(list) {
  if (!list || !list.length) return null;
  const d = list[0];
  const y = num(d.yield_pct);
  return [seg(`最近分红 ${d.plan} · ${dividendState(d, '除权 ')}${y > 0.005 ? ` · 股息率 ${y.toFixed(2)}%` : ''}`)];
}

const FLOW_ROWS = [['主力净流入', 'main'], ['超大单', 'super_big'], ['大单', 'big'], ['中单', 'mid'], ['小单', 'small']];
const FLOW_MAX_PCT = 50;
const FLOW_MIN_PCT = 6;

// Share of the track (percent) a bar takes: half the track for the largest value, never a
// sliver too thin to see.
export function flowBarWidth(value, scale) {
  if (!value) return 0;
  return Math.min(FLOW_MAX_PCT, Math.max(FLOW_MIN_PCT, Math.abs(value) / scale * FLOW_MAX_PCT));
}

export function flowRows(flow) {
  if (!flow) return null;
  const values = FLOW_ROWS.map(([, f]) => num(flow[f]) || 0);
  if (values.every((v) => v === 0)) return null;
  const scale = Math.max(1, ...values.map(Math.abs));
  return FLOW_ROWS.map(([label, f], i) => {
    const v = values[i];
    const pct = flow[f + '_pct'];
    return {
      label, inflow: v >= 0, width: flowBarWidth(v, scale), tone: toneOf(v),
      text: fmtAmt(v) + (isNum(pct) && pct !== 0 ? ` (${signed(pct, 2)}%)` : ''),
    };
  });
}

export function historyCells(flows) {
  if (!flows || !flows.length) return null;
  return flows.slice(-5).map((d) => ({ day: monthDay(d.date), text: fmtAmt(num(d.main)), tone: toneOf(num(d.main)) }));
}

// ---------- the AI context ----------

const CROSS_WORD = { gold: '金叉', dead: '死叉' };
const crossWord = (c) => CROSS_WORD[c] ?? '无交叉';

function finItems(fin) {
  const items = [];
  if (isNum(fin.revenue)) items.push('营业收入 ' + fmtFin(fin.revenue) + fmtYoy(fin.revenue_yoy));
  if (isNum(fin.net_profit)) items.push('归母净利润 ' + fmtFin(fin.net_profit) + fmtYoy(fin.net_profit_yoy));
  if (isNum(fin.eps)) items.push('每股收益 ' + fin.eps.toFixed(2) + '元');
  if (isNum(fin.roe)) items.push('ROE ' + fin.roe.toFixed(2) + '%');
  if (isNum(fin.gross_margin)) items.push('毛利率 ' + fin.gross_margin.toFixed(1) + '%');
  if (isNum(fin.debt_ratio)) items.push('资产负债率 ' + fin.debt_ratio.toFixed(1) + '%');
  return items;
}

function extrasLines(ex, lastClose) {
  const lines = [];
  if (ex.boards?.length) lines.push('所属概念/板块: ' + ex.boards.map((b) => b.name).join('、'));
  if (ex.flows?.length) {
    const last = ex.flows.slice(-5);
    const sum = last.reduce((s, d) => s + (num(d.main) || 0), 0);
    lines.push(`近${last.length}日主力净流入(日): ` + last.map((d) => `${monthDay(d.date)} ${fmtAmt(num(d.main))}`).join('，')
      + '；合计 ' + fmtAmt(sum));
  }
  if (ex.share) {
    const s = ex.share;
    const pe = num(s.pe);
    lines.push(`总市值约 ${fmtCap(marketValue(lastClose, s.total_shares, s.total_cap))}（总股本 ${fmtShares(num(s.total_shares))}，`
      + `流通股 ${fmtShares(num(s.float_shares))}）` + (isNum(pe) && pe !== 0 ? `，动态市盈率 ${pe.toFixed(1)}` : ''));
  }
  if (ex.divi?.length) {
    const d = ex.divi[0];
    const y = num(d.yield_pct);
    lines.push(`最近分红: ${d.plan}（${dividendState(d, '除权日 ')}${y > 0.005 ? `，公告时点股息率 ${y.toFixed(2)}%` : ''}）`);
  }
  if (ex.fin) {
    const items = finItems(ex.fin);
    if (items.length) lines.push(`核心财务指标(${ex.fin.report}): ` + items.join('，'));
  }
  if (ex.margin?.length) {
    const [now, before] = ex.margin;
    lines.push(`融资融券(${now.date}): 融资余额 ${fmtFin(num(now.rzye))}，融券余额 ${fmtFin(num(now.rqye))}，两融合计 `
      + fmtFin(num(now.rzrqye)) + (before ? `，融资余额较上日 ${fmtAmt(num(now.rzye) - num(before.rzye))}` : ''));
  }
  if (ex.lhb?.length) {
    const e = ex.lhb[0];
    lines.push(`龙虎榜: ${e.date} 上榜（${e.reason}），席位净买额 ${fmtAmt(num(e.net))}（买入 ${fmtFin(num(e.buy))}/卖出 `
      + `${fmtFin(num(e.sell))}）` + (ex.lhb.length > 1 ? `，近30日共上榜 ${ex.lhb.length} 次` : ''));
  }
  return lines;
}

// Only figures the program fetched: bars, their chip distribution and indicators, and the
// detail items that arrived for this very security.
export function buildContext({ name, code, data, chips, summary, extras }) {
  const L = data[data.length - 1];
  const close = num(L.close);
  const lines = ['截至最新交易日，本股真实数据如下：'];
  lines.push(`${name}（${String(code).toUpperCase()}）现价 ${close.toFixed(2)}，今日 ${signed(barChangePct(L), 2)}%`);
  lines.push(`上一收盘价 ${close.toFixed(2)}`);
  if (chips) {
    lines.push(`筹码分布：获利比例 ${(chips.profitRatio * 100).toFixed(1)}%，平均成本 ${chips.avgCost.toFixed(2)}，`
      + `成本区间 ${chips.minPrice.toFixed(2)}–${chips.maxPrice.toFixed(2)}`);
  }
  if (summary) {
    const { macd, kdj, rsi, boll } = summary;
    const r0 = (v) => fixedOr(v, 0);
    const r2 = (v) => fixedOr(v, 2);
    lines.push(`技术指标(通达信口径)：MACD ${crossWord(macd.cross)}(DIF ${r2(macd.dif)}/DEA ${r2(macd.dea)})；`
      + `KDJ ${crossWord(kdj.cross)}(K${r0(kdj.k)}/D${r0(kdj.d)}/J${r0(kdj.j)})；RSI6 ${r0(rsi.r6)}；`
      + `BOLL 上${r2(boll.up)}/中${r2(boll.mid)}/下${r2(boll.low)}`);
  }
  if (data.length >= 20) {
    const c = num(data[data.length - 20].close);
    if (c) lines.push(`近20交易日累计 ${((close - c) / c * 100).toFixed(1)}%`);
  }
  if (extras && extras.code === code) lines.push(...extrasLines(extras, close));
  return lines.join('\n');
}

// ---------- the prediction ----------

const CANDLE = ['open', 'high', 'low', 'close'];

export const validPrediction = (ans) => !!ans && typeof ans === 'object'
  && CANDLE.every((k) => isNum(ans[k]) && ans[k] > 0);

export function predictionBoxParts(pred, lastClose) {
  const change = lastClose ? (pred.close - lastClose) / lastClose * 100 : 0;
  const confTone = { 高: 'up', 低: 'down' }[pred.confidence] ?? '';
  return {
    prices: [
      { label: '开', value: pred.open.toFixed(2), tone: '' },
      { label: '高', value: pred.high.toFixed(2), tone: '' },
      { label: '低', value: pred.low.toFixed(2), tone: '' },
      { label: '收', value: pred.close.toFixed(2), tone: toneOf(change) },
    ],
    change: { text: `(${signed(change, 2)}%)`, tone: toneOf(change) },
    confidence: [seg('置信度 '), seg(pred.confidence, confTone), seg(pred.basis ? ' · 依据：' + pred.basis : '')],
  };
}
