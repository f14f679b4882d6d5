// Answers of the simulated chat-completions service. The task is recognised from the system
// message each AI command sends; the answer has the shape that command expects (a JSON object, a
// JSON array or prose) and quotes the simulated market where it names figures.
import { stocks, allSecurities, security, quoteOf, uniform, round, clamp, chinaDate } from './market.mjs';

const DEMO_NOTE = '（演示回答：由 kitefin 市场模拟器生成，不是模型的分析，不构成投资建议。）';

const systemOf = (messages) => messages.find((m) => m?.role === 'system')?.content ?? '';
const lastUser = (messages) => [...messages].reverse().find((m) => m?.role === 'user')?.content ?? '';
const allText = (messages) => messages.map((m) => (typeof m?.content === 'string' ? m.content : '')).join('\n');

// Which command asked, from the system message it sends.
export function taskOf(request) {
  const messages = Array.isArray(request.messages) ? request.messages : [];
  const system = systemOf(messages);
  if (system.includes('股票分析助手')) return lastUser(messages).includes('盘面技术解读') ? 'technical' : 'analysis';
  if (system.includes('量化推演助手')) return 'prediction';
  if (system.includes('多流派研究助手')) return 'recommendation';
  if (system.includes('产业链深度调研助手')) return 'research';
  if (system.includes('消息面分析助手')) return 'classification';
  if (system.includes('市场分析助手')) return 'explanation';
  return 'chat';
}

