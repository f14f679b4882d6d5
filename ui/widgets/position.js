// The watch page's positions: the row editor (holding and price targets), the figures under a
// row's quote, the portfolio line in the header with its amount mask, and the price targets
// checked against every fresh set of quotes. Holdings stay in the local store only.
import { state, storeGet, storeSet, saveSettings } from '../store.js';
import { el, flashHint } from '../ui.js';
import { notifyDesktop } from '../alarm.js';
import {
  readEditor, cleanHoldings, positionTexts, portfolio, portfolioTexts, priceText,
} from '../logic/holdings.js';
import { cleanTargets, createCrossings, targetMessage } from '../logic/pricealarm.js';

const TARGET_TITLE = 'kitefin 价格提醒';
const FIELDS = [
  ['shares', '股数', '如 100', 'numeric'],
  ['cost', '成本价', '每股成本', 'decimal'],
  ['above', '高于', '提醒价', 'decimal'],
  ['below', '低于', '提醒价', 'decimal'],
];

let holdings = {};
let targets = {};
let loaded = null;
const crossings = createCrossings();
let editor = null;  // { code, node } of the one open editor

export function loadPositions() {
  loaded ??= Promise.all([storeGet('holdings', {}), storeGet('price_alarms', {})]).then(([h, t]) => {
    holdings = cleanHoldings(h);
    targets = cleanTargets(t);
  });
  return loaded;
}

const amountsHidden = () => !!state.settings.hideAmounts;

// ---------- row figures ----------

function cell(label, className) {
  const box = el('span', 'w-pos-cell');
  const value = el('b', 'mono ' + (className || ''));
  box.append(el('span', 'w-lbl', label), value);
  return { box, value };
}

// The line under a row: built once per row, filled on every paint.
export function newPositionLine() {
  const line = el('div', 'w-pos');
  const value = cell('市值');
  const day = cell('今日');
  const total = cell('盈亏');
  const pct = el('b', 'mono w-pos-pct');
  total.box.append(pct);
  const marks = el('span', 'w-pos-marks');
  line.append(value.box, day.box, total.box, marks);
  line.hidden = true;
  return { line, value: value.value, day: day.value, total: total.value, pct, marks };
}

const TONES = { up: 'up-c', down: 'down-c', flat: 'flat-c' };

function setToned(node, text, tone) {
  node.textContent = text;
  node.classList.remove('up-c', 'down-c', 'flat-c');
  node.classList.add(TONES[tone]);
}

function targetMarks(t) {
  const parts = [];
  if (t?.above !== undefined) parts.push('≥' + priceText(t.above));
  if (t?.below !== undefined) parts.push('≤' + priceText(t.below));
  return parts.join(' ');
}

export function fillPosition(p, code, quote) {
  const h = holdings[code];
  const marks = targetMarks(targets[code]);
  p.line.hidden = !h && !marks;
  p.line.classList.toggle('only-marks', !h);
  p.marks.textContent = marks;
  p.marks.title = marks ? '价格提醒：' + marks : '';
  if (!h) return;
  const t = positionTexts(h, quote, amountsHidden());
  p.value.textContent = t.value;
  setToned(p.day, t.day, t.dayTone);
  setToned(p.total, t.total, t.totalTone);
  setToned(p.pct, t.totalPct, t.totalTone);
}

// ---------- portfolio line and the mask ----------

export function buildPortfolio(onToggle) {
  const eye = el('button', 'w-eye', '隐藏金额');
  eye.id = 'watchEye';
  eye.title = '隐藏金额';
  eye.addEventListener('click', () => {
    saveSettings({ ...state.settings, hideAmounts: !amountsHidden() });
    onToggle();
  });
  const line = el('div', 'w-port');
  line.id = 'watchPortfolio';
  const part = (label, id) => {
    const value = el('b', 'mono');
    value.id = id;
    const box = el('span', 'w-port-cell');
    box.append(el('span', 'w-lbl', label), value);
    line.append(box);
    return value;
  };
  const value = part('总市值', 'portValue');
  const day = part('今日', 'portDay');
  const dayPct = el('b', 'mono');
  dayPct.id = 'portDayPct';
  day.parentNode.append(dayPct);
  const total = part('总盈亏', 'portTotal');
  line.hidden = true;
  return { eye, line, value, day, dayPct, total };
}

