// The market simulator's formats agree with each other and have the shapes the core reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { route } from '../../tools/simulator/routes.mjs';
import { toGbk } from '../../tools/simulator/gbk.mjs';
import { security, quoteOf, dailyBars } from '../../tools/simulator/market.mjs';

const started = Date.UTC(2026, 5, 10, 2, 0, 0);  // a Wednesday, 10:00 in Shanghai
const clock = { started, now: started + 37 * 60000 };
const ORIGIN = 'http://127.0.0.1:9';

function get(target) {
  const url = new URL(target, ORIGIN);
  return route({ method: 'GET', path: url.pathname, params: url.searchParams, clock, origin: ORIGIN });
}
const getJson = (target) => JSON.parse(get(target).body);

// The core's K-line requests, and where each puts the bars.
const KLINE_SOURCES = {
  eastmoney: {
    url: (code, period, n) => `/api/qt/stock/kline/get?secid=${code.startsWith('sh') ? 1 : 0}.${code.slice(2)}`
      + `&fields1=f1,f2,f3,f4,f5,f6&fields2=f51,f52,f53,f54,f55,f56,f57,f61&klt=${{ day: 101, week: 102, month: 103 }[period]}&fqt=1&end=20500101&lmt=${n}`,
    bars: (doc) => doc.data.klines.map((line) => line.split(',')).map((p) => ({ date: p[0], open: +p[1], close: +p[2], high: +p[3], low: +p[4] })),
  },
  tencent: {
    url: (code, period, n) => `/appstock/app/fqkline/get?param=${code},${period},,,${n},qfq`,
    bars: (doc, code) => Object.values(doc.data[code]).find(Array.isArray)
      .map((r) => ({ date: r[0], open: +r[1], close: +r[2], high: +r[3], low: +r[4] })),
  },
  sina: {
    url: (code, period, n) => `/quotes_service/api/json_v2.php/CN_MarketData.getKLineData?symbol=${code}&scale=${{ day: 240, week: 1680, month: 7200 }[period]}&ma=no&datalen=${n}`,
    bars: (doc) => doc.map((b) => ({ date: b.day, open: +b.open, close: +b.close, high: +b.high, low: +b.low })),
  },
};

test('every K-line source and period ends at the current quote, oldest first, with well-formed bars', () => {
  for (const code of ['sh600519', 'sz300750', 'sh000001', 'sz000001']) {
    const quote = quoteOf(security(code), clock);
    for (const [source, { url, bars }] of Object.entries(KLINE_SOURCES)) {
      for (const [period, n] of [['day', 60], ['week', 30], ['month', 20]]) {
        const list = bars(getJson(url(code, period, n)), code);
        const where = `${source} ${code} ${period}`;
        assert.equal(list.length, n, where);
        assert.equal(list.at(-1).close, quote.price, where);
        assert.equal(list.at(-1).date, '2026-06-10', where);
        for (let i = 0; i < list.length; i++) {
          const b = list[i];
          assert.ok(b.high >= Math.max(b.open, b.close) && b.low <= Math.min(b.open, b.close) && b.low > 0, `${where} ${b.date}`);
          if (i) assert.ok(list[i - 1].date < b.date, `${where} ascending at ${b.date}`);
        }
      }
    }
    const daily = dailyBars(security(code), clock, 2);
    assert.equal(daily[0].close, security(code).base, `${code}: yesterday closed at the previous close`);
  }
});

