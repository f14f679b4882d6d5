// The invented market every simulated provider reads: a fixed universe and one smooth walk per
// security. Quotes, K-lines, fund flows, reports and news are all derived from the same walk, so
// figures agree wherever two services overlap (the last daily close is the current price, the
// day before it is the previous close, index moves match the sentiment inputs).
//
// Every function is pure over a clock { started, now } (milliseconds); nothing here does I/O.

const MINUTE = 60000;
const DAY = 86400000;
const CHINA_OFFSET = 8 * 3600000;
const YI = 1e8;

// code, name, pinyin initials, previous close, total and float shares (亿), annual EPS, book value per
// share, base daily turnover %, industry board name and code, concept boards.
const STOCK_ROWS = [
  ['sh600519', '贵州茅台', 'GZMT', 1688.0, 12.56, 12.56, 68.6, 205, 0.3, '酿酒行业', 'BK0477', ['白酒', '消费龙头']],
  ['sz000858', '五粮液', 'WLY', 142.3, 38.8, 38.8, 8.2, 38, 0.6, '酿酒行业', 'BK0477', ['白酒', '国企改革']],
  ['sz000568', '泸州老窖', 'LZLJ', 138.5, 14.7, 14.7, 9.1, 32, 0.7, '酿酒行业', 'BK0477', ['白酒']],
  ['sz000001', '平安银行', 'PAYH', 11.42, 194.1, 194.1, 2.3, 22, 0.5, '银行', 'BK0475', ['低估值', '金融科技']],
  ['sh600036', '招商银行', 'ZSYH', 35.2, 252.2, 206.3, 5.8, 38, 0.3, '银行', 'BK0475', ['低估值', '高股息']],
  ['sh601318', '中国平安', 'ZGPA', 48.9, 182.1, 108.3, 6.5, 50, 0.5, '保险', 'BK0474', ['金融科技', '高股息']],
  ['sh600030', '中信证券', 'ZXZQ', 21.6, 148.2, 126.6, 1.4, 19, 1.1, '证券', 'BK0473', ['券商概念', '互联金融']],
  ['sz300059', '东方财富', 'DFCF', 14.2, 158.7, 132.0, 0.6, 4.6, 2.6, '证券', 'BK0473', ['互联金融', '券商概念']],
  ['sz300750', '宁德时代', 'NDSD', 198.6, 44.0, 39.5, 11.2, 52, 0.6, '电池', 'BK1033', ['锂电池', '储能']],
  ['sz002594', '比亚迪', 'BYD', 252.1, 29.1, 11.6, 13.8, 48, 1.0, '汽车整车', 'BK1029', ['新能源车', '刀片电池']],
  ['sh688981', '中芯国际', 'ZXGJ', 52.8, 79.7, 19.8, 0.6, 18, 1.8, '半导体', 'BK1036', ['芯片', '国产替代']],
  ['sh601012', '隆基绿能', 'LJLN', 21.4, 75.8, 75.8, -0.9, 7.5, 1.4, '光伏设备', 'BK1031', ['光伏', 'BC电池']],
  ['sz000333', '美的集团', 'MDJT', 64.5, 76.6, 68.4, 4.9, 24, 0.5, '家电行业', 'BK0456', ['智能家居', '机器人']],
  ['sh600900', '长江电力', 'CJDL', 27.9, 244.7, 244.7, 1.3, 8.5, 0.3, '电力行业', 'BK0428', ['水电', '高股息']],
  ['sh601899', '紫金矿业', 'ZJKY', 16.8, 265.8, 205.9, 1.2, 5.1, 0.9, '贵金属', 'BK0732', ['黄金', '铜']],
  ['sz002415', '海康威视', 'HKWS', 31.5, 92.3, 90.1, 1.6, 8.2, 0.6, '计算机设备', 'BK0735', ['人工智能', '安防']],
  ['sh600276', '恒瑞医药', 'HRYY', 46.2, 63.8, 63.8, 0.8, 7.0, 0.8, '化学制药', 'BK0465', ['创新药']],
  ['sh601857', '中国石油', 'ZGSY', 8.62, 1830, 1610, 0.88, 7.6, 0.2, '石油行业', 'BK0464', ['天然气', '高股息']],
  ['sh600028', '中国石化', 'ZGSH', 6.18, 1219, 955, 0.5, 6.9, 0.3, '石油行业', 'BK0464', ['国企改革']],
  ['sz000063', '中兴通讯', 'ZXTX', 32.4, 47.8, 40.1, 1.9, 14, 1.5, '通信设备', 'BK0448', ['5G', '算力']],
  ['sh601138', '工业富联', 'GYFL', 21.8, 198.6, 198.6, 1.1, 7.0, 0.9, '消费电子', 'BK1037', ['算力', '服务器']],
  ['sz002230', '科大讯飞', 'KDXF', 45.6, 23.1, 21.7, 0.3, 7.5, 2.1, '软件开发', 'BK0737', ['人工智能', '大模型']],
  ['sh600050', '中国联通', 'ZGLT', 5.21, 317, 317, 0.26, 4.6, 0.8, '通信服务', 'BK0736', ['算力', '5G']],
  ['sz300760', '迈瑞医疗', 'MRYL', 262.0, 12.1, 12.1, 9.6, 43, 0.4, '医疗器械', 'BK1041', ['医疗器械']],
  ['sh600150', '中国船舶', 'ZGCB', 33.6, 44.7, 44.7, 0.8, 12, 1.3, '船舶制造', 'BK0729', ['军工', '国企改革']],
  ['sh601006', '大秦铁路', 'DQTL', 6.35, 186, 186, 0.6, 7.5, 0.3, '铁路公路', 'BK0421', ['高股息']],
  ['sz300124', '汇川技术', 'HCJS', 58.9, 26.9, 23.1, 1.8, 10, 0.9, '专用设备', 'BK0910', ['机器人', '工业母机']],
  ['sz002475', '立讯精密', 'LXJM', 36.4, 72.3, 71.8, 1.5, 9.2, 1.2, '电子元件', 'BK0459', ['消费电子', '苹果概念']],
  ['sh603259', '药明康德', 'YMKD', 52.7, 28.9, 24.9, 3.2, 19, 1.3, '医疗服务', 'BK0727', ['CXO', '创新药']],
  ['sh600941', '中国移动', 'ZGYD', 104.5, 213.9, 8.4, 6.4, 62, 0.5, '通信服务', 'BK0736', ['高股息', '算力']],
];

