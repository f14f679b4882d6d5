// China time (UTC+8 all year, no daylight saving) reckoned from an instant by plain arithmetic,
// never from the machine's local fields: the one place both the market clock and the trading
// calendar take the China date from.
const CHINA_OFFSET_MS = 8 * 3600 * 1000;

// A Date or a time in ms.
export const toMs = (at) => (at instanceof Date ? at.getTime() : Number(at));
// A Date whose UTC fields are the China wall clock at that instant.
const chinaWall = (at) => new Date(toMs(at) + CHINA_OFFSET_MS);

// "YYYY-MM-DD" in China.
export const chinaDate = (at = Date.now()) => chinaWall(at).toISOString().slice(0, 10);

// Minutes since China midnight.
export function chinaMinutes(at = Date.now()) {
  const d = chinaWall(at);
  return d.getUTCHours() * 60 + d.getUTCMinutes();
}