// The security a request is about: "「name」（代码 code" or "「name」(code)".
function subjectOf(text) {
  const m = /「([^」]+)」[（(](?:代码 )?([a-zA-Z]{2}\d{6}|\d{6})/.exec(text);
  const byCode = m && (security(m[2].toLowerCase()) ?? security('sh' + m[2]) ?? security('sz' + m[2]));
  const sec = byCode ?? (m && allSecurities().find((s) => s.name === m[1])) ?? null;
  return { name: m?.[1] ?? sec?.name ?? '该股', code: m?.[2] ?? sec?.code ?? '', sec };
}

const numberAfter = (text, label) => {
  const at = text.indexOf(label);
  if (at < 0) return null;
  const m = /[-+]?\d+(?:\.\d+)?/.exec(text.slice(at + label.length));
  return m ? Number(m[0]) : null;
};

function analysis(messages, clock, technical) {
  const text = lastUser(messages);
  const { name, sec } = subjectOf(text);
  const q = sec ? quoteOf(sec, clock) : null;
  const change = numberAfter(text, '今日涨跌') ?? q?.changePct ?? 0;
  const score = Math.round(clamp(change * 12 + (uniform(name + chinaDate(clock.now)) - 0.5) * 40, -100, 100));
  const industry = sec?.industry ?? '所属行业';
  const tone = score > 15 ? '偏多' : score < -15 ? '偏空' : '中性';
  const body = technical
    ? `「筹码结构」${name}的成本密集区贴近现价，获利盘与套牢盘大致均衡。「技术信号」均线走平，MACD 在零轴附近，KDJ 与 RSI 未见极端。`
      + `「量价与位置」处于震荡区间，上沿为压力、下沿为支撑。「短线研判」${tone}，力度有限。「失效信号」放量跌破区间下沿则研判失效。`
    : `「产业链位置」${name}处在${industry}产业链的核心环节，上游为原材料与设备，下游面向终端客户。「卡点判断」稀缺性主要来自认证周期与产能。`
      + `「误分类检验」市场多以${industry}标签看待它。「短线多空」今日涨跌 ${change >= 0 ? '+' : ''}${change.toFixed(2)}%，短线${tone}。`
      + `「验证指标」关注未来季度的营收与毛利率。「证伪条件」订单或毛利率持续下滑则判断失效。`;
  return JSON.stringify({ score, analysis: body + DEMO_NOTE });
}

// Open, high, low and close of the next day within a narrow band around the last close.
function prediction(messages, clock) {
  const text = allText(messages);
  const context = messages.find((m) => m?.role === 'assistant')?.content ?? '';
  const { code, sec } = subjectOf(text);
  const limit = numberAfter(text, '单日涨跌幅限制为 ±') ?? 10;
  const last = ['上一收盘价', '最新收盘价', '最新收盘', '上一收盘'].map((l) => numberAfter(String(context), l)).find((v) => v > 0)
    ?? (sec ? quoteOf(sec, clock).price : 10);
  const band = Math.min(limit, 10) / 100;
  const move = (uniform(code + chinaDate(clock.now) + 'next') - 0.5) * band * 0.3;
  const open = round(last * (1 + move / 3), 2);
  const close = round(last * (1 + move), 2);
  const high = round(Math.max(open, close) * (1 + band * 0.06), 2);
  const low = round(Math.min(open, close) * (1 - band * 0.06), 2);
  return JSON.stringify({ open, high, low, close, confidence: Math.abs(move) > band * 0.1 ? '中' : '低',
    basis: '（演示）按模拟K线的均线与量能做的示例推演' });
}

const POOL_LINE = /^(s[hz]\d{6}) (\S+) 现价(-?[\d.]+) 涨跌([+-]?[\d.]+)% 换手([\d.]+)% 主力净额(-?\d+)万( \[今日上龙虎榜\])?$/gm;

// The candidate pool the request lists, or the simulated stocks when it has none.
function poolOf(text, clock) {
  const pool = [...text.matchAll(POOL_LINE)].map((m) => ({ code: m[1], name: m[2], change: Number(m[4]),
    flow: Number(m[6]), lhb: Boolean(m[7]) }));
  if (pool.length) return pool;
  return stocks().map((s) => ({ code: s.code, name: s.name, change: quoteOf(s, clock).changePct, flow: 0, lhb: false }));
}

function recommendation(messages, clock) {
  const ranked = poolOf(lastUser(messages), clock).map((c) => ({ ...c,
    score: Math.round(clamp(55 + c.change * 4 + Math.sign(c.flow) * 8 + (c.lhb ? 8 : 0) + uniform(c.code) * 12, 1, 99)) }))
    .sort((a, b) => b.score - a.score).slice(0, 7);
  return JSON.stringify(ranked.map((c) => ({ code: c.code, name: c.name, score: c.score,
    reason: `「产业链位置」${c.name}处在所属产业链的关键环节。「多流派分歧」价值派看估值、成长派看行业空间、游资看热度、技术派看趋势、宏观派看政策。`
      + `「龙虎榜/资金信号」${c.lhb ? '今日上龙虎榜，' : ''}主力净额${c.flow}万。「为什么今日值得关注」今日涨跌 ${c.change >= 0 ? '+' : ''}${c.change.toFixed(2)}%。`
      + `「主要风险」行业景气波动。「证伪条件」资金持续流出。${DEMO_NOTE}` })));
}

function research(text) {
  const { name } = subjectOf(text);
  const topic = /「[^」]+」/.test(text) ? name : text.trim().slice(0, 20) || '该主题';
  return `「产业链位置」${topic}所处产业链从下游需求、系统集成到材料耗材逐层展开，模拟器把它放在中游的模块与器件层。\n`
    + '「卡点与稀缺性」稀缺环节在认证周期长、扩产难度大的上游材料与设备。\n'
    + '「多流派多空」价值：估值中枢合理；成长：需求仍在扩张；游资：热度一般；技术：区间震荡；宏观：政策偏暖。\n'
    + '「催化与验证」关注未来1~4个季度的订单、产能利用率与毛利率。\n'
    + '「主要风险」需求不及预期、价格竞争。\n「证伪条件」核心客户流失或毛利率连续下滑。\n'
    + '「研究优先级」60（值得跟踪）。\n'
    + `以上基于模型知识推理，未经实时新闻与公告核验，请按核实清单自行验证。${DEMO_NOTE}`;
}

const GOOD = ['回购', '增持', '中标', '预增', '获批', '签约', '走高', '走强', '利好', '大涨'];
const BAD = ['减持', '问询', '预亏', '走低', '走弱', '利空', '大跌', '处罚'];

export function labelOf(title) {
  const good = GOOD.some((w) => title.includes(w));
  const bad = BAD.some((w) => title.includes(w));
  return good === bad ? 0 : good ? 1 : -1;
}

function classification(messages) {
  const text = lastUser(messages);
  const count = numberAfter(text, '条数（') ?? 0;
  const titles = [...text.matchAll(/^(\d+)\. (.*)$/gm)].map((m) => m[2]);
  return JSON.stringify(Array.from({ length: count }, (_, i) => labelOf(titles[i] ?? '')));
}

function explanation(messages) {
  const text = lastUser(messages);
  const score = numberAfter(text, '情绪指标 ') ?? 0;
  const label = /档位「([^」]*)」/.exec(text)?.[1] ?? '中性';
  const detail = /加权得出：(.*?)。请用/.exec(text)?.[1] ?? '';
  const why = score >= 25 ? '主要指数普遍上涨，资金风险偏好回升' : score <= -25 ? '主要指数走弱，资金趋于谨慎' : '指数涨跌互现，资金观望';
  return `（演示回答）情绪指标 ${score.toFixed(1)} 处于「${label}」：${detail}。${why}。以上为模拟器生成的示例解释，仅供参考。`;
}

function chat(messages, clock) {
  const question = lastUser(messages);
  const sec = allSecurities().find((s) => question.includes(s.name) || question.includes(s.code.slice(2)));
  const quote = sec ? quoteOf(sec, clock) : null;
  const figures = quote ? `${sec.name}（${sec.code}）模拟现价 ${quote.price}，今日${quote.changePct >= 0 ? '涨' : '跌'} ${Math.abs(quote.changePct).toFixed(2)}%。` : '';
  return `（演示回答）这是模拟器给出的示例文字。${figures}行情数据均为模拟生成，不构成任何投资建议，仅供参考。`;
}

// The answer text for a chat-completions request body.
export function answerText(request, clock) {
  const messages = Array.isArray(request.messages) ? request.messages : [];
  switch (taskOf(request)) {
    case 'analysis': return analysis(messages, clock, false);
    case 'technical': return analysis(messages, clock, true);
    case 'prediction': return prediction(messages, clock);
    case 'recommendation': return recommendation(messages, clock);
    case 'research': return research(lastUser(messages));
    case 'classification': return classification(messages);
    case 'explanation': return explanation(messages);
    default: return chat(messages, clock);
  }
}

// Pieces of a streamed answer: a few characters each, as a model would send them.
export const streamPieces = (text) => text.match(/[\s\S]{1,8}/gu) ?? [];

export function completionBody(request, text) {
  return JSON.stringify({ id: 'sim-' + Date.now().toString(36), object: 'chat.completion', created: Math.floor(Date.now() / 1000),
    model: request.model ?? 'sim', choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: 'stop' }],
    usage: { prompt_tokens: 0, completion_tokens: text.length, total_tokens: text.length } });
}

export const chunkLine = (piece) => `data: ${JSON.stringify({ id: 'sim', object: 'chat.completion.chunk',
  choices: [{ index: 0, delta: { content: piece }, finish_reason: null }] })}\n\n`;
