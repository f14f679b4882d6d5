import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import {
  fmtAmt, fmtCap, fmtShares, fmtFin, fmtYoy, shortReason, flowBarWidth, flowRows, recentBillboard, dailyCached,
  DAILY_ITEMS, buildContext, validPrediction, previewBars, quoteCells, statusText, infoItems, stripGroups,
  finLine, marginLine, billboardLine, dividendLine, predictionBoxParts,
} from '../../ui/logic/kline_detail.js';

const text = (segments) => segments.map((s) => s.text).join('');

test('amount, capitalisation, share-count, financial and year-on-year formats', () => {
  const cases = [
    [fmtAmt, 2.5e8, '+2.50亿'], [fmtAmt, -3e6, '-300万'], [fmtAmt, 0, '+0'], [fmtAmt, -9999, '-9999'],
    [fmtAmt, 1e4, '+1万'], [fmtAmt, -1.234e8, '-1.23亿'],
    [fmtCap, 0, '--'], [fmtCap, -5, '--'], [fmtCap, 2.15e12, '2.15万亿'], [fmtCap, 1.5e10, '150亿'], [fmtCap, 9.95e9, '99.5亿'],
    [fmtShares, 0, '--'], [fmtShares, 1256197800, '12.56亿股'], [fmtShares, 5e7, '5000万股'],
    [fmtFin, null, '--'], [fmtFin, 'x', '--'], [fmtFin, -2.5e12, '-2.50万亿'], [fmtFin, 1.26e9, '12.6亿'],
    [fmtFin, -45000, '-5万'], [fmtFin, 999, '999'],
    [fmtYoy, null, ''], [fmtYoy, 12.34, '(+12.3%)'], [fmtYoy, -5, '(-5.0%)'], [fmtYoy, 0, '(+0.0%)'],
  ];
  for (const [fn, v, want] of cases) assert.equal(fn(v), want, `${fn.name}(${v})`);
});

test('billboard reasons lose the ST prefix and are cut after 20 characters', () => {
  assert.equal(shortReason('非ST、*ST和S证券连续三个交易日内收盘价格涨幅偏离值累计达到20%的证券'),
    '连续三个交易日内收盘价格涨幅偏离值累计达…');
  assert.equal(shortReason('日涨幅偏离值达到7%的前5只证券'), '日涨幅偏离值达到7%的前5只证券');
  assert.equal(shortReason(undefined), '');
});

test('fund-flow bars: half the track for the largest, 6 % at least, 0 for nothing', () => {
  const cases = [[2.5e8, 2.5e8, 50], [-3e6, 2.5e8, 6], [1.25e8, 2.5e8, 25], [0, 2.5e8, 0], [-2.5e8, 2.5e8, 50]];
  for (const [v, scale, want] of cases) assert.equal(flowBarWidth(v, scale), want, `${v}`);
  const rows = flowRows({ main: 2.5e8, main_pct: 3.2, super_big: -3e6, super_big_pct: 0, big: 0, mid: 1e4, small: -2 });
  assert.deepEqual(rows.map((r) => [r.label, r.width, r.inflow, r.text]), [
    ['主力净流入', 50, true, '+2.50亿 (+3.20%)'], ['超大单', 6, false, '-300万'], ['大单', 0, true, '+0'],
    ['中单', 6, true, '+1万'], ['小单', 6, false, '-2'],
  ]);
  // The fallback provider gives the turnover only: no bars at all.
  assert.equal(flowRows({ main: 0, super_big: 0, big: 0, mid: 0, small: 0, turnover: 1.2 }), null);
});

test('billboard entries older than 30 days (local midnight) are dropped', () => {
  const now = new Date(2026, 2, 31, 10, 0).getTime();
  const list = [
    { date: '2026-03-30' }, { date: '2026-03-01' }, { date: '2026-02-28' }, { date: 'bad' }, { date: '2026-04-01' },
  ];
  // 03-01 is 30 days and 10 hours back: outside the 30 × 24 h window, like 02-28 (31 days).
  assert.deepEqual(recentBillboard(list, now).map((e) => e.date), ['2026-03-30', '2026-04-01']);
  const at0 = new Date(2026, 2, 31, 0, 0).getTime();
  assert.deepEqual(recentBillboard([{ date: '2026-03-01' }, { date: '2026-02-28' }], at0).map((e) => e.date), ['2026-03-01']);
  assert.equal(recentBillboard(null, now), null);
});

