// Texts of the research collection: the local time stamp of a saved item, its title and the
// whole group as one text for the clipboard.
const COPY_ALL_SEPARATOR = '\n\n──────────\n\n';

const pad2 = (n) => String(n).padStart(2, '0');

export function localStamp(d = new Date()) {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export const itemTitle = (item) => `${item.time} · ${item.topic || '调研'}`;

export const copyAllText = (items) => items.map((i) => `【${itemTitle(i)}】\n${i.text}`).join(COPY_ALL_SEPARATOR);
