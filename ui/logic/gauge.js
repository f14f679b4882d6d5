// The AI-score gauge's arithmetic and geometry, with no DOM: node tests import it directly.
// The needle points left at −100, up at 0 and right at +100.

export const GAUGE_TRACK = '#1f2430';
export const GAUGE_STOPS = [['0%', '#14c87d'], ['50%', '#f5a623'], ['100%', '#ff4d4f']];

// The two drawings: the small one of the watchlist rows and the band, the big one of the
// market card. (cx, cy) is the needle's pivot, tipY the tip of the upright needle. The big
// needle turns with its hub as one group, as the market card has always drawn it (a turned
// circle rasterises a shade differently); the small one turns alone.
export const GAUGE_SIZES = {
  small: { viewBox: '0 0 48 30', arc: 'M7 26 A17 17 0 0 1 41 26', cx: 24, cy: 26, tipY: 11.5, hubR: 2.4, arcWidth: 4, needleWidth: 2, hubTurns: false },
  big: { viewBox: '0 0 200 120', arc: 'M14 100 A86 86 0 0 1 186 100', cx: 100, cy: 100, tipY: 28, hubR: 5, arcWidth: 12, needleWidth: 3, hubTurns: true },
};

// Anything that is not a finite number reads as 0.
export function clampScore(score) {
  const n = Number(score);
  return Number.isFinite(n) ? Math.max(-100, Math.min(100, n)) : 0;
}

export const needleAngle = (score) => clampScore(score) * 0.9;

// "+35", "-20", "0": the plus only before positive scores.
export function signedScore(score) {
  const n = Number(score) || 0;
  return (n > 0 ? '+' : '') + String(n);
}

// An AI entry counts only on the China date it was made (`day` is today's China date).
export const validEntry = (entry, day) =>
  !!entry && typeof entry === 'object' && entry.day === day && Number.isFinite(entry.score);
