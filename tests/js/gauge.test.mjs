import { test } from 'node:test';
import assert from 'node:assert/strict';
import { needleAngle, signedScore, validEntry } from '../../ui/widgets/gauge.js';

test('the needle angle follows the score, clamped to ±100', () => {
  const cases = [[0, 0], [35, 31.5], [-100, -90], [100, 90], [150, 90], [-250, -90], ['40', 36], [NaN, 0], [null, 0], [undefined, 0], ['abc', 0]];
  for (const [score, angle] of cases) assert.equal(needleAngle(score), angle, `score ${score}`);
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
