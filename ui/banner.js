// The trading-hours banner under the ticker: shown outside the sessions, saying why the
// figures stand still (the pulse is main's).
import { registerPage, every } from './registry.js';
import { isTradingDay } from './tradingcal.js';

const BANNER_PERIOD_MS = 30 * 1000;

const BANNER_TEXTS = {
  pre: '🔴 A股暂未开盘 · 资金流向 / 板块热力等沿用上一交易日数据',
  holiday: '🔴 A股休市（节假日/周末）· 资金流向 / 板块热力等沿用上一交易日数据',
  lunch: '🟠 午间休市（11:30–13:00）· 数据暂停更新',
  closed: '🔴 A股已收盘 · 当前为今日收盘数据',
};

// Sessions 09:30–11:30 and 13:00–15:00, local time, on trading days.
export function marketStatus(d = new Date()) {
  if (!isTradingDay(d)) return { open: false, kind: 'holiday' };
  const m = d.getHours() * 60 + d.getMinutes();
  if (m < 570) return { open: false, kind: 'pre' };
  if (m < 690) return { open: true, kind: 'open' };
  if (m < 780) return { open: false, kind: 'lunch' };
  if (m < 900) return { open: true, kind: 'open' };
  return { open: false, kind: 'closed' };
}

export function updateMktBanner() {
  const banner = document.getElementById('mktBanner');
  if (!banner) return;
  const { open, kind } = marketStatus();
  banner.textContent = open ? '' : BANNER_TEXTS[kind];
  banner.classList.toggle('show', !open);
}

function startBanner() {
  updateMktBanner();
  every(BANNER_PERIOD_MS, updateMktBanner);
}

// Besides its own clock, the banner follows every ticker refresh.
registerPage({ id: 'banner', init: startBanner, renderTicker: updateMktBanner });