// code, name, pinyin, previous close, Eastmoney symbol (overseas only)
const INDEX_ROWS = [
  ['sh000001', '上证指数', 'SZZS', 3280.5], ['sz399001', '深证成指', 'SZCZ', 10480.2],
  ['sz399006', '创业板指', 'CYBZ', 2105.6], ['sh000300', '沪深300', 'HS300', 3890.7],
];
const OVERSEAS_ROWS = [['int_dji', '道琼斯', 'DQS', 38950.3, 'DJIA'], ['int_nasdaq', '纳斯达克', 'NSDK', 16320.4, 'NDX']];
const FUND_ROWS = [['sh510300', '沪深300ETF', 'HS300ETF', 3.95, 900, 900]];

// The fourteen sector boards the market page asks for (Eastmoney board codes).
export const SECTORS = [
  ['BK0475', '银行'], ['BK0464', '石油行业'], ['BK0727', '医疗服务'], ['BK0473', '证券'], ['BK0438', '食品饮料'],
  ['BK0447', '互联网服务'], ['BK0448', '通信设备'], ['BK0428', '电力行业'], ['BK0737', '软件开发'],
  ['BK0421', '铁路公路'], ['BK0477', '酿酒行业'], ['BK0459', '电子元件'], ['BK0729', '船舶制造'], ['BK0910', '专用设备'],
];

const TENS = [1, 10, 100, 1000, 10000, 100000, 1000000];
export const round = (x, digits) => Math.round(x * TENS[digits]) / TENS[digits];
export const clamp = (x, low, high) => Math.min(high, Math.max(low, x));

