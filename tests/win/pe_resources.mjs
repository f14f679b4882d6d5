// Reads the resources of a PE file (a Windows .exe or .dll) the way the loader finds them: the
// resource data directory, its three levels (type, name, language), and the version block's tree.
import { readFileSync } from 'node:fs';

export const RT_ICON = 3;
export const RT_GROUP_ICON = 14;
export const RT_VERSION = 16;
export const RT_MANIFEST = 24;

function sectionsOf(file) {
  const pe = file.readUInt32LE(0x3c);
  if (file.toString('latin1', pe, pe + 4) !== 'PE\0\0') throw new Error('not a PE file');
  const sectionCount = file.readUInt16LE(pe + 6);
  const optionalSize = file.readUInt16LE(pe + 20);
  const optional = pe + 24;
  const magic = file.readUInt16LE(optional);
  const directories = optional + (magic === 0x20b ? 112 : 96);
  const sections = [];
  for (let i = 0, at = optional + optionalSize; i < sectionCount; i++, at += 40) {
    sections.push({
      virtualAddress: file.readUInt32LE(at + 12),
      virtualSize: file.readUInt32LE(at + 8),
      rawSize: file.readUInt32LE(at + 16),
      rawOffset: file.readUInt32LE(at + 20),
    });
  }
  const resourceRva = file.readUInt32LE(directories + 2 * 8);
  return { sections, resourceRva };
}

function offsetOfRva(sections, rva) {
  const s = sections.find((s) => rva >= s.virtualAddress && rva < s.virtualAddress + Math.max(s.virtualSize, s.rawSize));
  if (!s) throw new Error(`RVA 0x${rva.toString(16)} is in no section`);
  return rva - s.virtualAddress + s.rawOffset;
}

// Every resource as { type, name, lang, data }; ids are numbers, names strings, in directory order.
export function readResources(path) {
  const file = readFileSync(path);
  const { sections, resourceRva } = sectionsOf(file);
  if (resourceRva === 0) return [];
  const root = offsetOfRva(sections, resourceRva);
  const idOf = (raw) => {
    if (!(raw & 0x80000000)) return raw;
    const at = root + (raw & 0x7fffffff);
    return file.toString('utf16le', at + 2, at + 2 + 2 * file.readUInt16LE(at));
  };
  const entriesOf = (directory) => {
    const count = file.readUInt16LE(directory + 12) + file.readUInt16LE(directory + 14);
    return Array.from({ length: count }, (_, i) => {
      const at = directory + 16 + 8 * i;
      const target = file.readUInt32LE(at + 4);
      return { id: idOf(file.readUInt32LE(at)), target, isDirectory: (target & 0x80000000) !== 0 };
    });
  };
  const resources = [];
  for (const type of entriesOf(root)) {
    for (const name of entriesOf(root + (type.target & 0x7fffffff))) {
      for (const lang of entriesOf(root + (name.target & 0x7fffffff))) {
        const entry = root + lang.target;
        const data = offsetOfRva(sections, file.readUInt32LE(entry));
        resources.push({
          type: type.id,
          name: name.id,
          lang: lang.id,
          data: file.subarray(data, data + file.readUInt32LE(entry + 4)),
        });
      }
    }
  }
  return resources;
}

// The entries of an icon group (GRPICONDIR): width and height 0 mean 256.
export function iconGroupEntries(data) {
  return Array.from({ length: data.readUInt16LE(4) }, (_, i) => {
    const at = 6 + 14 * i;
    return {
      width: data[at] || 256,
      height: data[at + 1] || 256,
      bitCount: data.readUInt16LE(at + 6),
      bytes: data.readUInt32LE(at + 8),
      id: data.readUInt16LE(at + 12),
    };
  });
}

// The size an icon image really has: a PNG's header, or a DIB's (twice the height: colour and mask).
export function iconImageSize(data) {
  if (data.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) {
    return { width: data.readUInt32BE(16), height: data.readUInt32BE(20), png: true };
  }
  return { width: data.readInt32LE(4), height: data.readInt32LE(8) / 2, png: false };
}

// The version block as a tree of { key, value, children }: strings for text values, a Buffer else.
export function parseVersionBlock(data) {
  const align = (n) => (n + 3) & ~3;
  const node = (at) => {
    const length = data.readUInt16LE(at);
    const valueLength = data.readUInt16LE(at + 2);
    const isText = data.readUInt16LE(at + 4) === 1;
    let end = at + 6;
    while (data.readUInt16LE(end) !== 0) end += 2;
    const key = data.toString('utf16le', at + 6, end);
    let cursor = align(end + 2);
    let value;
    if (isText) {
      value = data.toString('utf16le', cursor, cursor + 2 * valueLength).replace(/\0+$/, '');
      cursor += 2 * valueLength;
    } else {
      value = data.subarray(cursor, cursor + valueLength);
      cursor += valueLength;
    }
    const children = [];
    for (cursor = align(cursor); cursor < at + length; ) {
      const child = node(cursor);
      if (child.length === 0) throw new Error(`empty version node under ${key}`);
      children.push(child);
      cursor = align(cursor + child.length);
    }
    return { key, value, children, length };
  };
  return node(0);
}
