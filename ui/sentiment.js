// Sentiment devices of the pages: the dictionary verdict of one headline, and the wording of
// the market sentiment reading on the gauge's flip side. Pure; no DOM, no network.
import { signedPct } from './logic/ticker.js';
import { clampScore } from './logic/gauge.js';

export { clampScore };

// Weights in tenths, so sums are exact integers and never drift in floating point.
const POSITIVE = [
  [30, ['涨停板', '涨停', '牛市', '暴涨']],
  [28, ['创新高']],
  [26, ['飙升']],
  [25, ['大涨', '新高', '超预期', '利好']],
  [22, ['拉升', '回购', '扭亏']],
  [20, ['突破', '上涨', '走高', '增持', '买入', '中标', '获批', '降准', '降息']],
  [18, ['盈利', '增长', '量产', '提价', '补贴', '减税', '回暖', '复苏', '景气', '重组']],
  [15, ['订单', '签约', '并购', '分红']],
  [12, ['放量']],
];

const NEGATIVE = [
  [30, ['跌停板', '跌停', '熊市', '暴跌', '爆雷', '退市']],
  [28, ['造假', '创新低']],
  [25, ['跳水', '大跌', '新低', '利空', '不及预期', '低于预期', '亏损', '预亏', '立案', '杀跌']],
  [22, ['套现', '处罚', '违规', '停产']],
  [20, ['减持', '卖出', '罚款', '裁员', '跌破', '下跌', '走低', '回调']],
  [18, ['预警', '问询', '下调', '承压', '萎缩']],
  [15, ['解禁', '质押', '风险']],
];

const tenthsIn = (text, table) => table.reduce(
  (sum, [weight, words]) => sum + weight * words.filter((w) => text.includes(w)).length, 0);

// Each keyword counts once however often it occurs; overlapping keywords each count.
export function scoreNews(text) {
  const t = typeof text === 'string' ? text : '';
  const score = (tenthsIn(t, POSITIVE) - tenthsIn(t, NEGATIVE)) / 10;
  const label = score >= 1 ? 'bull' : score <= -1 ? 'bear' : 'neutral';
  return { score, label };
}

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

// One decimal, "+" only above zero.
export const scoreText = (score) => (clampScore(score) > 0 ? '+' : '') + clampScore(score).toFixed(1);

export function weightedMove(components) {
  const list = Array.isArray(components) ? components : [];
  const weights = list.reduce((sum, c) => sum + num(c?.weight), 0);
  if (weights === 0) return 0;
  return list.reduce((sum, c) => sum + num(c?.change_pct) * num(c?.weight), 0) / weights;
}

export function explanationText(reading) {
  return '算法：指数涨跌幅加权平均 ' + signedPct(weightedMove(reading.components))
    + '，tanh 压缩映射到 -100~100，得 ' + scoreText(reading.score) + ' 分 → ' + reading.label + '。';
}

// The index moves as the AI request words them.
export function sentimentDetail(components) {
  return (Array.isArray(components) ? components : [])
    .map((c) => String(c?.name ?? '') + ' ' + signedPct(c?.change_pct)).join('，');
}

// The last good market reading (this run's or the store's, `fromDisk`) and its time `ts`; the
// market page keeps it (`written`: when it last went to the store), the AI picks quote it.
export const lastReading = { data: null, ts: 0, fromDisk: false, written: 0 };

export const getSentiment = () => lastReading.data;

// Explanations are reused per day, label and score bucket of 5 points (halves round up).
export const explanationKey = (day, label, score) => `${day}|${label}|${Math.floor(num(score) / 5 + 0.5)}`;
