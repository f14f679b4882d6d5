import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  scoreNews, explanationText, sentimentDetail, explanationKey, weightedMove,
} from '../../ui/sentiment.js';

test('scoreNews: dictionary weights, each keyword once, overlapping keywords each, verdict thresholds', () => {
  const cases = [
    ['公司回购并增持', 4.2, 'bull'],
    ['股东减持', -2, 'bear'],
    ['风险提示', -1.5, 'bear'],
    ['放量', 1.2, 'bull'],
    ['新高后回调', 0.5, 'neutral'],
    ['创新高', 5.3, 'bull'],                 // 创新高 and 新高 both occur
    ['涨停板', 6, 'bull'],                   // 涨停板 and 涨停
    ['涨停涨停涨停', 3, 'bull'],             // repeats count once
    ['涨停后大股东减持', 1, 'bull'],         // 3.0 − 2.0 lands exactly on the threshold
    ['跌破发行价后回购', 0.2, 'neutral'],    // −2.0 + 2.2
    ['业绩不及预期，股价大跌', -5, 'bear'],
    ['分红方案出炉，股东质押解禁', -1.5, 'bear'], // 1.5 − 1.5 − 1.5
    ['央行：降准降息同步落地', 4, 'bull'],
    ['今日天气晴朗', 0, 'neutral'],
    ['ＳＴ股退市', -3, 'bear'],
    ['', 0, 'neutral'],
  ];
  for (const [text, score, label] of cases) {
    assert.deepEqual(scoreNews(text), { score, label }, text);
  }
});

test('scoreNews: missing or non-text input is neutral', () => {
  for (const input of [undefined, null, 42, {}, ['涨停']]) {
    assert.deepEqual(scoreNews(input), { score: 0, label: 'neutral' });
  }
});

const reading = (score, label, moves) => ({
  score, label,
  components: moves.map(([name, change_pct, weight]) => ({ name, change_pct, weight })),
});

test('flip-side explanation: weighted mean of the moves, signs and decimals', () => {
  const cases = [
    [reading(46.21, '偏多乐观', [['上证指数', 1, 0.35], ['深证成指', 1, 0.25], ['创业板指', 1, 0.2], ['沪深300', 1, 0.2]]),
      '算法：指数涨跌幅加权平均 +1.00%，tanh 压缩映射到 -100~100，得 +46.2 分 → 偏多乐观。'],
    [reading(-70.39, '极度恐慌', [['上证指数', -3, 0.35], ['深证成指', -2, 0.25], ['创业板指', -1, 0.2], ['沪深300', 0, 0.2]]),
      '算法：指数涨跌幅加权平均 -1.75%，tanh 压缩映射到 -100~100，得 -70.4 分 → 极度恐慌。'],
    [reading(0, '中性', [['上证指数', 0, 0.35]]),
      '算法：指数涨跌幅加权平均 +0.00%，tanh 压缩映射到 -100~100，得 0.0 分 → 中性。'],
    [reading(12, '中性', [['上证指数', 2, 0], ['深证成指', -1, 0]]),   // no weight: mean 0
      '算法：指数涨跌幅加权平均 +0.00%，tanh 压缩映射到 -100~100，得 +12.0 分 → 中性。'],
    [reading(130, '极度乐观', []),                                    // out of range: clamped
      '算法：指数涨跌幅加权平均 +0.00%，tanh 压缩映射到 -100~100，得 +100.0 分 → 极度乐观。'],
  ];
  for (const [r, text] of cases) assert.equal(explanationText(r), text);
  assert.equal(weightedMove([{ change_pct: 1, weight: 0.35 }, { change_pct: 2, weight: 0.25 }]), (0.35 + 0.5) / 0.6);
});

test('AI request detail lists every index move', () => {
  const r = reading(-45.97, '偏空谨慎', [['上证指数', -0.81, 0.35], ['创业板指', 1.1, 0.2]]);
  assert.equal(sentimentDetail(r.components), '上证指数 -0.81%，创业板指 +1.10%');
  assert.equal(sentimentDetail(undefined), '');
});

test('explanation cache key: day, label and the score bucket of 5 points, halves up', () => {
  const cases = [
    [38, 8], [42, 8], [43, 9], [42.5, 9], [37.5, 8], [-12.5, -2], [-13, -3], [0, 0], [100, 20],
  ];
  for (const [score, bucket] of cases) {
    assert.equal(explanationKey('2026-03-02', '偏多乐观', score), `2026-03-02|偏多乐观|${bucket}`, String(score));
  }
});