export function fillPortfolio(ui, codes, quoteOf) {
  const hide = amountsHidden();
  ui.eye.classList.toggle('on', hide);
  ui.eye.setAttribute('aria-pressed', String(hide));
  const quotes = new Map(codes.map((code) => [code, quoteOf(code)]));
  const t = portfolioTexts(portfolio(codes, holdings, quotes), hide);
  ui.line.hidden = !t;
  ui.eye.hidden = !t;
  if (!t) return;
  ui.value.textContent = t.value;
  setToned(ui.day, t.day, t.dayTone);
  setToned(ui.dayPct, t.dayPct, t.dayTone);
  setToned(ui.total, t.total, t.totalTone);
}

// ---------- the row editor ----------

function field(name, label, placeholder, mode, value) {
  const box = el('label', 'w-ed-field');
  const input = el('input', 'w-input mono');
  Object.assign(input, { name, placeholder, inputMode: mode, autocomplete: 'off', spellcheck: false });
  input.value = value === undefined ? '' : String(value);
  box.append(el('span', null, label), input);
  return { box, input };
}

export function closeEditor() {
  editor?.node.remove();
  editor = null;
}

// Opens the editor inside `row`, under its quote (closing another one); `onSaved` repaints the page.
export function openEditor(row, code, name, onSaved) {
  const same = editor?.code === code;
  closeEditor();
  if (same) return;
  const h = holdings[code] || {};
  const t = targets[code] || {};
  const current = { shares: h.shares, cost: h.cost, above: t.above, below: t.below };
  const node = el('div', 'w-edit');
  node.dataset.code = code;
  const inputs = {};
  const grid = el('div', 'w-ed-grid');
  for (const [key, label, placeholder, mode] of FIELDS) {
    const f = field(key, label, placeholder, mode, current[key]);
    inputs[key] = f.input;
    grid.append(f.box);
  }
  const msg = el('div', 'w-ed-msg');
  msg.setAttribute('role', 'alert');
  const actions = el('div', 'w-ed-actions');
  const save = el('button', 'w-btn w-ed-save', '保存');
  const clear = el('button', 'w-ed-clear', '清除持仓');
  clear.hidden = !holdings[code];
  const cancel = el('button', 'w-ed-cancel', '取消');
  actions.append(clear, cancel, save);
  node.append(el('div', 'w-ed-title', name + ' · 持仓与价格提醒'), grid, msg, actions);

  const submit = () => {
    const read = readEditor(Object.fromEntries(Object.entries(inputs).map(([k, i]) => [k, i.value])));
    for (const input of Object.values(inputs)) input.classList.remove('bad');
    if (read.error) {
      msg.textContent = read.error;
      inputs[read.field].classList.add('bad');
      inputs[read.field].focus();
      return;
    }
    putHolding(code, read.holding);
    putTargets(code, read.targets);
    closeEditor();
    flashHint('已保存：' + name);
    onSaved();
  };
  save.addEventListener('click', submit);
  cancel.addEventListener('click', closeEditor);
  clear.addEventListener('click', () => {
    putHolding(code, null);
    closeEditor();
    flashHint('已清除持仓：' + name);
    onSaved();
  });
  node.addEventListener('keydown', (e) => {
    if (e.isComposing) return;
    if (e.key === 'Enter' && e.target.tagName === 'INPUT') submit();
    else if (e.key === 'Escape') closeEditor();
  });
  row.append(node);
  editor = { code, node };
  inputs.shares.focus();
}

function putHolding(code, holding) {
  if (holding) holdings[code] = { ...holding, updated: Date.now() };
  else delete holdings[code];
  storeSet('holdings', holdings);
}

function putTargets(code, next) {
  if (next) targets[code] = next;
  else delete targets[code];
  storeSet('price_alarms', targets);
}

// ---------- price targets ----------

async function notifyTarget(message) {
  flashHint('⚠️ 价格提醒 · ' + message);
  await notifyDesktop(TARGET_TITLE, message);
}

// Every fresh quote of a code with targets goes through the crossing rule.
export function checkTargets(entries, nameOf) {
  for (const [code, q] of entries) {
    for (const hit of crossings.feed(code, targets[code], q?.price)) {
      notifyTarget(targetMessage(nameOf(code, q), code, Number(q.price), hit));
    }
  }
}
