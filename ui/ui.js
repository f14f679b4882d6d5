// Small DOM helpers shared by every page: uniform scaling, hint bubbles, body scrolling.
export const BASE_W = 360;

const HINT_FADE_MS = 1400;
const HINT_REMOVE_MS = 1800;

// The element of that id in the page's document (or null): every page's one lookup helper.
export const $ = (id) => document.getElementById(id);
const shell = () => document.querySelector('.shell');

// The layout is designed for 360 CSS px; wider or narrower windows show the same layout
// scaled as a whole, so nothing reflows when the user resizes the floating window.
export function applyScale() {
  const el = shell();
  if (!el) return;
  if (document.body.classList.contains('mobile')) {
    Object.assign(el.style, { width: '100%', height: '100%', transform: '' });
    return;
  }
  const z = window.innerWidth / BASE_W;
  Object.assign(el.style, {
    width: BASE_W + 'px',
    height: window.innerHeight / z + 'px',
    transform: `scale(${z})`,
    transformOrigin: '0 0',
  });
}

export function initScale() {
  applyScale();
  window.addEventListener('resize', applyScale);
}

export function flashHint(msg) {
  const host = shell() || document.body;
  const hint = document.createElement('div');
  hint.className = 'hint';
  hint.textContent = String(msg ?? '');
  host.appendChild(hint);
  setTimeout(() => hint.classList.add('out'), HINT_FADE_MS);
  setTimeout(() => hint.remove(), HINT_REMOVE_MS);
  return hint;
}

const pad2 = (n) => String(n).padStart(2, '0');

export function nowHMS(date = new Date()) {
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

export function scrollBodyTop() {
  const body = $('body');
  if (body) body.scrollTop = 0;
}

export function scrollBodyBottom() {
  const body = $('body');
  if (body) body.scrollTop = body.scrollHeight;
}

// The text of a failure: a command rejects with the core's error text (a string), the transport
// with an Error whose message is the text.
export function errorText(e) {
  const text = e !== null && typeof e === 'object' && 'message' in e ? e.message : e;
  return String(text ?? '').replace(/^Error: /, '');
}

// Builds an element; `text` always goes in as text, never as markup.
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

export function button(className, text, onClick) {
  const b = el('button', className, text);
  b.addEventListener('click', onClick);
  return b;
}

// Placeholder card for a page whose content has not arrived in this build.
export function emptyState(container, title, note) {
  const card = el('section', 'card fade-in empty-state');
  const head = el('div', 'card-head');
  head.append(el('span', 'bar'), el('h2', null, title));
  const body = el('div', 'empty-body');
  body.append(el('div', 'empty-mark'), el('p', 'empty-title', '即将上线'), el('p', 'empty-note', note));
  card.append(head, body);
  container.replaceChildren(card);
  return card;
}
