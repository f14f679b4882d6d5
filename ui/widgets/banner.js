// The trading-hours banner under the ticker: shown outside the sessions, saying why the
// figures stand still (the pulse is main's).
import { registerPage, every } from '../registry.js';
import { sessionState } from '../logic/marketclock.js';

const BANNER_PERIOD_MS = 30 * 1000;

const BANNER_TEXTS = {
  pre: '🔴 A股暂未开盘 · 资金流向 / 板块热力等沿用上一交易日数据',
  holiday: '🔴 A股休市（节假日/周末）· 资金流向 / 板块热力等沿用上一交易日数据',
  lunch: '🟠 午间休市（11:30–13:00）· 数据暂停更新',
  closed: '🔴 A股已收盘 · 当前为今日收盘数据',
};

export function updateMktBanner() {
  const banner = document.getElementById('mktBanner');
  if (!banner) return;
  const { open, kind } = sessionState();
  banner.textContent = open ? '' : BANNER_TEXTS[kind];
  banner.classList.toggle('show', !open);
}

function startBanner() {
  updateMktBanner();
  every(BANNER_PERIOD_MS, updateMktBanner);
}

// Besides its own clock, the banner follows every ticker refresh.
registerPage({ id: 'banner', init: startBanner, renderTicker: updateMktBanner });
