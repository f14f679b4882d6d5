// Command wrappers. Data wrappers never throw: a failure (and for most lists an empty
// answer) becomes null so the caller keeps what it already shows, or, for a caller that says
// why it shows nothing, the failure's text. AI wrappers pass a rejection through; their
// callers show their own messages.
import { inShell, invoke } from './bridge.js';
import { state } from './store.js';
import { errorText } from './ui.js';

export const INDEX_CODES = ['sh000001', 'sz399001', 'sh000300', 'int_dji', 'int_nasdaq'];

export function normalizeCode(raw) {
  const text = String(raw ?? '').trim().toLowerCase();
  if (/^(sh|sz)\d{6}$/.test(text)) return text;
  if (/^\d{6}$/.test(text)) return ('569'.includes(text[0]) ? 'sh' : 'sz') + text;
  return null;
}

// The requested code a quote answers for: equal, or ending with it (Eastmoney sends bare codes
// such as 600519). A quote without a code answers for none.
export function pairCode(quoteCode, codes) {
  const code = String(quoteCode ?? '');
  if (!code) return null;
  return codes.find((c) => c === code || c.endsWith(code)) ?? null;
}

// Requested code → its quote.
export function matchQuotes(codes, quotes) {
  const byCode = new Map();
  for (const q of quotes ?? []) {
    const owner = pairCode(q?.code, codes);
    if (owner) byCode.set(owner, q);
  }
  return byCode;
}

const nonEmptyList = (v) => (Array.isArray(v) && v.length > 0 ? v : null);
const anyList = (v) => (Array.isArray(v) ? v : null);
const record = (v) => (v === undefined ? null : v);

// One call for a caller that shows why it failed: `{ answer }` as the core sent it, or
// `{ error }` with the failure's text ('' outside the shell, where nothing is called).
async function attempt(cmd, args) {
  if (!inShell) return { error: '' };
  try {
    return { answer: await invoke(cmd, args) };
  } catch (e) {
    return { error: errorText(e) };
  }
}

// One call with the failure convention: outside the shell null at once; a rejection is
// logged with `label` and becomes null; the answer is shaped by `accept`.
async function call(cmd, args, accept, label) {
  if (!inShell) return null;
  const { answer, error } = await attempt(cmd, args);
  if (error === undefined) return accept(answer);
  if (label) console.warn(label, error);
  return null;
}

export const fetchQuotes = (codes, source = state.settings.source) =>
  call('fetch_quotes', { source, codes }, nonEmptyList, '行情抓取失败:');
export const listSources = () => call('list_sources', {}, anyList, null);
export const fetchNews = () => call('fetch_news', {}, nonEmptyList, '快讯抓取失败:');
export const fetchKline = (code, period, count) =>
  call('fetch_kline', { code, period, count }, nonEmptyList, 'K线获取失败:');
// The boards as they came or the failure's text: the heat card says why it shows no boards.
export const fetchSectors = () => attempt('fetch_sectors', {});
export const fetchFundFlow = (code) => call('fetch_fund_flow', { code }, record, '资金流获取失败:');
export const fetchFlowHistory = (code, days = 5) =>
  call('fetch_flow_history', { code, days }, nonEmptyList, '历史资金流失败:');
export const fetchStockBoards = (code) => call('fetch_stock_boards', { code }, nonEmptyList, '所属板块失败:');
export const fetchNorthFlow = () => call('fetch_north_flow', {}, nonEmptyList, '北向资金失败:');
export const fetchHotStocks = () => call('fetch_hot_stocks', {}, nonEmptyList, '人气榜失败:');
export const fetchDividends = (code) => call('fetch_dividends', { code }, anyList, '分红获取失败:');
export const fetchShareInfo = (code) => call('fetch_share_info', { code }, record, '股本市值失败:');
export const fetchFinancials = (code) => call('fetch_financials', { code }, record, '财务指标失败:');
export const fetchMargin = (code) => call('fetch_margin', { code }, anyList, '两融获取失败:');
export const fetchLhbDetail = (code) => call('fetch_lhb_detail', { code }, anyList, '龙虎榜获取失败:');
export const fetchStockNews = (codes) => call('fetch_stock_news', { codes }, anyList, '自选股快讯失败:');
export const fetchSentiment = () => call('fetch_sentiment', {}, record, '情绪计算失败:');
export const classifyNews = (titles) =>
  call('classify_news', { ...aiArgs(), titles }, anyList, '消息面分类失败:');

// Opens a link in the system browser through the shell; a failure is only logged.
export const openUrl = (url) =>
  invoke('plugin:opener|open_url', { url }).catch((e) => console.warn('打开失败:', e));

export async function searchStocks(keyword) {
  if (!inShell) return null;
  const found = await call('search_stocks', { keyword }, anyList, '搜索失败:');
  return found ?? [];
}

function aiArgs() {
  const s = state.settings;
  return { key: s.key, baseUrl: s.aiBase, model: s.aiModel };
}

const textOrNull = (v) => (v === undefined || v === null || v === '' ? null : v);

export const analyzeStock = (name, code, price, changePct, context, mode) =>
  invoke('analyze_stock', {
    ...aiArgs(), name, code, price, changePct, context: textOrNull(context), mode: textOrNull(mode),
  });
export const explainSentiment = (score, label, detail) =>
  invoke('explain_sentiment', { ...aiArgs(), score, label, detail });
export const askAi = (question, history, mode) =>
  invoke('ask_ai', { ...aiArgs(), question, history, mode: textOrNull(mode) });
export const aiRecommend = (context) => invoke('ai_recommend', { ...aiArgs(), context });
export const predictKline = (name, code, context) =>
  invoke('predict_kline', { ...aiArgs(), name, code, context: context ?? '' });
