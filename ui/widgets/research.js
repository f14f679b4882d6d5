// The research collection: deep-research answers saved into three named groups (kept in
// `research` of the store), the dialog that saves one and the dialog that shows them. The chat's
// save bar and the settings page both open them.
import { state, saveResearch } from '../store.js';
import { $, button, el, flashHint } from '../ui.js';
import { localStamp, itemTitle, copyAllText } from '../logic/research_text.js';

export { localStamp, copyAllText } from '../logic/research_text.js';

const RENAME_MAX_CHARS = 8;
const EMPTY_GROUP = '（空，做完深度调研点「加入分组」存这里）';

const modalBox = (id) => $(id).querySelector('.modal');
const openModal = (id) => $(id).classList.add('open');
const closeModal = (id) => $(id).classList.remove('open');

function closeOnBackdrop(id) {
  const mask = $(id);
  mask.addEventListener('click', (e) => {
    if (e.target === mask) closeModal(id);
  });
}

const itemsOf = (groupId) => state.research.saved.filter((s) => s.groupId === groupId);

// `research` is { topic, text }; `onSaved` runs once it is in a group.
export function openGroupPicker(research, onSaved) {
  const box = modalBox('groupModal');
  box.replaceChildren(
    el('div', 'modal-title', '把本次深度调研加入分组'),
    el('div', 'modal-msg', '选择一个分组保存（含全文与保存时间，永久存本机）。改名在「收藏」里。'),
    ...state.research.groups.map((g) =>
      button('m-btn primary', `${g.name}（${itemsOf(g.id).length}）`, () => saveInto(g.id, research, onSaved))),
    button('m-btn', '取消', () => closeModal('groupModal')),
  );
  openModal('groupModal');
}

function saveInto(groupId, research, onSaved) {
  const now = new Date();
  state.research.saved.push({ id: 'r' + now.getTime(), groupId, topic: research.topic,
    text: research.text, time: localStamp(now) });
  saveResearch();
  closeModal('groupModal');
  onSaved();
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

// Both dialogs close on a click beside them.
export function initResearchDialogs() {
  closeOnBackdrop('groupModal');
  closeOnBackdrop('favModal');
}