test('quotes, fund flow and flow history agree on price, name and the day before', () => {
  const sina = get('/list=sh600519').body.match(/"([^"]*)"/)[1].split(',');
  const [em] = getJson('/api/qt/ulist.np/get?fields=f2,f3,f4,f5,f6,f12,f14,f15,f16,f17,f18&secids=1.600519').data.diff;
  assert.equal(em.f2, Math.round(Number(sina[3]) * 100), 'Eastmoney sends the price scaled by 100 without fltt');
  assert.equal(em.f18 / 100, Number(sina[2]));
  assert.ok(Number.isInteger(em.f3) && Number.isInteger(em.f17));

  const [flow] = getJson('/api/qt/ulist.np/get?fltt=2&invt=2&secids=1.600519&fields=f8,f12,f14,f62,f184,f66,f69,f72,f75,f78,f81,f84,f87').data.diff;
  assert.equal(flow.f14, '贵州茅台');
  assert.equal(flow.f62, flow.f66 + flow.f72, 'main force = super-large + large orders');
  assert.equal(flow.f62 + flow.f78 + flow.f84, 0, 'net inflows sum to zero');

  const history = getJson('/api/qt/stock/fflow/daykline/get?lmt=5&klt=101&fields1=f1,f2,f3,f7&fields2=f51,f52,f53,f54,f55,f56,f57,f58,f59,f60,f61,f62,f63,f64,f65&secid=1.600519')
    .data.klines.map((l) => l.split(','));
  assert.equal(history.length, 5);
  assert.ok(history.every((p) => p.length >= 13 && p[0].length === 10));
  assert.equal(Number(history.at(-1)[11]), Number(sina[3]), 'today closes at the quote price');
  assert.equal(Number(history.at(-1)[1]), flow.f62, "today's main flow is the live flow");
  assert.equal(Number(history.at(-2)[11]), Number(sina[2]), 'yesterday closed at the previous close');

  const share = getJson('/api/qt/stock/get?secid=1.600519&fields=f84,f85,f116,f117,f162,f167&fltt=2&invt=2').data;
  assert.ok(Math.abs(share.f116 / share.f84 - Number(sina[3])) < 0.01, 'market value = shares × price');
});

test('the Sina and Tencent lines decode from GBK with the fields the parsers need', async () => {
  const decode = async (text) => new TextDecoder('gbk').decode(await toGbk(text));
  const sina = await decode(get('/list=sh600519,int_dji,sh999999').body);
  const lines = Object.fromEntries([...sina.matchAll(/^var hq_str_(\w+)="([^"]*)";$/gm)].map((m) => [m[1], m[2].split(',')]));
  assert.equal(lines.sh600519[0], '贵州茅台');
  assert.ok(lines.sh600519.length >= 10 && Number(lines.sh600519[8]) > 0 && Number(lines.sh600519[9]) > 0);
  assert.ok(lines.int_dji.length < 6, 'overseas indices come in the short form');
  assert.deepEqual(lines.sh999999, ['']);
  assert.equal(get('/list=sh600519').type, 'application/javascript; charset=GBK');

  const tencent = await decode(get('/q=sh600519').body);
  const fields = tencent.match(/^v_sh600519="([^"]*)";/)[1].split('~');
  assert.ok(fields.length > 38);
  assert.equal(fields[1], '贵州茅台');
  assert.equal(Number(fields[38]), quoteOf(security('sh600519'), clock).turnover);
  assert.match(get('/q=sh999999').type, /charset=GBK/);
});