// A store with a log of writes, and a command that counts its calls.
function fakeStore(initial = {}) {
  const data = { ...initial };
  const writes = [];
  return { data, writes, get: async (k, fb) => (k in data ? data[k] : fb), set: (k, v) => { writes.push(k); data[k] = v; } };
}
const command = (answer) => {
  const fn = async () => { fn.calls += 1; return typeof answer === 'function' ? answer() : answer; };
  fn.calls = 0;
  return fn;
};

test('per-day cache: today without a request, fresh answers stored, last usable value on failure', async () => {
  const today = '2026-03-02';
  const share = { total_shares: 1e9, float_shares: 8e8 };
  const cases = [
    // item, stored value, command answer, → result, calls, stored after
    ['divi', undefined, [], [], 1, { date: today, list: [] }],
    ['divi', { date: today, list: [] }, [{ plan: 'x' }], [], 0, { date: today, list: [] }],
    ['share', { date: '2026-03-01', info: share }, null, share, 1, { date: '2026-03-01', info: share }],
    ['share', { date: today, info: { total_shares: 0 } }, share, share, 1, { date: today, info: share }],
    ['share', undefined, null, null, 1, undefined],
    ['boards', { date: '2026-02-01', boards: [{ name: 'A' }] }, [{ name: 'B' }], [{ name: 'B' }], 1, { date: today, boards: [{ name: 'B' }] }],
    ['boards', { date: today, boards: [] }, null, null, 1, { date: today, boards: [] }],
    ['fin', { date: '2026-01-01', fin: { report: '2025年报' } }, { report: '' }, { report: '2025年报' }, 1, { date: '2026-01-01', fin: { report: '2025年报' } }],
    ['lhb', 'garbage', [], [], 1, { date: today, list: [] }],
    ['margin', { date: '2026-03-01', list: [] }, null, [], 1, { date: '2026-03-01', list: [] }],
  ];
  for (const [name, stored, answer, want, calls, after] of cases) {
    const item = DAILY_ITEMS[name];
    const store = fakeStore(stored === undefined ? {} : { [item.prefix + 'sh600000']: stored });
    const fetch = command(answer);
    const got = await dailyCached(item, 'sh600000', fetch, { get: store.get, set: store.set, today });
    const label = `${name} ${JSON.stringify(stored)} → ${JSON.stringify(answer)}`;
    assert.deepEqual(got, want, label);
    assert.equal(fetch.calls, calls, label);
    assert.deepEqual(store.data[item.prefix + 'sh600000'], after, label);
  }
  assert.deepEqual(Object.values(DAILY_ITEMS).map((i) => i.prefix), ['boards_', 'divi_', 'share_', 'fin_', 'margin_', 'lhbd_']);
});

test('per-day cache: a throwing command counts as a failure, not a crash', async () => {
  mock.method(console, 'warn', () => {});
  const store = fakeStore({ share_sz000001: { date: '2026-01-01', info: { total_shares: 5 } } });
  const got = await dailyCached(DAILY_ITEMS.share, 'sz000001', async () => { throw new Error('boom'); },
    { get: store.get, set: store.set, today: '2026-03-02' });
  assert.deepEqual(got, { total_shares: 5 });
  assert.deepEqual(store.writes, []);
});

// 40 bars rising by 0.1 from 10.
const series = (n = 40) => Array.from({ length: n }, (_, i) => {
  const c = 10 + i * 0.1;
  return { date: `2026-01-${String(i + 1).padStart(2, '0')}`, open: c - 0.05, close: c, high: c + 0.1, low: c - 0.1, volume: 100 };
});
const summary = {
  macd: { dif: 0.1234, dea: 0.1, macd: 0.0468, cross: 'gold' },
  kdj: { k: 81.6, d: 75.2, j: 94.4, cross: '' },
  rsi: { r6: 66.66, r12: 60.1 },
  boll: { up: 14.5, mid: 12, low: NaN },
};
const chips = { profitRatio: 0.8234, avgCost: 11.2, minPrice: 9.9, maxPrice: 14.0, current: 13.9, sumVol: 1 };

