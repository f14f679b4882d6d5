// Invented news: the Cailian Press telegraph, the Eastmoney fast-news list, per-stock news and the
// article pages their links lead to. Every headline starts with "（演示）" and quotes the market as
// the walk had it at the item's time.
import {
  SECTORS, stocks, security, securityOfSecid, secidOf, quoteOf, sectorChangePct, chinaDate, chinaTime, uniform,
} from './market.mjs';

const FLASH_EVERY = 3 * 60000;
const STOCK_NEWS_EVERY = 5 * 3600000;
const DEMO = '（演示）';

const EVENTS = ['公告拟回购公司股份，彰显发展信心', '控股股东拟增持公司股份', '中标重大项目订单', '发布业绩预增公告',
  '股东拟减持不超过1%股份', '收到交易所问询函', '新产品获批上市', '披露月度经营数据', '接待机构调研，聚焦新业务进展',
  '与合作方签约建设新产能'];
const MACRO = ['模拟快讯：央行开展逆回购操作，维护流动性合理充裕', '模拟快讯：多部门发文支持设备更新与消费品以旧换新',
  '模拟快讯：两市成交额较上一交易日小幅放量', '模拟快讯：北向资金午后净流入有所扩大', '模拟快讯：统计局发布月度经济数据，工业生产平稳'];

const signed = (x) => `${x >= 0 ? '涨' : '跌'}${Math.abs(x).toFixed(2)}%`;
const at = (clock, ms) => ({ started: clock.started, now: Math.max(clock.started, ms) });
const choose = (list, key) => list[Math.floor(uniform(key) * list.length)];

// The flash of slot k (one every three minutes): { id, ms, title, subject, stocks: [security] }.
export function flash(k, clock) {
  const ms = k * FLASH_EVERY;
  const when = at(clock, ms);
  const kind = uniform(`flash|${k}`);
  if (kind < 0.3) {
    const sec = choose(stocks(), `flash|${k}|stock`);
    const q = quoteOf(sec, when);
    return { id: k, ms, title: `${DEMO}${sec.name}盘中${q.changePct >= 0 ? '走高' : '走低'}，现报${q.price}元，${signed(q.changePct)}`,
      subject: sec.industry, stocks: [sec] };
  }
  if (kind < 0.5) {
    const [sh, sz, cy] = ['sh000001', 'sz399001', 'sz399006'].map((c) => quoteOf(security(c), when));
    return { id: k, ms, title: `${DEMO}沪指${signed(sh.changePct)}报${sh.price}点，深成指${signed(sz.changePct)}，创业板指${signed(cy.changePct)}`,
      subject: 'A股动态', stocks: [], headline: true };
  }
  if (kind < 0.7) {
    const [code, name] = choose(SECTORS, `flash|${k}|sector`);
    const pct = sectorChangePct(code, when);
    return { id: k, ms, title: `${DEMO}${name}板块${pct >= 0 ? '走强' : '走弱'}，板块整体${signed(pct)}`, subject: name,
      stocks: stocks().filter((s) => s.industryCode === code) };
  }
  if (kind < 0.9) {
    const sec = choose(stocks(), `flash|${k}|event`);
    return { id: k, ms, title: `${DEMO}${sec.name}：${choose(EVENTS, `flash|${k}|what`)}`, subject: '公司', stocks: [sec] };
  }
  return { id: k, ms, title: `${DEMO}${choose(MACRO, `flash|${k}|macro`)}`, subject: '宏观', stocks: [], headline: true };
}

function recentFlashes(clock, n) {
  const last = Math.floor(clock.now / FLASH_EVERY);
  return Array.from({ length: n }, (_, i) => flash(last - i, clock));
}

const body = (title) => `【${title.slice(DEMO.length)}】本条为 kitefin 市场模拟器生成的演示快讯，内容与数字均为虚构。`;

