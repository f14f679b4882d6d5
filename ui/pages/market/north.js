// The northbound line: the latest day's Stock Connect turnover, Shanghai and Shenzhen.
import { $, el } from '../../ui.js';
import { inShell } from '../../bridge.js';
import { storeGet, storeSet } from '../../store.js';
import { fetchNorthFlow } from '../../api.js';
import { halfUp, finite, nonEmptyArray, withId } from './shared.js';

const NORTH_MAX_AGE_MS = 2 * 3600 * 1000;
export const NORTH_PERIOD_MS = 30 * 60 * 1000;

let northBusy = false;

function paintNorth(list) {
  const line = $('northLine');
  if (!line) return;
  line.hidden = !list;
  if (!list) return;
  const d = list[0];
  const hu = finite(d.hu);
  const sz = finite(d.sz);
  line.replaceChildren('北向资金 ' + String(d.date ?? '').slice(5, 10) + ' 成交 ', el('b', 'num', halfUp(hu + sz) + '亿'),
    `（沪 ${halfUp(hu)} + 深 ${halfUp(sz)}）· 净买额自2024-08起不再披露`);
}

export async function renderNorth() {
  if (!inShell || northBusy) return;
  northBusy = true;
  try {
    const cache = await storeGet('north_cache', null);
    let list = nonEmptyArray(cache?.list) ? cache.list : null;
    if (!list || !(Date.now() - Number(cache.ts) <= NORTH_MAX_AGE_MS)) {
      const fresh = await fetchNorthFlow();
      if (fresh) {
        list = fresh;
        storeSet('north_cache', { list, ts: Date.now() });
      }
    }
    paintNorth(list);
  } catch (e) {
    console.warn('北向资金失败:', e);
  } finally {
    northBusy = false;
  }
}

// Hidden until there is a day to show.
export function northLine() {
  const north = withId(el('div', 'north-line'), 'northLine');
  north.hidden = true;
  return north;
}
