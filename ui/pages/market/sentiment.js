// The market sentiment card: the gauge with the reading, and on its flip side why the reading
// is what it is (the index moves, the formula, the AI's words when AI is set up).
import { $, el, errorText, nowHMS } from '../../ui.js';
import { inShell } from '../../bridge.js';
import { storeSet, aiReady, today } from '../../store.js';
import { fetchSentiment, explainSentiment } from '../../api.js';
import { signedPct } from '../../logic/ticker.js';
import {
  clampScore, scoreText, explanationText, sentimentDetail, explanationKey, lastReading,
} from '../../sentiment.js';
import { createGauge, gaugeGradient, setGauge } from '../../widgets/gauge.js';
import { STORE_EVERY_MS, remember, keptMeta, fresher, finite, withId, cardHead } from './shared.js';

const GRADIENT_ID = 'sentGrad';

const DEMO_SENTIMENT = {
  score: -45.97,
  label: '偏空谨慎',
  components: [['上证指数', -0.81, 0.35], ['深证成指', -0.65, 0.25], ['创业板指', -1.10, 0.20], ['沪深300', -0.74, 0.20]]
    .map(([name, change_pct, weight]) => ({ name, change_pct, weight })),
};

const sent = lastReading;
const explanations = new Map();  // explanationKey → Promise of the AI text, for this run
let whyOpened = 0;  // which opening of the flip side an arriving answer belongs to

const isReading = (s) => s !== null && typeof s === 'object' && Number.isFinite(s.score);

function sentTone(score) {
  if (score >= 25) return ['rgba(255,77,79,.15)', 'var(--up)'];
  if (score <= -25) return ['rgba(20,200,125,.15)', 'var(--down)'];
  return ['rgba(245,166,35,.15)', 'var(--warn)'];
}

function paintSentiment(s, meta) {
  const score = clampScore(s.score);
  const [ground, colour] = sentTone(score);
  const tag = $('sentTag');
  if (!tag) return;
  $('sentVal').textContent = scoreText(score);
  tag.textContent = String(s.label ?? '');
  Object.assign(tag.style, { background: ground, color: colour });
  setGauge($('sentGauge'), score, true);
  $('sentMeta').textContent = meta;
}

export async function renderSentiment() {
  const s = await fetchSentiment();
  if (isReading(s)) {
    remember(sent, s);
    if (sent.ts - sent.written > STORE_EVERY_MS) {
      storeSet('sent_cache', { s, ts: sent.ts });
      sent.written = sent.ts;
    }
    paintSentiment(s, nowHMS());
  } else if (sent.data) {
    paintSentiment(sent.data, keptMeta(sent));
  } else {
    // A plain browser preview remembers the demo so its flip side can be tried.
    if (!inShell) remember(sent, DEMO_SENTIMENT);
    paintSentiment(DEMO_SENTIMENT, '演示数据');
  }
}

// The previous run's reading (`sent_cache` of the store), unless this run has one as new.
export function restoreSentiment(sentCache) {
  if (isReading(sentCache?.s) && !fresher(sent, finite(sentCache.ts))) {
    remember(sent, sentCache.s, finite(sentCache.ts), true);
    paintSentiment(sent.data, keptMeta(sent));
  }
}

function whyRow(c) {
  const row = el('div', 'why-row');
  const pct = finite(c?.change_pct);
  row.append(el('span', 'why-name', c?.name ?? ''), el('span', 'num ' + (pct >= 0 ? 'up-c' : 'down-c'), signedPct(pct)),
    el('span', 'num why-weight', '×' + Math.round(finite(c?.weight) * 100) + '%'));
  return row;
}

function flipSentiment(back) {
  $('sentFlip')?.classList.toggle('flipped', back);
}

async function openSentWhy() {
  const s = sent.data;
  if (!s) return;
  const components = Array.isArray(s.components) ? s.components : [];
  $('sentWhyTitle').textContent = '为什么是「' + s.label + '」';
  $('sentWhyIdx').replaceChildren(...components.map(whyRow));
  const txt = $('sentWhyTxt');
  const base = explanationText(s);
  const opening = ++whyOpened;
  flipSentiment(true);
  if (!aiReady()) {
    txt.textContent = base + '\n\n接入 AI（设置页）后，这里会有结合盘面的进一步解读。';
    return;
  }
  const key = explanationKey(today(), s.label, s.score);
  let answer = explanations.get(key);
  if (!answer) {
    txt.textContent = base + '\n\nAI 解读中…';
    answer = explainSentiment(s.score, s.label, sentimentDetail(components));
    explanations.set(key, answer);
    answer.catch(() => explanations.delete(key));  // a failure is asked again next time
  }
  try {
    const text = await answer;
    if (opening === whyOpened) txt.textContent = base + '\n\nAI 解读：' + String(text ?? '');
  } catch (e) {
    if (opening === whyOpened) txt.textContent = base + '\n\nAI 解读失败：' + errorText(e);
  }
}

// ---------- markup ----------

// The big gauge; a reading is always shown undimmed, the demo too.
function gauge() {
  const drawing = withId(createGauge(document, GRADIENT_ID, 'big'), 'sentGauge');
  drawing.querySelector('.g-needle').id = 'needle';
  setGauge(drawing, 0, true);
  return drawing;
}

export function sentimentCard() {
  const card = el('section', 'card fade-in sent-card');
  const front = withId(el('div', 'sent-face sent-front'), 'sentFront');
  const reading = el('div', 'sent-reading');
  reading.append(withId(el('span', 'sent-val num', '--'), 'sentVal'), withId(el('span', 'sent-tag', '--'), 'sentTag'));
  front.append(gauge(), reading, el('p', 'sent-scale', '市场情绪强弱 · 谨慎 ←→ 乐观'),
    el('p', 'sent-hint', '点击表盘，翻面看「为什么」→'));
  const back = el('div', 'sent-face sent-back');
  const head = el('div', 'why-head');
  head.append(withId(el('h3', null, ''), 'sentWhyTitle'), withId(el('button', 'back-btn', '← 返回'), 'sentBackBtn'));
  back.append(head, withId(el('div', 'why-idx'), 'sentWhyIdx'), withId(el('p', 'why-txt selectable'), 'sentWhyTxt'));
  const flip = withId(el('div', 'sent-flip'), 'sentFlip');
  flip.append(front, back);
  card.append(cardHead('市场情绪', 'sentMeta'), flip, gaugeGradient(document, GRADIENT_ID));
  return card;
}

// The front flips to the why side, the back button flips it back.
export function wireSentiment() {
  $('sentFront').addEventListener('click', openSentWhy);
  $('sentBackBtn').addEventListener('click', (e) => {
    e.stopPropagation();
    flipSentiment(false);
  });
}
