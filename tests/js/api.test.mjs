import { fakeCore } from './fake_core.mjs';
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { useTransport } from '../../ui/bridge.js';
import * as api from '../../ui/api.js';
import { state, DEFAULT_SETTINGS } from '../../ui/store.js';
import { errorText } from '../../ui/ui.js';

test('errorText: the core rejects with its text, the transport with an Error', () => {
  const cases = [
    ['AI 服务返回 402：余额不足', 'AI 服务返回 402：余额不足'],
    [new Error('连接被拒绝'), '连接被拒绝'],
    [new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['Error: 超时', '超时'],
    [{ message: '流中断: reset' }, '流中断: reset'],
    [{ code: 1 }, '[object Object]'],
    [null, ''],
    [undefined, ''],
    [42, '42'],
  ];
  for (const [failure, want] of cases) assert.equal(errorText(failure), want, String(failure));
});

test('normalizeCode makes unified codes from what users type', () => {
  const cases = [
    ['  600519 ', 'sh600519'],
    ['SH600519', 'sh600519'],
    [' SZ300750', 'sz300750'],
    ['000001', 'sz000001'],
    ['510300', 'sh510300'],
    ['900901', 'sh900901'],
    ['430047', 'sz430047'],
    ['60051', null],
    ['6005190', null],
    ['hk00700', null],
    ['int_dji', null],
    ['茅台', null],
    ['sh60051a', null],
    ['', null],
    [null, null],
    [undefined, null],
  ];
  for (const [raw, want] of cases) assert.equal(api.normalizeCode(raw), want, `input ${JSON.stringify(raw)}`);
});

test('INDEX_CODES lists the ticker indices in display order', () => {
  assert.deepEqual(api.INDEX_CODES, ['sh000001', 'sz399001', 'sh000300', 'int_dji', 'int_nasdaq']);
});

let core;
beforeEach(() => {
  core = fakeCore();
  useTransport(core);
  state.settings = { ...DEFAULT_SETTINGS, source: 'eastmoney', key: 'sk-1', aiBase: '', aiModel: 'm' };
});

test('fetchQuotes sends the chosen source and keeps only non-empty lists', async () => {
  const quote = { code: 'sh600519', price: 1 };
  core.answers.set('fetch_quotes', [quote]);
  assert.deepEqual(await api.fetchQuotes(['sh600519']), [quote]);
  assert.deepEqual(core.calls.at(-1), { cmd: 'fetch_quotes', args: { source: 'eastmoney', codes: ['sh600519'] } });
  await api.fetchQuotes(['sh600519'], 'sina');
  assert.deepEqual(core.calls.at(-1), { cmd: 'fetch_quotes', args: { source: 'sina', codes: ['sh600519'] } });
  core.answers.set('fetch_quotes', []);
  assert.equal(await api.fetchQuotes(['sh600519']), null);
  core.answers.set('fetch_quotes', { not: 'a list' });
  assert.equal(await api.fetchQuotes(['sh600519']), null);
  core.failing.add('fetch_quotes');
  assert.equal(await api.fetchQuotes(['sh600519']), null);
});

test('an empty list is valid for dividends, margin and billboard', async () => {
  for (const cmd of ['fetch_dividends', 'fetch_margin', 'fetch_lhb_detail']) core.answers.set(cmd, []);
  assert.deepEqual(await api.fetchDividends('sh600519'), []);
  assert.deepEqual(await api.fetchMargin('sh600519'), []);
  assert.deepEqual(await api.fetchLhbDetail('sh600519'), []);
});

test('fetchSectors gives the answer as it came, or the failure\'s text', async () => {
  assert.deepEqual(await api.fetchSectors(), { error: '未知命令: fetch_sectors' });
  core.answers.set('fetch_sectors', []);
  assert.deepEqual(await api.fetchSectors(), { answer: [] });
  core.answers.set('fetch_sectors', () => { throw new Error('板块解析为空'); });
  assert.deepEqual(await api.fetchSectors(), { error: '板块解析为空' });
});

test('a command the core does not know gives null, and searchStocks an empty list', async () => {
  assert.equal(await api.fetchNews(), null);
  assert.equal(await api.fetchFundFlow('sh600519'), null);
  assert.equal(await api.listSources(), null);
  assert.deepEqual(await api.searchStocks('maotai'), []);
  core.answers.set('search_stocks', 'garbage');
  assert.deepEqual(await api.searchStocks('maotai'), []);
});

test('wrappers pass their arguments under the command names', async () => {
  core.answers.set('fetch_kline', (a) => [a]);
  core.answers.set('fetch_flow_history', (a) => [a]);
  assert.deepEqual(await api.fetchKline('sz000001', 'day', 120), [{ code: 'sz000001', period: 'day', count: 120 }]);
  assert.deepEqual(await api.fetchFlowHistory('sz000001'), [{ code: 'sz000001', days: 5 }]);
});

test('AI wrappers send the AI arguments as stored and pass rejections through', async () => {
  core.answers.set('analyze_stock', (a) => a);
  const sent = await api.analyzeStock('茅台', 'sh600519', 1500, 1.2, '', undefined);
  assert.deepEqual(sent, {
    key: 'sk-1', baseUrl: '', model: 'm', name: '茅台', code: 'sh600519', price: 1500, changePct: 1.2,
    context: null, mode: null,
  });
  core.answers.set('predict_kline', (a) => a);
  assert.equal((await api.predictKline('茅台', 'sh600519')).context, '');
  core.failing.add('ask_ai');
  await assert.rejects(api.askAi('hi', [], ''), (e) => e === '存储不可用');
});

test('outside the shell every data wrapper answers null without calling anything', async () => {
  useTransport(null);
  core.answers.set('search_stocks', [{ code: 'sh600519' }]);
  assert.equal(await api.fetchQuotes(['sh600519']), null);
  assert.equal(await api.searchStocks('maotai'), null);
  assert.equal(await api.fetchDividends('sh600519'), null);
  assert.equal(core.calls.length, 0);
});