test('AI context: header, price lines, chips, indicators, 20-day change and only the extras that exist', () => {
  const extras = {
    code: 'sh600000',
    boards: [{ name: '银行', kind: '行业' }, { name: '<b>沪股通</b>', kind: '概念' }],
    flows: [1, 2, 3, 4, 5, 6].map((d) => ({ date: `2026-03-0${d}`, main: d % 2 ? 2e8 : -5e7 })),
    share: { total_shares: 2e10, float_shares: 1.5e10, total_cap: 1, pe: 5.43 },
    divi: [{ plan: '10派3元', ex_date: '', progress: '股东大会决议通过', yield_pct: 4.5 }],
    fin: { report: '2025三季报', revenue: 1.2e11, revenue_yoy: -3.21, net_profit: null, eps: 1.5, roe: 8.456, gross_margin: null, debt_ratio: 91.2 },
    margin: [{ date: '2026-03-06', rzye: 5e9, rqye: 2e7, rzrqye: 5.02e9 }, { date: '2026-03-05', rzye: 4.9e9 }],
    lhb: [{ date: '2026-03-04', reason: '日涨幅偏离值达到7%', net: -1.5e7, buy: 3e7, sell: 4.5e7 }, { date: '2026-02-20' }],
  };
  const context = buildContext({ name: '浦发银行', code: 'sh600000', data: series(), chips, summary, extras });
  assert.equal(context, [
    '截至最新交易日，本股真实数据如下：',
    '浦发银行（SH600000）现价 13.90，今日 +0.36%',
    '上一收盘价 13.90',
    '筹码分布：获利比例 82.3%，平均成本 11.20，成本区间 9.90–14.00',
    '技术指标(通达信口径)：MACD 金叉(DIF 0.12/DEA 0.10)；KDJ 无交叉(K82/D75/J94)；RSI6 67；BOLL 上14.50/中12.00/下--',
    '近20交易日累计 15.8%',
    '所属概念/板块: 银行、<b>沪股通</b>',
    '近5日主力净流入(日): 03-02 -5000万，03-03 +2.00亿，03-04 -5000万，03-05 +2.00亿，03-06 -5000万；合计 +2.50亿',
    '总市值约 2780亿（总股本 200.00亿股，流通股 150.00亿股），动态市盈率 5.4',
    '最近分红: 10派3元（股东大会决议通过，公告时点股息率 4.50%）',
    '核心财务指标(2025三季报): 营业收入 1200.0亿(-3.2%)，每股收益 1.50元，ROE 8.46%，资产负债率 91.2%',
    '融资融券(2026-03-06): 融资余额 50.0亿，融券余额 2000万，两融合计 50.2亿，融资余额较上日 +1.00亿',
    '龙虎榜: 2026-03-04 上榜（日涨幅偏离值达到7%），席位净买额 -1500万（买入 3000万/卖出 4500万），近30日共上榜 2 次',
  ].join('\n'));
});

test('AI context: nothing invented when items are missing or belong to another security', () => {
  const short = series(12);
  const base = ['截至最新交易日，本股真实数据如下：', 'X（SZ000001）现价 11.10，今日 +0.45%', '上一收盘价 11.10'];
  const cases = [
    [{ extras: null }, base],
    [{ extras: { code: 'sh600000', boards: [{ name: '银行' }] } }, base],
    [{ extras: { code: 'sz000001', boards: null, flows: null, share: null, divi: [], fin: { report: 'r' }, margin: [], lhb: [] } }, base],
    [{ extras: { code: 'sz000001', divi: [{ plan: '不分配不转增', ex_date: '', progress: '', yield_pct: 0 }] } },
      [...base, '最近分红: 不分配不转增（待实施）']],
  ];
  for (const [{ extras }, lines] of cases) {
    assert.equal(buildContext({ name: 'X', code: 'sz000001', data: short, chips: null, summary: null, extras }), lines.join('\n'));
  }
});