test('every request shape the core sends is answered; unknown paths are 404', () => {
  const BOARDS = '90.BK0475,90.BK0464,90.BK0727,90.BK0473,90.BK0438,90.BK0447,90.BK0448,90.BK0428,90.BK0737,90.BK0421,90.BK0477,90.BK0459,90.BK0729,90.BK0910';
  const LIST = 'pn=1&pz=35&po=1&np=1&fltt=2&invt=2&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23,m:0+t:7,m:1+t:3&fields=f2,f3,f8,f12,f13,f14,f62&ut=7e2a5c0f93b1d846ae07c5f2b91d3e68';
  const DC = '/api/data/v1/get?';
  const rows = (doc) => doc.result.data;
  const cases = [
    [`/api/qt/ulist.np/get?fltt=2&invt=2&secids=${BOARDS}&fields=f2,f3,f12,f14`, (d) => d.data.diff.length === 14 && d.data.diff.every((i) => i.f14 && typeof i.f3 === 'number')],
    ['/api/qt/ulist.np/get?fields=f2,f3,f4,f5,f6,f12,f14,f15,f16,f17,f18&secids=1.000001,0.399001,0.399006,1.000300', (d) => d.data.diff.map((i) => i.f14).join() === '上证指数,深证成指,创业板指,沪深300'],
    [`/api/qt/clist/get?${LIST.replace('fs=', 'fid=f3&fs=')}`, (d) => d.data.diff.length > 0 && d.data.diff.every((i, k, a) => !k || a[k - 1].f3 >= i.f3) && d.data.diff.every((i) => [0, 1].includes(i.f13))],
    [`/api/qt/clist/get?${LIST.replace('fs=', 'fid=f62&fs=')}`, (d) => d.data.diff.every((i, k, a) => !k || a[k - 1].f62 >= i.f62)],
    ['/fuyao/hot_list_data/out/hot_list/v1/stock?stock_type=a&type=hour&list_type=normal', (d) => d.data.stock_list.length >= 15 && d.data.stock_list.every((s) => [17, 33].includes(s.market) && s.code.length === 6)],
    ['/cgi/cgi-bin/rank/hs/getBoardRankList?board_code=aStock&sort_type=turnover&direct=down&offset=0&count=80', (d) => d.data.rank_list.every((r) => /^s[hz]\d{6}$/.test(r.code))],
    ['/api/suggest/get?input=%E8%8C%85%E5%8F%B0&type=14&token=5AE0C7B19F2D6A7E1C4B0F7D1E9A2C6B&count=10', (d) => d.QuotationCodeTable.Data[0].Code === '600519' && d.QuotationCodeTable.Data[0].MktNum === '1'],
    [`${DC}sortColumns=TRADE_DATE&sortTypes=-1&pageSize=5&pageNumber=1&reportName=RPT_MUTUAL_DEAL_HISTORY&columns=ALL&source=WEB&client=WEB&filter=(MUTUAL_TYPE%3D%22003%22)`, (d) => rows(d).length === 5 && rows(d).every((r) => typeof r.DEAL_AMT === 'number' && r.TRADE_DATE < '2026-06-10')],
    [`${DC}sortColumns=TRADE_DATE&sortTypes=-1&pageSize=200&pageNumber=1&reportName=RPT_DAILYBILLBOARD_DETAILSNEW&columns=SECURITY_CODE&source=WEB&client=WEB`, (d) => rows(d).every((r) => /^\d{6}$/.test(r.SECURITY_CODE))],
    [`${DC}reportName=RPT_SHAREBONUS_DET&columns=ALL&filter=(SECUCODE%3D%22600519.SH%22)&pageNumber=1&pageSize=8&sortColumns=PLAN_NOTICE_DATE&sortTypes=-1&source=WEB&client=WEB`, (d) => d.success && rows(d).length > 0 && rows(d).every((r) => r.IMPL_PLAN_PROFILE)],
    [`${DC}reportName=RPTA_WEB_RZRQ_GGMX&columns=ALL&filter=(scode%3D%22000001%22)&pageNumber=1&pageSize=2&sortColumns=date&sortTypes=-1&source=WEB&client=WEB`, (d) => rows(d).length === 2 && rows(d)[0].DATE > rows(d)[1].DATE && rows(d)[0].SECNAME === '平安银行'],
    ['/securities/api/data/v1/get?reportName=RPT_F10_FINANCE_MAINFINADATA&columns=ALL&filter=(SECUCODE%3D%22000001.SZ%22)&client=WEB&source=HSF10&pageSize=1&sortColumns=REPORT_DATE&sortTypes=-1', (d) => rows(d)[0].SECURITY_NAME_ABBR === '平安银行' && rows(d)[0].REPORT_DATE_NAME === '2026一季报'],
    ['/securities/api/data/v1/get?reportName=RPT_F10_CORETHEME_BOARDTYPE&columns=SECUCODE,SECURITY_CODE,BOARD_NAME,BOARD_CODE,BOARD_TYPE&filter=(SECUCODE%3D%22300750.SZ%22)&client=WEB&source=HSF10&pageSize=60', (d) => rows(d).some((r) => r.BOARD_TYPE === '行业')],
    [`${DC}reportName=RPTA_WEB_RZRQ_GGMX&columns=ALL&filter=(scode%3D%22999999%22)&pageNumber=1&pageSize=2`, (d) => d.success === false && d.code === 9201],
    ['/api/cache?app=CailianpressWeb&name=telegraph&os=web&sv=8.7.9', (d) => d.errno === 0 && d.data.roll_data.length === 20],
    ['/comm/web/getFastNewsList?client=web&biz=web_724&fastColumn=102&sortEnd=0&pageSize=20&req_trace=1', (d) => d.data.fastNewsList.length === 20],
    ['/comm/web/getListInfo?client=web&mTypeAndCode=0.000001&type=1&pageSize=6&req_trace=1', (d) => d.data.list.length === 6],
  ];
  for (const [target, usable] of cases) {
    const answer = get(target);
    assert.equal(answer.status, 200, target);
    assert.ok(usable(JSON.parse(answer.body)), target);
  }
  assert.equal(get('/api/unknown').status, 404);
  assert.equal(get('/api/cache?app=CailianpressWeb&name=other').status, 404);
});