export function seedOf(text) {
  let h = 2166136261;
  for (const c of text) h = Math.imul(h ^ c.charCodeAt(0), 16777619) >>> 0;
  return h;
}
// A deterministic uniform number in [0, 1) for a key.
export function uniform(key) {
  let a = seedOf(key);
  a = (a + 0x6D2B79F5) >>> 0;
  let t = Math.imul(a ^ (a >>> 15), 1 | a);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
// Roughly normal, mean 0, standard deviation about 1.
const gauss = (key) => (uniform(key + 'a') + uniform(key + 'b') + uniform(key + 'c') - 1.5) * 2;

function makeSecurity(fields) {
  const s = seedOf(fields.code);
  return { beta: 0.7 + (s % 60) / 100, digits: fields.base < 10 ? (fields.kind === 'fund' ? 3 : 2) : 2, ...fields };
}

const SECURITIES = new Map();
for (const [code, name, pinyin, base, total, float, eps, bvps, turnover, industry, industryCode, concepts] of STOCK_ROWS) {
  SECURITIES.set(code, makeSecurity({ code, name, pinyin, base, kind: 'stock', totalShares: total * YI,
    floatShares: float * YI, eps, bvps, turnover, industry, industryCode, concepts }));
}
for (const [code, name, pinyin, base] of INDEX_ROWS) {
  SECURITIES.set(code, makeSecurity({ code, name, pinyin, base, kind: 'index', floatShares: 3e12, turnover: 1.2, beta: 1, shareValue: 12 }));
}
for (const [code, name, pinyin, base, symbol] of OVERSEAS_ROWS) {
  SECURITIES.set(code, makeSecurity({ code, name, pinyin, base, kind: 'overseas', symbol, floatShares: 6e10, turnover: 0.5, beta: 0.4, shareValue: 40 }));
}
for (const [code, name, pinyin, base, total, float] of FUND_ROWS) {
  SECURITIES.set(code, makeSecurity({ code, name, pinyin, base, kind: 'fund', totalShares: total * YI,
    floatShares: float * YI, turnover: 1.5 }));
}

export const security = (code) => SECURITIES.get(code) ?? null;
export const allSecurities = () => [...SECURITIES.values()];
export const stocks = () => allSecurities().filter((s) => s.kind === 'stock');

// --- Code forms -------------------------------------------------------------------------------

export const six = (code) => code.slice(2);
export function secidOf(sec) {
  if (sec.kind === 'overseas') return `100.${sec.symbol}`;
  return `${sec.code.startsWith('sh') ? 1 : 0}.${six(sec.code)}`;
}
// "1.600519" → the security; "90.BK0475" → null (boards are not securities).
export function securityOfSecid(secid) {
  const [market, id] = String(secid).split('.');
  if (market === '1') return security('sh' + id);
  if (market === '0') return security('sz' + id);
  if (market === '100') return allSecurities().find((s) => s.symbol === id) ?? null;
  return null;
}
// A bare six-digit code (as in data-center filters) → the A-share security.
export const securityOfSix = (code) => [security('sh' + code), security('sz' + code)].find((s) => s?.kind === 'stock') ?? null;

// --- The walk ---------------------------------------------------------------------------------

function marketFactor(t) {
  const m = t / MINUTE;
  return 0.009 * Math.sin(m / 11 + 1.3) + 0.005 * Math.sin(m / 3.1 + 0.4);
}

// Relative move against the previous close, t milliseconds after the simulator started.
export function drift(sec, t) {
  const s = seedOf(sec.code);
  const m = t / MINUTE;
  const own = 0.012 * Math.sin(m / 7 + (s % 97)) + 0.007 * Math.sin(m / 2.3 + (s % 31))
    + 0.003 * Math.sin(m * 1.7 + (s % 13));
  const bias = ((s % 200) - 100) / (sec.kind === 'stock' ? 8000 : 24000);
  return sec.beta * marketFactor(t) + (sec.kind === 'stock' ? 1 : 0.35) * own + bias;
}

const priceAt = (sec, t) => round(sec.base * (1 + drift(sec, t)), sec.digits);
export const openOf = (sec) => round(sec.base * (1 + drift(sec, 0) / 3), sec.digits);

// Highest and lowest minute price since the start; extended incrementally for the live clock.
const extremesSeen = new Map();
function extremes(sec, minutes) {
  const cached = extremesSeen.get(sec.code);
  const past = cached && cached.minutes > minutes;  // an earlier moment (news items): not cached
  const open = openOf(sec);
  let seen = cached && !past ? cached : { minutes: -1, high: open, low: open };
  for (let k = seen.minutes + 1; k <= minutes; k++) {
    const p = priceAt(sec, k * MINUTE);
    seen = { minutes: k, high: Math.max(seen.high, p), low: Math.min(seen.low, p) };
  }
  if (!past) extremesSeen.set(sec.code, seen);
  return seen;
}

const elapsed = (clock) => Math.max(0, clock.now - clock.started);
const baseVolume = (sec) => sec.floatShares * sec.turnover / 100;

// The security's quote now: prices in yuan (or points), volume in shares, amount in yuan.
export function quoteOf(sec, clock) {
  const t = elapsed(clock);
  const prevClose = sec.base;
  const open = openOf(sec);
  const price = priceAt(sec, t);
  const seen = extremes(sec, Math.floor(t / MINUTE));
  const high = Math.max(seen.high, price);
  const low = Math.min(seen.low, price);
  const volume = Math.round(baseVolume(sec) * (0.25 + 0.75 * (1 - Math.exp(-t / (2 * 3600000))))
    * (0.8 + 0.4 * uniform(sec.code + 'vol')) / 100) * 100;
  const amount = round(volume * (sec.shareValue ?? (open + price + high + low) / 4), 2);
  const change = round(price - prevClose, sec.digits + 1);
  const changePct = round((price / prevClose - 1) * 100, 2);
  const turnover = sec.kind === 'stock' || sec.kind === 'fund' ? round(volume / sec.floatShares * 100, 2) : 0;
  return { code: sec.code, name: sec.name, open, prevClose, price, high, low, change, changePct, volume, amount, turnover };
}

// --- Today's fund flow ------------------------------------------------------------------------

// Net inflows by order size in yuan (they sum to zero) and their shares of the day's amount.
export function fundFlowOf(sec, clock) {
  const q = quoteOf(sec, clock);
  const m = elapsed(clock) / MINUTE;
  const mainPct = clamp(q.changePct * 2.2 + 6 * Math.sin(m / 9 + (seedOf(sec.code) % 17)), -25, 25);
  const main = round(q.amount * mainPct / 100, 0);
  const superBig = round(main * 0.62, 0);
  const big = main - superBig;
  const mid = round(-main * 0.45 + q.amount * 0.01 * Math.sin(m / 5), 0);
  const small = -main - mid;
  const pct = (v) => (q.amount > 0 ? round(v / q.amount * 100, 2) : 0);
  return { quote: q, main, mainPct: pct(main), superBig, superBigPct: pct(superBig), big, bigPct: pct(big),
    mid, midPct: pct(mid), small, smallPct: pct(small) };
}

// --- Calendar ---------------------------------------------------------------------------------

export const chinaDate = (ms) => new Date(ms + CHINA_OFFSET).toISOString().slice(0, 10);
export const chinaTime = (ms) => new Date(ms + CHINA_OFFSET).toISOString().slice(11, 19);
const dayMs = (date) => Date.parse(date + 'T00:00:00Z');
const weekdayAt = (ms) => (Math.floor(ms / DAY) + 4) % 7;  // 1970-01-01 was a Thursday
const weekday = (date) => weekdayAt(dayMs(date));
const isoDate = (ms) => new Date(ms).toISOString().slice(0, 10);
export const addDays = (date, n) => isoDate(dayMs(date) + n * DAY);
export const isTradingDay = (date) => weekday(date) !== 0 && weekday(date) !== 6;

// The latest trading day on or before the clock's China date (weekends only; no holiday table).
export function latestTradingDay(clock) {
  let date = chinaDate(clock.now);
  while (!isTradingDay(date)) date = addDays(date, -1);
  return date;
}

// The last n trading days, oldest first, ending with `last`.
export function tradingDays(last, n) {
  const days = [];
  for (let ms = dayMs(last); days.length < n; ms -= DAY) {
    const day = weekdayAt(ms);
    if (day !== 0 && day !== 6) days.push(isoDate(ms));
  }
  return days.reverse();
}

// --- Daily history ----------------------------------------------------------------------------

const limitOf = (sec) => (/^(sz30|sh688)/.test(sec.code) ? 0.2 : 0.1);

// Days on which a stock made the billboard: a limit-sized move, known in advance from the date.
export const billboardDay = (sec, date) => sec.kind === 'stock' && uniform(`${sec.code}|${date}|lhb`) < 0.02;

// Return of `date` against the day before, before the pull towards the long-term trend.
function dailyReturn(sec, date) {
  if (billboardDay(sec, date)) {
    const size = 0.072 + 0.02 * uniform(`${sec.code}|${date}|size`);
    return uniform(`${sec.code}|${date}|sign`) < 0.6 ? size : -size;
  }
  const vol = sec.kind === 'stock' ? 0.013 : 0.008;
  return gauss(`${sec.code}|${date}|r`) * vol;
}

// The n daily bars before the trading day `today`, oldest first: walked backwards from the
// previous close with a slow pull towards a gently rising trend. A longer walk ends in the same
// bars as a shorter one, so the longest computed is kept per security for the day.
const pastWalks = new Map();
function pastBars(sec, today, n) {
  const cached = pastWalks.get(sec.code);
  if (cached && cached.today === today && cached.bars.length >= n) return cached.bars.slice(cached.bars.length - n);
  const dates = tradingDays(today, n + 2).slice(0, -1);  // the day before the first bar … yesterday
  const last = dates.length - 1;
  const closes = new Array(dates.length);
  closes[last] = sec.base;
  const growth = 0.05 / 250;
  const limit = limitOf(sec) - 0.005;
  for (let i = last; i >= 1; i--) {
    const anchor = sec.base * Math.exp(-growth * (last - i + 1));
    const r = clamp(dailyReturn(sec, dates[i]) + 0.05 * Math.log(closes[i] / anchor), -limit, limit);
    closes[i - 1] = closes[i] / (1 + r);
  }
  const bars = [];
  for (let i = 1; i <= last; i++) {
    const date = dates[i];
    const close = round(closes[i], sec.digits);
    const prev = closes[i - 1];
    const open = round(prev * (1 + gauss(`${sec.code}|${date}|gap`) * 0.004), sec.digits);
    const high = round(Math.max(open, close) * (1 + uniform(`${sec.code}|${date}|h`) * 0.012), sec.digits);
    const low = round(Math.min(open, close) * (1 - uniform(`${sec.code}|${date}|l`) * 0.012), sec.digits);
    const volume = Math.round(baseVolume(sec) * (0.6 + 0.8 * uniform(`${sec.code}|${date}|v`))
      * (1 + 4 * Math.abs(close / prev - 1)) / 100) * 100;
    bars.push(barOf(sec, date, open, close, high, low, volume, round(prev, sec.digits)));
  }
  pastWalks.set(sec.code, { today, bars });
  return bars;
}

// Daily bars, oldest first; the last is today's, built from the live quote.
export function dailyBars(sec, clock, n) {
  const today = latestTradingDay(clock);
  const q = quoteOf(sec, clock);
  const live = { ...barOf(sec, today, q.open, q.price, q.high, q.low, q.volume, q.prevClose), amount: q.amount };
  return n > 1 ? [...pastBars(sec, today, n - 1), live] : [live];
}

function barOf(sec, date, open, close, high, low, volume, prevClose) {
  const amount = round(volume * (sec.shareValue ?? (open + close + high + low) / 4), 2);
  const turnover = sec.kind === 'stock' || sec.kind === 'fund' ? round(volume / sec.floatShares * 100, 2) : 0;
  const changePct = round((close / prevClose - 1) * 100, 2);
  return { date, open, close, high, low, volume, amount, turnover, changePct, prevClose };
}

// Daily bars grouped into weeks or months: opening of the first day, close and date of the last.
export function periodBars(sec, clock, period, n) {
  if (period === 'day') return dailyBars(sec, clock, n);
  const perGroup = period === 'week' ? 5 : 23;
  const daily = dailyBars(sec, clock, n * perGroup + perGroup);
  const key = (date) => (period === 'month' ? date.slice(0, 7) : addDays(date, -((weekday(date) + 6) % 7)));
  const groups = [];
  for (const bar of daily) {
    const group = groups.at(-1);
    const k = key(bar.date);
    if (group && group.key === k) {
      const g = group.bar;
      g.date = bar.date;
      g.close = bar.close;
      g.high = Math.max(g.high, bar.high);
      g.low = Math.min(g.low, bar.low);
      g.volume += bar.volume;
      g.amount = round(g.amount + bar.amount, 2);
      g.turnover = round(g.turnover + bar.turnover, 2);
      g.changePct = round((bar.close / g.prevClose - 1) * 100, 2);
    } else {
      groups.push({ key: k, bar: { ...bar } });
    }
  }
  return groups.slice(-n).map((g) => g.bar);
}

// --- Derived per-stock figures ----------------------------------------------------------------

// Main-force net inflow of a past day, as a share of its amount (percent); today's is the live flow.
export function flowPctOn(sec, bar) {
  return round(clamp(bar.changePct * 2 + gauss(`${sec.code}|${bar.date}|flow`) * 5, -30, 30), 2);
}

// Board memberships as the company-profile service lists them, including the index and channel
// memberships the program leaves out.
export function boardsOf(sec) {
  const rows = [[sec.industry, sec.industryCode, '行业']];
  sec.concepts.forEach((name, i) => rows.push([name, `BK${String(1100 + (seedOf(name) % 800) + i).padStart(4, '0')}`, '概念']));
  rows.push(['融资融券', 'BK0596', '概念'], [sec.code.startsWith('sh') ? '沪股通' : '深股通', 'BK0707', '概念']);
  rows.push([sec.industry + 'Ⅱ', sec.industryCode.replace('BK', 'BK1'), '行业'], ['MSCI中国', 'BK0821', '概念']);
  return rows;
}

// The sector board's move: the mean of its members in the universe blended with its own walk.
export function sectorChangePct(code, clock) {
  const members = stocks().filter((s) => s.industryCode === code);
  const own = (drift({ code, kind: 'index', beta: 1 }, elapsed(clock))) * 100;
  if (!members.length) return round(own, 2);
  const mean = members.reduce((sum, s) => sum + quoteOf(s, clock).changePct, 0) / members.length;
  return round(0.7 * mean + 0.3 * own, 2);
}
export const sectorLevel = (code, clock) => round(1000 + (seedOf(code) % 9000) / 3 * (1 + sectorChangePct(code, clock) / 100), 2);

// Popularity value on the hot list: turnover and the size of the move.
export function hotValue(sec, clock) {
  const q = quoteOf(sec, clock);
  return Math.round((q.turnover * 40000 + Math.abs(q.changePct) * 30000 + uniform(sec.code + 'hot') * 50000));
}

// The latest quarterly report published by the clock's date: its period end and quarter count.
export function latestReport(clock) {
  const today = chinaDate(clock.now);
  const year = Number(today.slice(0, 4));
  const md = today.slice(5);
  if (md >= '10-31') return { end: `${year}-09-30`, quarters: 3, name: `${year}三季报` };
  if (md >= '08-31') return { end: `${year}-06-30`, quarters: 2, name: `${year}中报` };
  if (md >= '04-30') return { end: `${year}-03-31`, quarters: 1, name: `${year}一季报` };
  return { end: `${year - 1}-09-30`, quarters: 3, name: `${year - 1}三季报` };
}
export const growthOf = (sec, what) => round(-5 + 25 * uniform(`${sec.code}|${what}|growth`), 2);
export const grossMarginOf = (sec) => round(15 + 70 * uniform(sec.code + '|gm'), 2);
export const debtRatioOf = (sec) => (sec.industry === '银行' || sec.industry === '保险' || sec.industry === '证券'
  ? round(88 + 5 * uniform(sec.code + '|debt'), 2) : round(20 + 50 * uniform(sec.code + '|debt'), 2));
export const netMarginOf = (sec) => 0.05 + 0.3 * uniform(sec.code + '|nm');