test('prediction answers need four finite prices above 0', () => {
  const good = { open: 10, high: 10.5, low: 9.8, close: 10.2 };
  const cases = [
    [good, true], [{ ...good, high: 0 }, false], [{ ...good, low: -1 }, false], [{ ...good, close: '10.2' }, false],
    [{ ...good, open: NaN }, false], [{ ...good, high: Infinity }, false], [{ open: 1, high: 1, low: 1 }, false],
    [null, false], ['{"open":1}', false],
  ];
  for (const [ans, want] of cases) assert.equal(validPrediction(ans), want, JSON.stringify(ans));
});

test('prediction box: prices, change against the newest close, confidence tone and basis', () => {
  const parts = predictionBoxParts({ open: 10, high: 10.6, low: 9.9, close: 10.5, confidence: '高', basis: '放量突破' }, 10);
  assert.deepEqual(parts.prices.map((p) => p.label + p.value), ['开10.00', '高10.60', '低9.90', '收10.50']);
  assert.deepEqual(parts.change, { text: '(+5.00%)', tone: 'up' });
  assert.equal(text(parts.confidence), '置信度 高 · 依据：放量突破');
  assert.equal(parts.confidence[1].tone, 'up');
  const down = predictionBoxParts({ open: 10, high: 10, low: 9, close: 9.5, confidence: '低', basis: '' }, 10);
  assert.deepEqual([down.change, down.prices[3].tone, text(down.confidence), down.confidence[1].tone],
    [{ text: '(-5.00%)', tone: 'down' }, 'down', '置信度 低', 'down']);
});

test('preview bars are deterministic per code, 250 consecutive days ending today', () => {
  const now = Date.UTC(2026, 2, 2, 9);
  const a = previewBars('sh600000', now);
  assert.equal(a.length, 250);
  assert.deepEqual(previewBars('sh600000', now), a);
  assert.equal(a[0].date, '2025-06-26');
  assert.equal(a[249].date, '2026-03-02');
  // Starting price from the initial seed: 7 + the character codes of "sh600000" is 520.
  assert.equal(a[0].open, 20 + (520 % 180));
  for (const b of a) assert.ok(b.high >= Math.max(b.open, b.close) && b.low <= Math.min(b.open, b.close) && b.close >= 1);
  for (let i = 1; i < a.length; i++) assert.equal(a[i].open, a[i - 1].close);
  assert.notDeepEqual(previewBars('sz000001', now)[0], a[0]);
});

test('quote grid: prices, amplitude, volume in lots whatever the source counts, valuation cells', () => {
  const quote = { code: 'sh600000', price: 10.5, prev_close: 10, open: 10.1, high: 10.8, low: 9.9, volume: 123456700,
    amount: 1.3e9, change: 0.5, source: 'sina' };
  const share = { total_shares: 2e10, float_shares: 0, total_cap: 2e11, float_cap: 1.2e11, pe: -3.456, pb: 0 };
  const cells = quoteCells(quote, { turnover: 1.234 }, share);
  assert.deepEqual(cells.map((c) => [c.label, c.value, c.tone]), [
    ['今开', '10.10', ''], ['昨收', '10.00', ''], ['最高', '10.80', 'up'], ['最低', '9.90', 'down'],
    ['换手率', '1.23%', ''], ['振幅', '9.00%', ''], ['成交量', '123万手', ''], ['成交额', '13.00亿', ''],
    ['涨跌额', '+0.50', 'up'], ['总市值', '2100亿', ''], ['流通市值', '1200亿', ''], ['总股本', '200.00亿股', ''],
    ['流通股', '--', ''], ['市盈(动)', '-3.46', 'down'], ['市净率', '--', ''],
  ]);
  const em = quoteCells({ ...quote, source: 'eastmoney', volume: 1234567, open: 0, change: -0.2 }, null, null);
  assert.deepEqual(em.map((c) => c.value), ['--', '10.00', '10.80', '9.90', '--', '9.00%', '123万手', '13.00亿', '-0.20']);
});

