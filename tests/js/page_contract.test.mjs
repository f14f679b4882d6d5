// The page modules other code reaches by path (ui/<name>.js, ui/pages/<name>.js) and the names
// they publish. A move or a split that drops one fails here, not in somebody else's test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '../../ui');

const PUBLISHED = {
  'main.js': ['applyTheme'],
  'bridge.js': ['inShell', 'isAndroid', 'isMobile', 'invoke', 'listen'],
  'api.js': ['INDEX_CODES', 'normalizeCode', 'fetchQuotes', 'listSources', 'fetchNews', 'fetchKline', 'searchStocks',
    'fetchSectors', 'fetchFundFlow', 'fetchFlowHistory', 'fetchStockBoards', 'fetchNorthFlow', 'fetchHotStocks',
    'fetchDividends', 'fetchShareInfo', 'fetchFinancials', 'fetchMargin', 'fetchLhbDetail', 'fetchStockNews',
    'fetchSentiment', 'classifyNews', 'analyzeStock', 'explainSentiment', 'askAi', 'aiRecommend', 'predictKline'],
  'store.js': ['state', 'DEFAULT_SETTINGS', 'storeGet', 'storeSet', 'loadAll', 'saveSettings', 'saveWatch', 'saveAiCache',
    'saveRecHistory', 'savePredictions', 'saveResearch', 'today', 'aiReady'],
  'ui.js': ['$', 'BASE_W', 'applyScale', 'initScale', 'flashHint', 'nowHMS', 'scrollBodyTop', 'scrollBodyBottom'],
  'router.js': ['currentPage', 'onShow', 'switchPage', 'initNav'],
  'band.js': [],
  'klinecache.js': ['getKline', 'hydrateKlineCache', 'mapLimit'],
  'mytt.js': ['EMA', 'SMA', 'MA', 'HHV', 'LLV', 'MACD', 'KDJ', 'RSI', 'BOLL', 'indicatorSummary'],
  'chip.js': ['calcChips'],
  'winrate.js': ['addPrediction', 'settlePredictions', 'winStats'],
  'alarm.js': ['checkAlarms'],
  'tradingcal.js': ['isTradingDay', 'isTradingDate', 'refreshCalendar'],
  'sentiment.js': ['scoreNews'],
  'pages/watch.js': ['initWatch', 'renderWatch'],
  'pages/market.js': ['renderTicker', 'renderSentiment', 'renderHeat', 'renderHot', 'renderNorth', 'hydrateMarketCache',
    'loadWatchNews', 'renderWatchNews', 'initMarket', 'marketStatus', 'updateMktBanner', 'getSentiment'],
  'pages/kline.js': ['initKline', 'showKline', 'draw'],
  'pages/news.js': ['loadNews', 'renderFeed', 'initNews'],
  'pages/chat.js': ['initChat', 'openFav'],
  'pages/recommend.js': ['renderRecommend', 'initRecommend'],
  'pages/analysis.js': ['initAnalysis', 'showAnalysis'],
  'pages/settings.js': ['initSettings'],
};
const VALUES = new Set(['inShell', 'isAndroid', 'isMobile', 'INDEX_CODES', 'state', 'DEFAULT_SETTINGS', 'BASE_W']);
// The start-up script runs against the document as it loads: node can only read its source.
const SOURCE_ONLY = new Set(['main.js']);
// The modules that must load in node, no DOM at load time.
const PURE = ['mytt.js', 'chip.js', 'winrate.js', 'tradingcal.js', 'sentiment.js', 'klinecache.js'];

// Names a module's source exports: declarations and export lists (`a as b` exports b).
function exportedNames(source) {
  const names = new Set();
  for (const m of source.matchAll(/^export\s+(?:async\s+)?(?:function\*?|const|let|var|class)\s+([\w$]+)/gm)) names.add(m[1]);
  for (const m of source.matchAll(/^export\s*\{([^}]*)\}/gm)) {
    for (const item of m[1].split(',')) {
      const name = item.trim().split(/\s+as\s+/).pop();
      if (name) names.add(name);
    }
  }
  return names;
}

test('every module reached by path is there and publishes its names', async () => {
  for (const [path, names] of Object.entries(PUBLISHED)) {
    const file = join(UI, path);
    if (SOURCE_ONLY.has(path)) {
      const exported = exportedNames(readFileSync(file, 'utf8'));
      for (const name of names) assert.ok(exported.has(name), `ui/${path} exports ${name}`);
      continue;
    }
    const mod = await import(pathToFileURL(file));
    for (const name of names) {
      assert.ok(name in mod, `ui/${path} exports ${name}`);
      if (!VALUES.has(name)) assert.equal(typeof mod[name], 'function', `ui/${path}: ${name} is a function`);
    }
  }
});

test('the source reading sees each form of export and nothing else', () => {
  const source = [
    'export function a() {}', 'export async function b() {}', 'export const c = 1;', 'export let d;',
    'export { e, f as g };', "export { h } from './x.js';", '// export function commented() {}',
    'const notExported = 1;', '  export function indented() {}',
  ].join('\n');
  assert.deepEqual([...exportedNames(source)].sort(), ['a', 'b', 'c', 'd', 'e', 'g', 'h']);
});

const jsFiles = (dir) => readdirSync(dir, { withFileTypes: true })
  .flatMap((e) => (e.isDirectory() ? jsFiles(join(dir, e.name)) : e.name.endsWith('.js') ? [join(dir, e.name)] : []));

// ui/logic and the chart's model and pane view are pure: each may lean on other pure modules
// only; a widget, a page or the bridge imported from there would bring the DOM or the core
// into node's way.
test('the pure modules load in node without a DOM and import only pure modules', async () => {
  assert.equal(globalThis.document, undefined, 'node has no document');
  const logic = [...jsFiles(join(UI, 'logic')), join(UI, 'chart/model.js'), join(UI, 'chart/view.js')];
  assert.ok(logic.length > 2, 'ui/logic holds modules');
  const allowed = new Set([...logic, ...['mytt.js', 'chip.js', 'tradingcal.js', 'sentiment.js'].map((p) => join(UI, p))]);
  for (const file of logic) {
    const source = readFileSync(file, 'utf8');
    for (const m of source.matchAll(/^\s*(?:import|export)\b[^'"]*?\bfrom\s*['"]([^'"]+)['"]|^\s*import\s*['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]/gm)) {
      const target = resolve(dirname(file), m[1] ?? m[2] ?? m[3]);
      assert.ok(allowed.has(target), `ui/${relative(UI, file)} imports ui/${relative(UI, target)}`);
    }
    await import(pathToFileURL(file));
  }
  for (const path of PURE) await import(pathToFileURL(join(UI, path)));
});

test('the market page answers the trading-hours state for a date or an instant', async () => {
  const { marketStatus } = await import(pathToFileURL(join(UI, 'pages/market.js')));
  const cases = [
    ['2026-12-18T02:00:00Z', { open: true, kind: 'open' }],     // Friday 10:00 in China
    ['2026-12-18T04:00:00Z', { open: false, kind: 'lunch' }],   // 12:00
    ['2026-12-18T07:30:00Z', { open: false, kind: 'closed' }],  // 15:30
    ['2026-12-19T02:00:00Z', { open: false, kind: 'holiday' }], // Saturday
  ];
  for (const [iso, want] of cases) {
    assert.deepEqual(marketStatus(new Date(iso)), want, iso);
    assert.deepEqual(marketStatus(Date.parse(iso)), want, iso);
  }
});
