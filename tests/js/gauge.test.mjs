import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clampScore, needleAngle, signedScore, validEntry } from '../../ui/logic/gauge.js';
import * as sentiment from '../../ui/sentiment.js';

test('the needle angle follows the score, clamped to ±100', () => {
  const cases = [[0, 0], [35, 31.5], [-100, -90], [100, 90], [150, 90], [-250, -90], ['40', 36], [NaN, 0], [null, 0], [undefined, 0], ['abc', 0]];
  for (const [score, angle] of cases) assert.equal(needleAngle(score), angle, `score ${score}`);
});

test('scores clamp to ±100 and anything not a finite number reads 0, the same function for the market reading', () => {
  const cases = [[46.21, 46.21], [-45.97, -45.97], [100, 100], [100.5, 100], [-101, -100], ['12.5', 12.5], [Infinity, 0], [-Infinity, 0],
    [NaN, 0], [null, 0], [undefined, 0], ['', 0], ['x', 0], [{}, 0]];
  for (const [score, clamped] of cases) assert.equal(clampScore(score), clamped, `score ${String(score)}`);
  assert.equal(sentiment.clampScore, clampScore);
});

test('scores are written with a plus only when positive, unclamped', () => {
  const cases = [[35, '+35'], [150, '+150'], [0, '0'], [-20, '-20'], [undefined, '0']];
  for (const [score, text] of cases) assert.equal(signedScore(score), text);
});

test('an AI entry is valid only on its own day and with a numeric score', () => {
  const cases = [
    [{ score: 35, day: '2026-03-02' }, true],
    [{ score: 0, day: '2026-03-02' }, true],
    [{ score: 35, day: '2026-03-01' }, false],
    [{ score: '35', day: '2026-03-02' }, false],
    [{ score: null, day: '2026-03-02' }, false],
    [{ day: '2026-03-02' }, false],
    [null, false],
    ['35', false],
  ];
  for (const [entry, valid] of cases) assert.equal(validEntry(entry, '2026-03-02'), valid, JSON.stringify(entry));
});
