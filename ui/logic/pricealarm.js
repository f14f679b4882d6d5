// Price targets: "above X" and "below Y" per code. A target fires once when the price gets to
// it (or is already there at the first quote of a run) and stays quiet until the price has
// been back on the other side. The arming lives in memory only, so a new run starts armed.
import { priceText } from './holdings.js';

export const SIDES = Object.freeze({
  above: { label: '高于', reached: (price, target) => price >= target },
  below: { label: '低于', reached: (price, target) => price <= target },
});

const isMap = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const validTarget = (v) => Number.isFinite(v) && v > 0;

// Only well-formed targets of a stored `price_alarms` value.
export function cleanTargets(stored) {
  const out = {};
  if (!isMap(stored)) return out;
  for (const [code, t] of Object.entries(stored)) {
    if (!isMap(t)) continue;
    const entry = {};
    for (const side of Object.keys(SIDES)) if (validTarget(Number(t[side]))) entry[side] = Number(t[side]);
    if (Object.keys(entry).length) out[code] = entry;
  }
  return out;
}

// `disarmed` holds "code|side|target" for every target that fired and has not yet seen the
// price back across; a changed target is a new key and so starts armed.
export function createCrossings() {
  const disarmed = new Set();
  // The targets this quote fires, as { side, target }.
  function feed(code, targets, price) {
    const p = Number(price);
    if (!isMap(targets) || !(p > 0)) return [];  // an untraded quote neither fires nor re-arms
    const fired = [];
    for (const [side, rule] of Object.entries(SIDES)) {
      const target = targets[side];
      if (!validTarget(target)) continue;
      const key = `${code}|${side}|${target}`;
      if (!rule.reached(p, target)) disarmed.delete(key);
      else if (!disarmed.has(key)) {
        disarmed.add(key);
        fired.push({ side, target });
      }
    }
    return fired;
  }
  return { feed };
}

export function targetMessage(name, code, price, { side, target }) {
  return `${name} ${String(code).toUpperCase()} 现价 ${priceText(price)} 已${SIDES[side].label} ${priceText(target)}`;
}