test('a stock listed on the billboard has detail rows, and its move on that day was limit-sized', () => {
  const listed = new Set(getJson('/api/data/v1/get?pageSize=200&reportName=RPT_DAILYBILLBOARD_DETAILSNEW&columns=SECURITY_CODE').result.data.map((r) => r.SECURITY_CODE));
  assert.ok(listed.size > 0, 'three days of thirty stocks put some on the list');
  for (const code of listed) {
    const detail = getJson(`/api/data/v1/get?reportName=RPT_DAILYBILLBOARD_DETAILSNEW&columns=ALL&filter=(SECURITY_CODE%3D%22${code}%22)&pageSize=5`).result.data;
    assert.ok(detail.length > 0, code);
    for (const row of detail) {
      assert.ok(Math.abs(row.CHANGE_RATE) >= 7, `${code} ${row.TRADE_DATE} ${row.CHANGE_RATE}`);
      assert.equal(row.BILLBOARD_NET_AMT, Math.round((row.BILLBOARD_BUY_AMT - row.BILLBOARD_SELL_AMT) * 100) / 100);
    }
  }
});

test('news is marked as demo and links back to the simulator, where the article page names it', () => {
  const flashes = getJson('/api/cache?app=CailianpressWeb&name=telegraph&os=web&sv=8.7.9').data.roll_data;
  const stockNews = getJson('/comm/web/getListInfo?mTypeAndCode=1.600519&pageSize=6').data.list;
  for (const title of [...flashes.map((f) => f.title), ...stockNews.map((a) => a.Art_Title)]) assert.match(title, /^（演示）/);
  assert.ok(flashes.every((f, i) => !i || flashes[i - 1].ctime > f.ctime), 'newest first');
  const page = get(new URL(flashes[0].shareurl).pathname);
  assert.equal(page.status, 200);
  assert.ok(page.body.includes(flashes[0].title.replace(/&/g, '&#38;')));
  assert.ok(get(new URL(stockNews[0].Art_Url).pathname).body.includes(stockNews[0].Art_Title));
  assert.ok(stockNews.every((a) => a.Art_Url.startsWith(ORIGIN + '/a/')));
});

// --- The chat-completions endpoint ---

function complete(system, messages, { stream = false } = {}) {
  const body = JSON.stringify({ model: 'm', stream, messages: [{ role: 'system', content: system }, ...messages] });
  return route({ method: 'POST', path: '/v1/chat/completions', params: new URLSearchParams(), clock, origin: ORIGIN, body });
}
const contentOf = (answer) => JSON.parse(answer.body).choices[0].message.content;
// The core's way of finding the JSON in an answer.
const objectIn = (text) => JSON.parse(text.slice(text.indexOf('{'), text.lastIndexOf('}') + 1));
const arrayIn = (text) => JSON.parse(text.slice(text.indexOf('['), text.lastIndexOf(']') + 1));
const user = (content) => ({ role: 'user', content });

