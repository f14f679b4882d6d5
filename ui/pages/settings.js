// The settings page: quote source and refresh interval (saved with "保存设置"), look and alarms
// (saved at once), the AI provider, start at login, the remembered close action, and the two
// lists kept elsewhere: the AI prediction record and the research collection.
import { registerPage, isDayLook } from '../registry.js';
import { inShell, invoke } from '../bridge.js';
import { listSources } from '../api.js';
import { state, saveSettings, aiReady } from '../store.js';
import { $, el, errorText, flashHint } from '../ui.js';
import { winStats, settlePredictions, winStatSegments, predictionView } from '../winrate.js';
import { openFav } from '../widgets/research.js';
import { comboFromKey, accelerator } from '../logic/hotkey.js';

const BUILTIN_SOURCES = [{ id: 'sina', name: '新浪财经' }, { id: 'eastmoney', name: '东方财富' }];
const INTERVAL = { min: 3, max: 600, fallback: 10 };
const ALARM_PCT = { min: 0.5, max: 20, fallback: 5 };
const THEMES = [['auto', '跟随时间'], ['day', '浅色'], ['night', '深色']];
const OFF_ON = [[false, '关闭'], [true, '开启']];
const GLASS_NOTE = '磨砂玻璃质感：半透明 + 模糊 + 高光描边 + 浮动药丸 Tab。仿 iOS「液态玻璃」的 WebView 近似实现，夜/日皆适配；极老旧安卓机型会自动降级为不透明底色。';
const ALARM_NOTE = '开启后，自选股当日涨跌幅达到阈值即弹出提醒（仅交易日，每只股 5 分钟内只提醒一次）。纯本地判断，不上传任何数据。';
const BOSS_NOTE = '按下组合键隐藏所有 kitefin 窗口，再按一次恢复原样。';
const BOSS_UNAVAILABLE = '浏览器模式下不可用：老板键只在桌面版中生效';
const AI_NOTE = 'Key 只保存在系统密钥库，不写入设置与本地缓存。支持任何兼容 OpenAI 接口的服务；地址与模型留空即用 DeepSeek 默认。';

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The field's number; an empty or unreadable entry counts as the fallback.
function fieldNumber(raw, fallback, zeroIsEmpty) {
  const text = String(raw ?? '').trim();
  const n = Number(text);
  if (text === '' || !Number.isFinite(n) || (zeroIsEmpty && n === 0)) return fallback;
  return n;
}

export const clampInterval = (raw) => clamp(fieldNumber(raw, INTERVAL.fallback, true), INTERVAL.min, INTERVAL.max);
export const clampAlarmPct = (raw) => clamp(fieldNumber(raw, ALARM_PCT.fallback, false), ALARM_PCT.min, ALARM_PCT.max);

function updateSettings(change) {
  saveSettings({ ...state.settings, ...change });
}

function applyLook() {
  document.body.classList.toggle('day', isDayLook(state.settings.theme || 'auto', new Date()));
  document.body.classList.toggle('glass', !!state.settings.glass);
}

// ---------- building blocks ----------

