// The AI chat: the input bar in the dock on every page, the streamed answers on the chat page,
// the research toggle, and the save bar that puts a research answer into the collection.
import { registerPage } from '../registry.js';
import { switchPage, currentPage } from '../router.js';
import { inShell, listen } from '../bridge.js';
import { askAi } from '../api.js';
import { aiReady } from '../store.js';
import { $, button, el, errorText, flashHint, scrollBodyBottom } from '../ui.js';
import { initResearchDialogs, openFav, openGroupPicker } from '../widgets/research.js';

// The collection dialog belongs to the chat page for its callers; it is built with the research widgets.
export { openFav };

export const HISTORY_KEPT = 24;
export const HISTORY_SENT = 12;
// A research answer this short is an apology or an error, not a note worth keeping.
const SAVEABLE_AFTER_CHARS = 40;
const PLACEHOLDER_CHAT = '问问 AI 助手…';
const PLACEHOLDER_RESEARCH = '深度调研：输入主题，如 AI算力光模块…';

// ---------- rules free of the DOM ----------

// What goes out with a question: the earlier exchanges (not the question just pushed), newest 12.
export const historyToSend = (history) => history.slice(0, -1).slice(-HISTORY_SENT);

export const isSaveable = (text) => Array.from(text).length > SAVEABLE_AFTER_CHARS;

// ---------- chat state (this run only) ----------

const chatHistory = [];
let aiBusy = false;
let bubble = null;       // the AI bubble being filled, null when no answer is in progress
let curAiText = '';
let unpainted = '';      // text received since the last frame
let paintQueued = false;
let curIsResearch = false;
let curTopic = '';
let lastResearch = null;

export const chatHistorySnapshot = () => chatHistory.map((m) => ({ ...m }));

function scrollIfShown() {
  if (currentPage() === 'chat') scrollBodyBottom();
}

function addBubble(className, text) {
  const node = el('div', 'msg ' + className, text);
  $('chatList').append(node);
  return node;
}

function showEmptyChat() {
  const box = el('div', 'chat-empty');
  box.id = 'chatEmpty';
  const second = el('p');
  second.append('点亮输入框左侧的「', el('b', null, '研'), '」按钮进入', el('b', null, '深度调研'),
    '模式，再输入主题（如 AI算力光模块），AI 会做产业链八层拆解');
  box.append(el('p', null, '在下方输入框问我任何股票问题，回答流式逐字出现'), second);
  $('chatList').append(box);
}

// A long answer arrives in hundreds of pieces: each piece is appended once as its own text node,
// at most once per frame, so the work per piece stays the same however long the answer grows.
function paint() {
  paintQueued = false;
  if (!bubble || !unpainted) return;
  bubble.append(unpainted);
  unpainted = '';
  scrollIfShown();
}

function onChunk(piece) {
  if (!bubble || typeof piece !== 'string' || !piece) return;
  curAiText += piece;
  unpainted += piece;
  if (!paintQueued) {
    paintQueued = true;
    requestAnimationFrame(paint);
  }
}

function setSaveBar(shown) {
  $('saveBar').hidden = !shown;
}

function onDone() {
  if (!bubble) {
    aiBusy = false;
    return;
  }
  paint();
  bubble.classList.remove('typing');
  bubble = null;
  if (curAiText) chatHistory.push({ role: 'assistant', content: curAiText });
  chatHistory.splice(0, chatHistory.length - HISTORY_KEPT);
  if (curIsResearch && isSaveable(curAiText)) {
    lastResearch = { topic: curTopic, text: curAiText };
    setSaveBar(true);
  }
  aiBusy = false;
}

// Both the `ai-error` event and the rejected call report a failure; whichever comes second
// finds no bubble in progress.
function onFailure(error) {
  if (bubble) {
    bubble.classList.remove('typing');
    bubble.classList.add('err');
    bubble.textContent = '出错了：' + errorText(error);
    bubble = null;
    unpainted = '';
    scrollIfShown();
  }
  aiBusy = false;
}


function sendAI() {
  const input = $('aiInput');
  const q = input.value.trim();
  if (!q) return;
  if (!inShell) return flashHint('浏览器预览无法调用 AI');
  if (!aiReady()) {
    flashHint('先在设置页接入 AI API Key');
    switchPage('settings');
    return;
  }
  if (aiBusy) return flashHint('AI 正在回答，稍等');

  input.value = '';
  switchPage('chat');
  $('chatEmpty')?.remove();
  addBubble('user', q);
  const research = $('deepBtn').classList.contains('on');
  bubble = addBubble('ai typing' + (research ? ' research' : ''), '');
  curAiText = '';
  unpainted = '';
  scrollIfShown();

  aiBusy = true;
  chatHistory.push({ role: 'user', content: q });
  curIsResearch = research;
  curTopic = q;
  setSaveBar(false);
  // The rejection belongs to this question: arriving after the event already reported it (and
  // maybe after the next question went out), it must not touch the next answer.
  const mine = bubble;
  askAi(q, historyToSend(chatHistory), research ? 'research' : null).catch((e) => {
    if (bubble === mine) onFailure(e);
  });
}

function toggleResearch() {
  const on = $('deepBtn').classList.toggle('on');
  $('aiInput').placeholder = on ? PLACEHOLDER_RESEARCH : PLACEHOLDER_CHAT;
  if (on) flashHint('深度调研已开启：输入主题做产业链八层拆解');
}

// ---------- wiring ----------

function saveResearchAnswer() {
  if (!lastResearch) return flashHint('先做一次深度调研');
  openGroupPicker(lastResearch, () => setSaveBar(false));
}

function buildPage(container) {
  const card = el('section', 'card fade-in chat-card');
  const head = el('div', 'card-head');
  const back = button('back-btn', '← 返回', () => switchPage('market'));
  back.id = 'chatBack';
  head.append(el('span', 'bar'), el('h2', null, 'AI 对话'), back);
  const list = el('div', 'chat-list');
  list.id = 'chatList';
  card.append(head, list);
  container.replaceChildren(card);
  showEmptyChat();
}

function buildSaveBar() {
  const bar = $('saveBar');
  const save = button('save-btn', '把本次调研加入分组', saveResearchAnswer);
  save.id = 'saveResearchBtn';
  const fav = button('save-fav', '收藏', openFav);
  fav.id = 'favBtn';
  bar.replaceChildren(save, fav);
  bar.hidden = true;
}

export function initChat({ container }) {
  buildPage(container);
  buildSaveBar();
  $('sendBtn').addEventListener('click', sendAI);
  $('aiInput').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) sendAI();
  });
  $('deepBtn').addEventListener('click', toggleResearch);
  initResearchDialogs();
  listen('ai-chunk', ({ payload }) => onChunk(payload));
  listen('ai-done', onDone);
  listen('ai-error', ({ payload }) => onFailure(payload));
}

registerPage({ id: 'chat', init: initChat });
