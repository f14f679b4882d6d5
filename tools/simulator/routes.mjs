// The route table: request path (and method) → the format that answers it. Handlers are pure:
// they get the parsed request and the clock and return { status, type, body, charset } or, for a
// streamed chat answer, { stream: [pieces] }.
import * as sina from './sina.mjs';
import * as eastmoney from './eastmoney.mjs';
import * as tencent from './tencent.mjs';
import * as news from './news.mjs';
import { report } from './datacenter.mjs';
import { answerText, completionBody, streamPieces } from './ai.mjs';

const JSON_TYPE = 'application/json; charset=utf-8';
const json = (body) => ({ status: 200, type: JSON_TYPE, body });
const gbkText = (body) => ({ status: 200, type: 'application/javascript; charset=GBK', body, charset: 'gbk' });
const html = (body) => ({ status: 200, type: 'text/html; charset=utf-8', body });
export const notFound = () => ({ status: 404, type: 'text/plain; charset=utf-8', body: 'not simulated' });

const codesAfter = (path, prefix) => decodeURIComponent(path.slice(prefix.length)).split(',').filter(Boolean);

// [method, path, prefix match, handler({ path, params, clock, origin, body })]
const ROUTES = [
  ['GET', '/list=', true, (r) => gbkText(sina.quoteList(codesAfter(r.path, '/list='), r.clock))],
  ['GET', '/q=', true, (r) => gbkText(codesAfter(r.path, '/q=').map((c) => tencent.quoteLine(c.toLowerCase(), r.clock)).join(''))],
  ['GET', '/quotes_service/api/json_v2.php/CN_MarketData.getKLineData', false, (r) => json(sina.kline(r.params, r.clock))],
  ['GET', '/api/qt/ulist.np/get', false, (r) => json(eastmoney.ulist(r.params, r.clock))],
  ['GET', '/api/qt/clist/get', false, (r) => json(eastmoney.clist(r.params, r.clock))],
  ['GET', '/api/qt/stock/get', false, (r) => json(eastmoney.stockGet(r.params, r.clock))],
  ['GET', '/api/qt/stock/kline/get', false, (r) => json(eastmoney.kline(r.params, r.clock))],
  ['GET', '/api/qt/stock/fflow/daykline/get', false, (r) => json(eastmoney.flowHistory(r.params, r.clock))],
  ['GET', '/api/suggest/get', false, (r) => json(eastmoney.suggest(r.params))],
  ['GET', '/api/data/v1/get', false, (r) => json(report(r.params, r.clock))],
  ['GET', '/securities/api/data/v1/get', false, (r) => json(report(r.params, r.clock))],
  ['GET', '/appstock/app/fqkline/get', false, (r) => json(tencent.kline(r.params, r.clock))],
  ['GET', '/cgi/cgi-bin/rank/hs/getBoardRankList', false, (r) => json(tencent.rank(r.params, r.clock))],
  ['GET', '/fuyao/hot_list_data/out/hot_list/v1/stock', false, (r) => json(tencent.hotList(r.params, r.clock))],
  ['GET', '/api/cache', false, (r) => (r.params.get('name') === 'telegraph' ? json(news.telegraph(r.clock, r.origin)) : notFound())],
  ['GET', '/comm/web/getFastNewsList', false, (r) => json(news.fastNews(r.params, r.clock))],
  ['GET', '/comm/web/getListInfo', false, (r) => json(news.stockNews(r.params, r.clock, r.origin))],
  ['GET', '/detail/', true, (r) => html(news.articlePage(news.articleTitle(r.path.slice('/detail/'.length), r.clock)))],
  ['GET', '/a/', true, (r) => html(news.articlePage(news.articleTitle(r.path.slice('/a/'.length).replace(/\.html$/, ''), r.clock)))],
];

function chatCompletion(r) {
  let request;
  try {
    request = JSON.parse(r.body);
  } catch {
    return { status: 400, type: JSON_TYPE, body: JSON.stringify({ error: { message: '请求体不是 JSON（模拟器）' } }) };
  }
  const text = answerText(request, r.clock);
  if (request.stream) return { stream: streamPieces(text) };
  return json(completionBody(request, text));
}

// request: { method, path, params, clock, origin, body }
export function route(request) {
  if (request.method === 'POST' && request.path.endsWith('/chat/completions')) return chatCompletion(request);
  const found = ROUTES.find(([method, path, prefix]) => method === request.method
    && (prefix ? request.path.startsWith(path) : request.path === path));
  return found ? found[3](request) : notFound();
}
