// The hot list card: Tonghuashun's hourly popularity ranking; a row opens its K-line.
import { $, el, nowHMS } from '../../ui.js';
import { run } from '../../registry.js';
import { inShell } from '../../bridge.js';
import { storeSet } from '../../store.js';
import { fetchHotStocks } from '../../api.js';
import { signedPct } from '../../logic/ticker.js';
import {
  fmtCacheTs, lastGood, remember, keptMeta, fresher, records, finite, withId, cardHead,
} from './shared.js';

const HOT_REUSE_MS = 5 * 60 * 1000;
const HOT_ROWS = 10;

const hot = { ...lastGood(), busy: false, shown: [] };

function hotRow(rec, i) {
  const row = el('div', 'hot-row');
  row.dataset.i = String(i);
  const pct = finite(rec.change_pct);
  const name = el('div', 'hot-name');
  name.append(el('span', null, rec.name ?? ''), el('small', 'num', String(rec.code ?? '').slice(2)));
  row.append(el('span', 'hot-rank num' + (i < 3 ? ' top' : ''), Number(rec.rank) || i + 1), name);
  if (rec.tag) row.append(el('span', 'hot-tag', rec.tag));
  row.append(el('span', 'hot-chg num ' + (pct >= 0 ? 'up-c' : 'down-c'), signedPct(pct)));
  return row;
}

function paintHot(list, meta) {
  const card = $('hotCard');
  if (!card) return;
  hot.shown = list.slice(0, HOT_ROWS);
  $('hotList').replaceChildren(...hot.shown.map(hotRow));
  $('hotMeta').textContent = meta;
  card.hidden = false;
}

export async function renderHot() {
  if (!inShell) return;
  if (hot.data && !hot.fromDisk && Date.now() - hot.ts < HOT_REUSE_MS) {
    paintHot(hot.data, fmtCacheTs(hot.ts));
    return;
  }
  if (hot.busy) return;
  hot.busy = true;
  let list;
  try {
    list = await fetchHotStocks();
  } finally {
    hot.busy = false;
  }
  if (list) {
    remember(hot, list);
    storeSet('hot_cache', { list, ts: hot.ts });
    paintHot(list, nowHMS());
  } else if (hot.data) {
    paintHot(hot.data, keptMeta(hot));
  }
}

// The previous run's list (`hot_cache` of the store), unless this run has one as new.
export function restoreHot(hotCache) {
  const hotList = records(hotCache?.list);
  if (hotList.length > 0 && !fresher(hot, finite(hotCache.ts))) {
    remember(hot, hotList, finite(hotCache.ts), true);
    paintHot(hot.data, keptMeta(hot));
  }
}

function onHotClick(e) {
  const row = e.target.closest('.hot-row');
  const rec = row && hot.shown[Number(row.dataset.i)];
  if (rec) run('showKline', rec.code, rec.name);
}

// Hidden until the first list arrives.
export function hotCard() {
  const card = withId(el('section', 'card fade-in'), 'hotCard');
  card.hidden = true;
  card.append(cardHead('人气榜', 'hotMeta'), withId(el('div', 'hot-list'), 'hotList'),
    el('p', 'card-foot', '同花顺个股热度（小时榜）· 点击查看K线 · 热度≠推荐，仅供参考'));
  return card;
}

export function wireHot() {
  $('hotList').addEventListener('click', onHotClick);
}
