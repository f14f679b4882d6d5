// The web fonts are best effort: their style sheet loads as "print" so that it never holds up
// the first frame (offline, or where the font host is blocked, the system fonts stand in), and
// applies once it has arrived. Done here rather than in an inline handler, which the pages'
// security policy does not run.
export function applyWebFonts(doc) {
  for (const link of doc.querySelectorAll('link[data-web-fonts]')) {
    if (link.sheet) link.media = 'all';
    else link.addEventListener('load', () => { link.media = 'all'; }, { once: true });
  }
}