function button(id, className, text, onClick) {
  const b = el('button', className, text);
  if (id) b.id = id;
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

function input(id, attrs) {
  const node = el('input', 'w-input');
  node.id = id;
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  return node;
}

function group(label, children, note, className = '') {
  const box = el('div', ('set-group ' + className).trim());
  box.append(el('div', 'set-label', label), ...children);
  if (note) box.append(el('div', 'set-note', note));
  return box;
}

function markSeg(seg, value) {
  for (const b of seg.children) b.classList.toggle('on', b.dataset.value === String(value));
}

// Segmented buttons; a click marks the choice and hands its value on.
function segmented(id, options, current, onPick) {
  const seg = el('div', 'seg');
  seg.id = id;
  for (const [value, label] of options) {
    const b = button(null, null, label, () => {
      markSeg(seg, value);
      onPick(value);
    });
    b.dataset.value = String(value);
    seg.append(b);
  }
  markSeg(seg, current);
  return seg;
}

// ---------- groups ----------

function sourceGroup() {
  const select = el('select', 'w-input set-select');
  select.id = 'setSource';
  fillSources(select, BUILTIN_SOURCES);
  return group('行情数据源', [select]);
}

function fillSources(select, sources) {
  select.replaceChildren(...sources.map((s) => {
    const option = el('option', null, s.name);
    option.value = s.id;
    return option;
  }));
}

function intervalGroup() {
  return group('行情刷新间隔（秒）', [input('setInterval', { type: 'number', min: INTERVAL.min, max: INTERVAL.max, step: 1 })]);
}

function themeGroup() {
  return group('主题', [segmented('themeSeg', THEMES, state.settings.theme || 'auto', (theme) => {
    updateSettings({ theme });
    applyLook();
  })]);
}

function glassGroup() {
  return group('液态玻璃外观（实验）', [segmented('glassSeg', OFF_ON, !!state.settings.glass, (glass) => {
    updateSettings({ glass });
    applyLook();
  })], GLASS_NOTE);
}

function alarmGroup() {
  const seg = segmented('alarmSeg', OFF_ON, !!state.settings.alarm, (alarm) => {
    updateSettings({ alarm });
    flashHint(alarm ? '已开启涨跌报警' : '已关闭涨跌报警');
  });
  const pct = input('alarmPct', { type: 'number', min: ALARM_PCT.min, max: ALARM_PCT.max, step: 0.5 });
  pct.value = String(Number(state.settings.alarmPct) || ALARM_PCT.fallback);
  pct.addEventListener('change', () => {
    const alarmPct = clampAlarmPct(pct.value);
    pct.value = String(alarmPct);
    updateSettings({ alarmPct });
  });
  const row = el('div', 'set-row');
  row.append(el('span', null, '涨跌幅阈值（%）'), pct);
  return group('涨跌报警', [seg, row], ALARM_NOTE);
}

function aiStatus() {
  const status = $('aiStatus');
  const ready = aiReady();
  status.textContent = ready ? '已接入：AI 对话、分析与预测可用' : '未接入：填入 API Key 后开启 AI 功能';
  status.classList.toggle('ready', ready);
}

// Each AI field saves when it is committed (Enter or leaving it): the key goes to the secret
// store through saveSettings, never into the stored settings.
function aiField(id, setting, attrs) {
  const node = input(id, { autocomplete: 'off', spellcheck: 'false', ...attrs });
  node.value = state.settings[setting] || '';
  node.addEventListener('change', () => {
    node.value = node.value.trim();
    updateSettings({ [setting]: node.value });
    aiStatus();
    flashHint('AI 设置已保存');
  });
  return node;
}

function aiGroup() {
  const key = aiField('setKey', 'key', { type: 'password', placeholder: '粘贴 API Key（如 sk-…）' });
  const clear = button('setKeyClear', 'key-clear', '清除', () => {
    key.value = '';
    updateSettings({ key: '' });
    aiStatus();
    flashHint('已清除 AI Key');
  });
  clear.title = '清除 API Key';
  const keyRow = el('div', 'key-row');
  keyRow.append(key, clear);
  const status = el('div', 'ai-status');
  status.id = 'aiStatus';
  const advanced = el('details', 'ai-adv');
  advanced.append(el('summary', null, '高级：接口地址与模型'),
    aiField('setAiBase', 'aiBase', { type: 'url', placeholder: '接口地址，留空用 https://api.deepseek.com' }),
    aiField('setAiModel', 'aiModel', { type: 'text', placeholder: '模型名，留空用 deepseek-chat' }));
  return group('AI 智能分析', [keyRow, status, advanced], AI_NOTE);
}

function winGroup() {
  const stat = el('div', 'win-stat');
  stat.id = 'winStat';
  return group('AI 预测胜率', [stat, button('openPredBtn', 'set-btn', '查看预测记录与结果', openPredictions)]);
}

function favGroup() {
  return group('深度调研收藏', [button('openFavBtn', 'set-btn', '查看我的分组与收藏', () => openFav())]);
}

function autostartGroup() {
  const note = el('div', 'set-note set-fail');
  note.id = 'autostartNote';
  note.hidden = true;
  return group('开机自启动', [button('autostartBtn', 'set-btn auto-btn', '检测中…'), note], null, 'set-desk');
}

// ---------- boss key ----------
// The shell grabs the key system-wide; a grab the system refuses (another program holds the
// combination) is reported and leaves the stored setting as it was.

const desktop = () => !!globalThis.__KITEFIN__;

function bossNote(text, failed) {
  const note = $('bossNote');
  note.textContent = text;
  note.classList.toggle('set-fail', !!failed);
}

function grabBossKey(combo, hideTray) {
  return combo
    ? invoke('plugin:hotkey|set', { accelerator: accelerator(combo), hide_tray: hideTray })
    : invoke('plugin:hotkey|clear');
}

async function setBossKey(combo, hideTray) {
  try {
    await grabBossKey(combo, hideTray);
  } catch (e) {
    bossNote(`系统拒绝了 ${combo}：${errorText(e)}`, true);
    return false;
  }
  updateSettings({ bossKey: combo, bossTray: hideTray });
  $('setBossKey').value = combo;
  bossNote(combo ? `已设置 ${combo}。${BOSS_NOTE}` : '老板键已关闭', false);
  return true;
}

function onBossKeyDown(e) {
  if (e.key === 'Tab') return;
  e.preventDefault();
  if (e.key === 'Escape') {
    e.target.blur();
    return;
  }
  const combo = comboFromKey(e);
  if (combo) setBossKey(combo, !!state.settings.bossTray);
  else if (!['Control', 'Alt', 'Shift', 'Meta'].includes(e.key)) bossNote('需要 Ctrl、Alt 或 Super 加一个字母、数字或 F 键', true);
}

function bossGroup() {
  const field = input('setBossKey', { readonly: '', placeholder: '点此后按下组合键' });
  field.value = state.settings.bossKey || '';
  field.addEventListener('keydown', onBossKeyDown);
  const clear = button('bossClear', 'set-btn', '清除', () => setBossKey('', !!state.settings.bossTray));
  const row = el('div', 'hk-row');
  row.append(field, clear);
  const tray = segmented('bossTraySeg', OFF_ON, !!state.settings.bossTray, (hideTray) => {
    if (state.settings.bossKey) setBossKey(state.settings.bossKey, hideTray);
    else updateSettings({ bossTray: hideTray });
  });
  const trayRow = el('div', 'set-row hk-tray');
  trayRow.append(el('span', null, '同时隐藏托盘图标'), tray);
  const note = el('div', 'set-note');
  note.id = 'bossNote';
  note.textContent = BOSS_NOTE;
  return group('老板键', [row, trayRow, note], null, 'set-desk');
}

// The stored key is grabbed again at every start; in a browser there is nothing to grab.
async function initBossKey() {
  const controls = [$('setBossKey'), $('bossClear'), ...$('bossTraySeg').children];
  if (!desktop()) {
    for (const c of controls) c.disabled = true;
    $('setBossKey').placeholder = '不可用';
    bossNote(BOSS_UNAVAILABLE, false);
    return;
  }
  const combo = state.settings.bossKey;
  if (!combo) return;
  try {
    await grabBossKey(combo, !!state.settings.bossTray);
  } catch (e) {
    bossNote(`系统拒绝了 ${combo}：${errorText(e)}`, true);
  }
}

function closeGroup() {
  return group('关闭按钮行为', [button('resetCloseBtn', 'set-btn', '重置（下次关闭重新询问）', () => {
    updateSettings({ closeAction: '' });
    flashHint('已重置：下次关闭会重新询问');
  })], null, 'set-desk');
}

// ---------- statistics and the prediction record ----------

const TONE_CLASS = { up: 'up-c', down: 'down-c', muted: 'muted' };

function toned({ text, tone }) {
  return el('span', TONE_CLASS[tone] || null, text);
}

function drawWinStat() {
  $('winStat').replaceChildren(...winStatSegments(winStats()).map(toned));
}

function predictionRow(record) {
  const v = predictionView(record);
  const row = el('div', 'pred-row');
  const head = el('div', 'pred-head');
  head.append(el('b', null, v.title), el('span', 'muted', `${v.code} · ${v.day}`), toned(v.status));
  const guess = el('div');
  guess.append('AI 预测：', toned(v.dir), v.detail);
  row.append(head, guess);
  if (v.basis) row.append(el('div', 'muted', v.basis));
  const actual = el('div');
  actual.append('实际：', toned(v.actual), v.actual.note);
  row.append(actual);
  return row;
}

function drawPredictions() {
  const list = Array.isArray(state.predictions) ? state.predictions : [];
  const body = $('predBody');
  if (list.length === 0) body.replaceChildren(el('div', 'pred-empty', '暂无记录'));
  else body.replaceChildren(...list.map(predictionRow));
}

async function openPredictions() {
  drawPredictions();
  $('predModal').classList.add('open');
  try {
    await settlePredictions();
  } catch (e) {
    console.warn('预测结算失败:', e);
  }
  drawWinStat();
  drawPredictions();
}

function buildPredModal() {
  const mask = $('predModal');
  const body = el('div', 'pred-body');
  body.id = 'predBody';
  const close = button('predClose', 'm-btn', '关闭', () => mask.classList.remove('open'));
  mask.querySelector('.modal').replaceChildren(el('div', 'modal-title', 'AI 预测记录'), body, close);
  mask.addEventListener('click', (e) => {
    if (e.target === mask) mask.classList.remove('open');
  });
}

// ---------- start at login ----------

function drawAutostart(btn, on) {
  btn.textContent = on ? '已开启（点击关闭）' : '已关闭（点击开启）';
  btn.classList.toggle('on', on);
}

async function initAutostart() {
  const btn = $('autostartBtn');
  if (!inShell) {
    btn.textContent = '浏览器预览不可用';
    btn.disabled = true;
    return;
  }
  let on;
  try {
    on = !!(await invoke('plugin:autostart|is_enabled'));
  } catch (e) {
    btn.textContent = '检测失败';
    btn.disabled = true;
    const note = $('autostartNote');
    note.textContent = errorText(e);
    note.hidden = false;
    return;
  }
  drawAutostart(btn, on);
  btn.addEventListener('click', async () => {
    try {
      await invoke(on ? 'plugin:autostart|disable' : 'plugin:autostart|enable');
    } catch (e) {
      flashHint('设置失败：' + errorText(e));
      return;
    }
    on = !on;
    drawAutostart(btn, on);
    flashHint(on ? '已设为开机自启' : '已取消开机自启');
  });
}

// ---------- page ----------

function build(container) {
  const card = el('section', 'card fade-in set-card');
  const head = el('div', 'card-head');
  head.append(el('span', 'bar'), el('h2', null, '设置'));
  const list = el('div', 'set-list');
  list.append(sourceGroup(), intervalGroup(), themeGroup(), glassGroup(), alarmGroup(), aiGroup(),
    winGroup(), favGroup(), autostartGroup(), bossGroup(), closeGroup(), button('setSaveBtn', 'w-btn wide', '保存设置'));
  card.append(head, list);
  container.replaceChildren(card);
  buildPredModal();
}

function saveFromPage(onSaved) {
  const interval = clampInterval($('setInterval').value);
  updateSettings({ source: $('setSource').value, interval });
  $('setInterval').value = String(interval);
  flashHint('设置已保存（存入本地 SQLite）');
  if (typeof onSaved === 'function') onSaved();
}

export async function initSettings(onSaved) {
  initAutostart();
  initBossKey();
  const select = $('setSource');
  const sources = await listSources();
  if (Array.isArray(sources) && sources.length > 0) fillSources(select, sources);
  select.value = state.settings.source;
  $('setInterval').value = String(state.settings.interval);
  aiStatus();
  $('setSaveBtn').addEventListener('click', () => saveFromPage(onSaved));
  drawWinStat();
}

registerPage({
  id: 'settings',
  init: ({ container, onSettingsSaved }) => {
    build(container);
    return initSettings(onSettingsSaved);
  },
  onShow: () => {
    if ($('winStat')) drawWinStat();
  },
});
