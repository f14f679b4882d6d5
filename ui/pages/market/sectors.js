// The sector heat card: the strongest and weakest boards as a grid of coloured cells.
import { $, el, nowHMS } from '../../ui.js';
import { inShell } from '../../bridge.js';
import { storeSet } from '../../store.js';
import { fetchSectors } from '../../api.js';
import { signedPct } from '../../logic/ticker.js';
import {
  STORE_EVERY_MS, fmtCacheTs, lastGood, remember, keptMeta, fresher, records, finite, withId, cardHead,
} from './shared.js';

const HEAT_REUSE_MS = 25 * 1000;

const DEMO_HEAT = [
  ['机器人', 3.2, 0.9], ['人工智能', 2.7, 0.78], ['半导体', 1.4, 0.55],
  ['券商', 0.9, 0.42], ['消费', -0.6, -0.35], ['油气', -1.8, -0.7],
].map(([name, pct, v]) => ({ name, chg: signedPct(pct), v }));

const heat = { ...lastGood(), written: 0, busy: false, error: '' };

export function heatColor(v) {
  const x = Number.isFinite(v) ? v : 0;
  const a = 0.24 + Math.min(0.5, Math.abs(x) * 0.55);
  const border = Math.min(0.95, a + 0.25);
  const rgb = x >= 0 ? '255,77,79' : '20,200,125';
  return { background: `rgba(${rgb},${a})`, color: x >= 0 ? '#ff9a9b' : '#7ee3b4', borderColor: `rgba(${rgb},${border})` };
}

const heatCell = (record) => {
  const pct = finite(record.change_pct);
  return { name: String(record.name ?? ''), chg: signedPct(pct), v: Math.max(-1, Math.min(1, pct / 4)) };
};

// All boards when there are at most six, else the four strongest and the two weakest.
export function pickCells(records) {
  const chosen = records.length <= 6 ? records : [...records.slice(0, 4), ...records.slice(-2)];
  return chosen.map(heatCell);
}

// The sector cells, or null after remembering why not.
async function pickSectors() {
  if (!inShell) return null;
  const { answer: records, error } = await fetchSectors();
  if (error !== undefined) {
    heat.error = error.slice(0, 80);
    return null;
  }
  if (!Array.isArray(records) || records.length < 3) {
    heat.error = Array.isArray(records) ? `仅返回 ${records.length} 个板块` : '';
    return null;
  }
  return pickCells(records);
}

function paintHeat(cells, meta, tooltip = '') {
  const grid = $('heatGrid');
  if (!grid) return;
  grid.replaceChildren(...cells.map((c) => {
    const cell = el('div', 'heat-cell');
    Object.assign(cell.style, heatColor(Number(c.v)));
    cell.append(el('span', 'heat-name', c.name ?? ''), el('span', 'heat-chg num', c.chg ?? ''));
    return cell;
  }));
  grid.title = tooltip;
  $('heatMeta').textContent = meta;
}

export async function renderHeat() {
  if (heat.data && !heat.fromDisk && Date.now() - heat.ts < HEAT_REUSE_MS) {
    paintHeat(heat.data, nowHMS());
    return;
  }
  if (heat.busy) {
    if (heat.data) paintHeat(heat.data, heat.fromDisk ? '缓存 ' + fmtCacheTs(heat.ts) : nowHMS());
    return;
  }
  heat.busy = true;
  let cells;
  try {
    cells = await pickSectors();
  } finally {
    heat.busy = false;
  }
  if (cells) {
    remember(heat, cells);
    if (heat.ts - heat.written > STORE_EVERY_MS) {
      storeSet('heat_cache', { data: cells, ts: heat.ts });
      heat.written = heat.ts;
    }
    paintHeat(cells, nowHMS());
  } else if (heat.data) {
    paintHeat(heat.data, keptMeta(heat));
  } else {
    paintHeat(DEMO_HEAT, heat.error ? '演示·' + heat.error : '演示数据', '演示数据（接口暂未成功）');
  }
}

// The previous run's cells (`heat_cache` of the store), unless this run has some as new.
export function restoreHeat(heatCache) {
  const heatCells = records(heatCache?.data);
  if (heatCells.length > 0 && !fresher(heat, finite(heatCache.ts))) {
    remember(heat, heatCells, finite(heatCache.ts), true);
    paintHeat(heat.data, keptMeta(heat));
  }
}

export function sectorsCard() {
  const card = el('section', 'card fade-in');
  card.append(cardHead('板块热力', 'heatMeta'), withId(el('div', 'heat-grid'), 'heatGrid'));
  return card;
}
