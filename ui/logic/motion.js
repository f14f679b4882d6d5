// The frame's motion — the index ticker's crawl and the closed-market banner's pulse — as
// positions at a moment. Pure; main.js moves both on one timer, so they change in one frame.

// Ten frames a second. A running CSS animation keeps WebKitGTK's frame clock at 60 Hz even when
// stepped (about a tenth of a core for a window on screen all day); a timer costs only its frames.
export const MOTION_FRAME_MS = 100;
// The track holds the entries twice: one lap moves it by half its width.
export const TICKER_LAP_MS = 26_000;
export const PULSE_MS = 2_400;

// Shift of the ticker track, in % of its own width, after `ms` of crawling.
export function tickerShift(ms) {
  return -50 * ((ms % TICKER_LAP_MS) / TICKER_LAP_MS);
}

// Banner opacity `ms` into its pulse: 1 → .82 → 1, easing in and out.
export function pulseOpacity(ms) {
  return 0.91 + 0.09 * Math.cos((2 * Math.PI * (ms % PULSE_MS)) / PULSE_MS);
}