test('each AI command gets an answer of the shape it validates', () => {
  const analysis = objectIn(contentOf(complete('你是严谨的股票分析助手。只输出 JSON，不输出任何其他文字。分析仅供参考，不构成投资建议。',
    [user('对A股股票「贵州茅台」（代码 sh600519，现价 1688.00，今日涨跌 +1.25%——这两个是真实行情数字，可以引用）做详尽的产业链式多空判断。')])));
  assert.ok(Number.isInteger(analysis.score) && Math.abs(analysis.score) <= 100);
  assert.match(analysis.analysis, /「产业链位置」/);

  const technical = objectIn(contentOf(complete('你是严谨的股票分析助手。', [user('对A股「贵州茅台」（代码 sh600519）做一份**盘面技术解读**')])));
  assert.match(technical.analysis, /「筹码结构」/);

  // A previous close far from the simulator's price: the prediction must follow the context.
  const predicted = objectIn(contentOf(complete('你是严谨克制的量化推演助手。', [
    user('请先提供「贵州茅台」(sh600519)当前可用的真实历史数据'), { role: 'assistant', content: '日K：最新收盘价 100.00 元' },
    user('推演A股「贵州茅台」(sh600519) **下一个交易日**的 K 线四值。该股属于主板，单日涨跌幅限制为 ±10%，全部落在上一收盘价的 ±10% 区间内')])));
  const { open, high, low, close } = predicted;
  assert.ok([open, high, low, close].every((v) => typeof v === 'number' && v >= 90 && v <= 110), JSON.stringify(predicted));
  assert.ok(high >= Math.max(open, close) && low <= Math.min(open, close));
  assert.ok(['高', '中', '低'].includes(predicted.confidence) && predicted.basis.length <= 40);

  const picks = arrayIn(contentOf(complete('你是严谨的A股产业链+多流派研究助手，方法论：供应链瓶颈优先。', [user('今日。\n以下是候选池：\n'
    + 'sz300750 宁德时代 现价198.60 涨跌+2.10% 换手0.8% 主力净额12345万 [今日上龙虎榜]\nsh600036 招商银行 现价35.20 涨跌-0.50% 换手0.3% 主力净额-200万\n')])));
  assert.deepEqual(picks.map((p) => p.code).sort(), ['sh600036', 'sz300750'], 'picks come from the pool');
  assert.ok(picks.every((p) => Number.isInteger(p.score) && p.score >= 1 && p.score <= 100 && p.reason.length > 0));

  const fallbackPicks = arrayIn(contentOf(complete('你是严谨的A股产业链+多流派研究助手', [user('今日。\n（实时候选池获取失败，请基于你的知识谨慎给出候选）')])));
  assert.ok(fallbackPicks.length >= 6 && fallbackPicks.length <= 8);

  const labels = arrayIn(contentOf(complete('你是A股消息面分析助手，只输出 JSON 整数数组。', [
    user('判断下列每条A股新闻标题。只输出一个 JSON 整数数组，长度必须等于条数（3 条），按顺序对应：\n\n1. 某公司公告回购\n2. 股东拟减持\n3. 召开股东大会')])));
  assert.deepEqual(labels, [1, -1, 0]);

  const explained = contentOf(complete('你是简洁严谨的市场分析助手。', [user('当前A股市场情绪指标 -70.4（区间 -100 极度恐慌 ~ +100 极度乐观），档位「极度恐慌」。指标由主要指数涨跌幅加权得出：上证指数 -3.00%。请用150字以内中文解释')]));
  assert.match(explained, /极度恐慌/);
  assert.ok(!explained.trim().startsWith('{'));

  const research = contentOf(complete('你是嵌在 kitefin 里的A股产业链深度调研助手。', [user('请对A股「宁德时代」（代码 sz300750）做单股产业链深度调研。')]));
  assert.match(research, /宁德时代/);
  assert.match(research, /以上基于模型知识推理，未经实时新闻与公告核验/);
});

test('a streamed chat answer comes in pieces and quotes the simulated price; a body that is not JSON is a 400', () => {
  const streamed = complete('你是嵌在悬浮行情助手 kitefin 里的股票 AI。', [user('贵州茅台怎么样？')], { stream: true });
  const text = streamed.stream.join('');
  assert.ok(streamed.stream.length > 1);
  assert.match(text, /演示/);
  assert.match(text, new RegExp(`模拟现价 ${quoteOf(security('sh600519'), clock).price}`));
  const refused = route({ method: 'POST', path: '/chat/completions', params: new URLSearchParams(), clock, origin: ORIGIN, body: '{' });
  assert.equal(refused.status, 400);
  assert.equal(typeof JSON.parse(refused.body).error.message, 'string');
});
