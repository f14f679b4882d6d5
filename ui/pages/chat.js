// The AI chat: the input bar in the dock on every page, the streamed answers on the chat page,
// the research toggle, and the research collection (three named groups kept in `research`).
import { registerPage } from '../registry.js';
import { switchPage, currentPage } from '../router.js';
import { inShell, listen } from '../bridge.js';
import { askAi } from '../api.js';
import { state, saveResearch, aiReady } from '../store.js';
import { el, flashHint, scrollBodyBottom } from '../ui.js';

export const HISTORY_KEPT = 24;
export const HISTORY_SENT = 12;
// A research answer this short is an apology or an error, not a note worth keeping.
const SAVEABLE_AFTER_CHARS = 40;
const RENAME_MAX_CHARS = 8;
const PLACEHOLDER_CHAT = '问问 AI 助手…';
const PLACEHOLDER_RESEARCH = '深度调研：输入主题，如 AI算力光模块…';
const EMPTY_GROUP = '（空，做完深度调研点「加入分组」存这里）';
const COPY_ALL_SEPARATOR = '\n\n──────────\n\n';

const $ = (id) => document.getElementById(id);

// ---------- rules free of the DOM ----------

// What goes out with a question: the earlier exchanges (not the question just pushed), newest 12.
export const historyToSend = (history) => history.slice(0, -1).slice(-HISTORY_SENT);

export const isSaveable = (text) => Array.from(text).length > SAVEABLE_AFTER_CHARS;

const pad2 = (n) => String(n).padStart(2, '0');

export function localStamp(d = new Date()) {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

// A rejection carries the core's text (a string) or, from the transport, an Error.
export const errorText = (e) => String((e && typeof e === 'object' && 'message' in e) ? e.message : e);

const itemTitle = (item) => `${item.time} · ${item.topic || '调研'}`;

export const copyAllText = (items) => items.map((i) => `【${itemTitle(i)}】\n${i.text}`).join(COPY_ALL_SEPARATOR);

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

// ---------- dialogs ----------

const modalBox = (id) => $(id).querySelector('.modal');
const openModal = (id) => $(id).classList.add('open');
const closeModal = (id) => $(id).classList.remove('open');

function closeOnBackdrop(id) {
  const mask = $(id);
  mask.addEventListener('click', (e) => {
    if (e.target === mask) closeModal(id);
  });
}

function button(className, text, onClick) {
  const b = el('button', className, text);
  b.addEventListener('click', onClick);
  return b;
}

const itemsOf = (groupId) => state.research.saved.filter((s) => s.groupId === groupId);

function openGroupPicker() {
  if (!lastResearch) return flashHint('先做一次深度调研');
  const box = modalBox('groupModal');
  box.replaceChildren(
    el('div', 'modal-title', '把本次深度调研加入分组'),
    el('div', 'modal-msg', '选择一个分组保存（含全文与保存时间，永久存本机）。改名在「收藏」里。'),
    ...state.research.groups.map((g) =>
      button('m-btn primary', `${g.name}（${itemsOf(g.id).length}）`, () => saveInto(g.id))),
    button('m-btn', '取消', () => closeModal('groupModal')),
  );
  openModal('groupModal');
}

function saveInto(groupId) {
  const now = new Date();
  state.research.saved.push({ id: 'r' + now.getTime(), groupId, topic: lastResearch.topic,
    text: lastResearch.text, time: localStamp(now) });
  saveResearch();
  closeModal('groupModal');
  setSaveBar(false);
  flashHint('已加入分组');
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch { /* no clipboard access here: try the page's copy command */ }
  const area = el('textarea', 'copy-buffer');
  area.value = text;
  document.body.append(area);
  area.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

async function copyWithHint(text, done) {
  flashHint((await copyText(text)) ? done : '复制失败');
}

function startRename(group, nameNode) {
  const input = el('input', 'w-input fav-rename');
  input.maxLength = RENAME_MAX_CHARS;
  input.value = group.name;
  let committed = false;
  const commit = () => {
    if (committed) return;
    committed = true;
    const name = input.value.trim();
    if (name) {
      group.name = name;
      saveResearch();
    }
    drawFav();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) commit();
  });
  input.addEventListener('blur', commit);
  nameNode.replaceWith(input);
  input.focus();
  input.select();
}

function favItem(item) {
  const row = el('div', 'fav-item');
  const head = el('div', 'fav-item-head');
  head.append(el('span', 'fav-item-title', itemTitle(item)),
    button('fav-act', '复制', () => copyWithHint(item.text, '已复制本条')),
    button('fav-act danger', '删除', () => {
      state.research.saved = state.research.saved.filter((s) => s !== item);
      saveResearch();
      drawFav();
    }));
  const text = el('div', 'fav-text selectable', item.text);
  text.addEventListener('click', () => text.classList.toggle('open'));
  row.append(head, text);
  return row;
}

function favGroup(group) {
  const items = itemsOf(group.id);
  const section = el('div', 'fav-group');
  const head = el('div', 'fav-group-head');
  const name = el('span', 'fav-group-name', group.name);
  head.append(name);
  if (items.length) {
    head.append(button('fav-act', '复制全部', () =>
      copyWithHint(copyAllText(items), `已复制「${group.name}」全部 ${items.length} 条`)));
  }
  head.append(button('fav-act', '改名', () => startRename(group, name)));
  section.append(head);
  if (items.length) section.append(...items.map(favItem));
  else section.append(el('div', 'fav-empty', EMPTY_GROUP));
  return section;
}

function drawFav() {
  const box = modalBox('favModal');
  const scrolled = box.scrollTop;
  box.replaceChildren(
    el('div', 'modal-title', '调研收藏'),
    ...state.research.groups.map(favGroup),
    button('m-btn', '关闭', () => closeModal('favModal')),
  );
  box.scrollTop = scrolled;
}

export function openFav() {
  drawFav();
  modalBox('favModal').scrollTop = 0;
  openModal('favModal');
}

// ---------- wiring ----------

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
  const save = button('save-btn', '把本次调研加入分组', openGroupPicker);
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
  closeOnBackdrop('groupModal');
  closeOnBackdrop('favModal');
  listen('ai-chunk', ({ payload }) => onChunk(payload));
  listen('ai-done', onDone);
  listen('ai-error', ({ payload }) => onFailure(payload));
}

registerPage({ id: 'chat', init: initChat, openFav });
