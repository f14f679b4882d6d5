import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tickerShift, pulseOpacity, PULSE_MS } from '../../ui/logic/motion.js';

const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} ≠ ${expected}`);

test('the ticker track moves left by half its width per 26-s lap, at an even pace, and starts over', () => {
  const cases = [[0, 0], [6_500, -12.5], [13_000, -25], [25_999, -50 * 25_999 / 26_000], [26_000, 0], [39_000, -25]];
  for (const [ms, shift] of cases) near(tickerShift(ms), shift, `${ms} ms`);
});

test('the banner pulse goes 1 → .82 → 1 every 2.4 s and stays between', () => {
  const cases = [[0, 1], [600, 0.91], [1_200, 0.82], [1_800, 0.91], [2_400, 1], [3_600, 0.82]];
  for (const [ms, opacity] of cases) near(pulseOpacity(ms), opacity, `${ms} ms`);
  for (let ms = 0; ms < 2 * PULSE_MS; ms += 37) {
    const o = pulseOpacity(ms);
    assert.ok(o >= 0.82 - 1e-12 && o <= 1 + 1e-12, `${ms} ms: ${o}`);
  }
});