// Cailian Press /api/cache?app=CailianpressWeb&name=telegraph…
export function telegraph(clock, origin) {
  const roll_data = recentFlashes(clock, 20).map((f) => ({
    id: f.id, ctime: Math.floor(f.ms / 1000), title: f.title, brief: f.title, content: body(f.title), level: f.headline ? 'A' : 'C',
    shareurl: `${origin}/detail/${f.id}`, subjects: [{ subject_id: 1000 + (f.id % 50), subject_name: f.subject }],
    stock_list: f.stocks.map((s) => ({ StockID: s.code, name: s.name })), reading_num: 1000 + (f.id % 9000),
  }));
  return JSON.stringify({ errno: 0, msg: '', data: { roll_data, update_num: 0 } });
}

const showTime = (ms) => `${chinaDate(ms)} ${chinaTime(ms)}`;

// Eastmoney /comm/web/getFastNewsList — the same flashes in Eastmoney's shape.
export function fastNews(params, clock) {
  const size = Math.min(Math.max(Number(params.get('pageSize')) || 20, 1), 50);
  const fastNewsList = recentFlashes(clock, size).map((f) => ({
    code: String(f.id), title: f.title, summary: body(f.title), showTime: showTime(f.ms), titleColor: f.headline ? 3 : 1,
    stockList: f.stocks.map(secidOf), image: [], pinglun_Num: 0, share: 0, realSort: String(f.ms) }));
  return JSON.stringify({ code: '1', message: 'success', data: { fastNewsList, sortEnd: fastNewsList.at(-1)?.realSort ?? '', total: 1000 } });
}

// Article of slot s about a security: one every five hours or so.
export function stockArticle(sec, s) {
  const ms = s * STOCK_NEWS_EVERY + Math.floor(uniform(`${sec.code}|${s}|minute`) * 200) * 60000;
  return { code: `S${secidOf(sec)}-${s}`, ms, title: `${DEMO}${sec.name}：${choose(EVENTS, `${sec.code}|${s}|what`)}` };
}

// Eastmoney /comm/web/getListInfo?mTypeAndCode=1.600519 — the latest articles about one security.
export function stockNews(params, clock, origin) {
  const sec = securityOfSecid(params.get('mTypeAndCode') ?? '');
  if (!sec) return JSON.stringify({ code: 0, data: { list: [], page_index: 1, page_size: 0, total_hits: 0 } });
  const size = Math.min(Math.max(Number(params.get('pageSize')) || 6, 1), 20);
  const last = Math.floor(clock.now / STOCK_NEWS_EVERY);
  const list = [];
  for (let s = last; list.length < size; s--) {
    const a = stockArticle(sec, s);
    if (a.ms > clock.now) continue;
    list.push({ Art_Code: a.code, Art_Title: a.title, Art_ShowTime: showTime(a.ms), Art_Url: `${origin}/a/${a.code}.html`,
      Art_Image: '', Art_MediaName: '模拟器' });
  }
  return JSON.stringify({ code: 0, data: { list, page_index: 1, page_size: size, total_hits: 100 } });
}

// The headline an article link stands for, when the link is one of ours.
export function articleTitle(id, clock) {
  if (/^\d+$/.test(id)) return flash(Number(id), clock).title;
  const m = /^S(\d+\.\w+)-(\d+)$/.exec(id);
  const sec = m && securityOfSecid(m[1]);
  return sec ? stockArticle(sec, Number(m[2])).title : null;
}

const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

export function articlePage(title) {
  return `<!doctype html><html lang="zh-CN"><meta charset="utf-8"><title>演示资讯</title>
<body style="font-family:sans-serif;max-width:40em;margin:2em auto;line-height:1.6">
<h1>${escapeHtml(title ?? '演示资讯')}</h1>
<p>本页由 kitefin 市场模拟器生成：资讯、行情与数字均为虚构，仅用于演示，不构成任何投资建议。</p>
</body></html>
`;
}

