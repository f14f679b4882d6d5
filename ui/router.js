// Page switching: one page shown at a time, the navigation item lit, browser history kept.
import { scrollBodyTop } from './ui.js';

export const PAGES = ['market', 'news', 'watch', 'settings', 'kline', 'analysis', 'chat'];
export const START_PAGE = 'market';

// Detail pages light the navigation item of the page they were opened from.
const NAV_OF = { analysis: 'watch', kline: 'watch', chat: 'market' };

let current = START_PAGE;
const showHooks = new Map();

export const currentPage = () => current;
export const navItemOf = (name) => NAV_OF[name] ?? name;

export function onShow(name, fn) {
  showHooks.set(name, fn);
}

export function switchPage(name, push = true) {
  if (!PAGES.includes(name)) return;
  const changed = name !== current;
  current = name;
  for (const page of document.querySelectorAll('.page')) {
    page.classList.toggle('active', page.id === 'page-' + name);
  }
  const lit = navItemOf(name);
  for (const item of document.querySelectorAll('.nav-item')) {
    item.classList.toggle('on', item.dataset.page === lit);
  }
  if (push && changed) history.pushState({ page: name }, '');
  const hook = showHooks.get(name);
  if (hook) {
    try {
      Promise.resolve(hook()).catch((e) => console.warn('页面显示失败:', name, e));
    } catch (e) {
      console.warn('页面显示失败:', name, e);
    }
  }
  scrollBodyTop();
}

export function initNav() {
  for (const item of document.querySelectorAll('.nav-item')) {
    item.addEventListener('click', () => switchPage(item.dataset.page));
  }
  history.replaceState({ page: current }, '');
  window.addEventListener('popstate', (e) => {
    const name = e.state && e.state.page;
    switchPage(PAGES.includes(name) ? name : START_PAGE, false);
  });
}