test('detail lines: financials, margin, billboard, dividends', () => {
  assert.equal(text(finLine({ report: '2025年报', revenue: 5e8, revenue_yoy: 10, net_profit: -2e7, net_profit_yoy: null,
    eps: 0.123, roe: 5.55, gross_margin: 30, debt_ratio: 40 })), '财报 2025年报 · 营收 5.0亿(+10.0%) · 净利 -2000万 · EPS 0.12 · ROE 5.5% · 毛利 30.0% · 负债 40.0%');
  assert.equal(finLine({ report: '2025年报', revenue: null }), null);
  const margin = marginLine([{ date: '2026-03-06', rzye: 5e9, rqye: 2e7, rzrqye: 5.02e9 }, { date: '2026-03-05', rzye: 5.1e9 }]);
  assert.equal(text(margin), '两融(03-06) 融资余额 50.0亿 -1.00亿 · 融券 2000万 · 合计 50.2亿');
  assert.equal(margin.find((s) => s.tone).tone, 'down');
  assert.equal(text(marginLine([{ date: '2026-03-06', rzye: 5e9, rqye: 0, rzrqye: 5e9 }])), '两融(03-06) 融资余额 50.0亿 · 融券 0 · 合计 50.0亿');
  assert.equal(marginLine([]), null);
  assert.equal(text(billboardLine([{ date: '2026-03-04', reason: '非ST、*ST和S证券日涨幅偏离值达到7%', net: 1e7 }, {}])),
    '龙虎榜 03-04 净买 +1000万 · 日涨幅偏离值达到7% · 近30日2次');
  assert.equal(billboardLine([]), null);
  assert.equal(text(dividendLine([{ plan: '10派5元', ex_date: '2026-06-12', progress: '实施分配', yield_pct: 0.005 }])),
    '最近分红 10派5元 · 除权 2026-06-12');
  assert.equal(dividendLine([]), null);
});

test('read-outs: info bar of a bar, indicator strip groups, status line', () => {
  assert.deepEqual(infoItems({ open: 10, close: 10, high: 10.2, low: 9.9 }).map((i) => [i.label, i.value, i.tone]),
    [['开', '10.00', ''], ['收', '10.00', 'up'], ['高', '10.20', ''], ['低', '9.90', ''], ['', '+0.00%', 'up']]);
  assert.equal(infoItems({ open: 0, close: 5, high: 5, low: 5 })[4].value, '+0.00%');
  assert.equal(infoItems({ open: 10, close: 9, high: 10, low: 9 })[4].value, '-10.00%');
  const groups = stripGroups(summary);
  assert.deepEqual(groups.map((g) => [g.title, g.cross?.text ?? null, g.values.map((v) => v.label + ' ' + v.value).join(' ')]), [
    ['MACD', '金叉', 'DIF 0.12 DEA 0.10 M 0.05'], ['KDJ', null, 'K 81.6 D 75.2 J 94.4'], ['', null, 'RSI6 66.7 RSI12 60.1'],
    ['BOLL', null, '上 14.50 中 12.00 下 --'],
  ]);
  assert.deepEqual(stripGroups(null), []);
  assert.equal(statusText('sh600000', 250), 'SH600000 · 共 250 根 · 前复权 · 滚轮缩放 / 拖动平移');
  assert.equal(statusText('sh600000', 250, { mobile: true, preview: true }), 'SH600000 · 共 250 根 · 前复权 · 双指缩放 / 单指平移 · 预览模拟数据');
  const ts = new Date(2026, 2, 2, 9, 5).getTime();
  assert.equal(statusText('sz000001', 120, { stale: true, ts }),
    'SZ000001 · 共 120 根 · 前复权 · 滚轮缩放 / 拖动平移 · ⚠ 网络波动，显示 09:05 缓存数据（切周期可重试）');
});
