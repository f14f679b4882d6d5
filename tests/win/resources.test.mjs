// The resources of the built kitefin.exe, read from the file as Windows reads them: the icon
// Explorer and the Start menu show, the version block against what the program says it is, and
// the one application manifest. KITEFIN_WIN_EXE names the program; --version runs under wine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import * as pe from './pe_resources.mjs';

const exe = process.env.KITEFIN_WIN_EXE;
if (!exe) throw new Error('KITEFIN_WIN_EXE names the kitefin.exe to check');
const resources = pe.readResources(exe);
const ofType = (type) => resources.filter((r) => r.type === type);
const LANG_ZH_CN = 0x0804;
const UTF16_CODEPAGE = 1200;

test('the first icon group holds the program icon in the sizes Windows asks for', () => {
  const [group] = ofType(pe.RT_GROUP_ICON);
  assert.ok(group, 'no icon group');
  const entries = pe.iconGroupEntries(group.data);
  const sizes = entries.map((e) => e.width);
  for (const wanted of [16, 20, 24, 32, 40, 48, 64, 256]) assert.ok(sizes.includes(wanted), `no ${wanted} px image: ${sizes}`);
  for (const entry of entries) {
    const image = ofType(pe.RT_ICON).find((r) => r.name === entry.id && r.lang === group.lang);
    assert.ok(image, `the ${entry.width} px entry names icon ${entry.id}, which is missing`);
    assert.equal(image.data.length, entry.bytes, `the ${entry.width} px entry's size`);
    const { width, height } = pe.iconImageSize(image.data);
    assert.deepEqual([width, height], [entry.width, entry.height], `icon ${entry.id}'s picture`);
    assert.equal(entry.bitCount, 32, `the ${entry.width} px image has no alpha channel`);
  }
});

test('the version block says the version the program prints, in Chinese (Simplified) UTF-16', () => {
  const printed = execFileSync(fileURLToPath(new URL('./wine-run.sh', import.meta.url)), [exe, '--version'], {
    encoding: 'utf8',
    timeout: 60_000,
  }).trim();
  const version = printed.match(/^kitefin (\d+\.\d+\.\d+)$/)?.[1];
  assert.ok(version, `kitefin.exe --version printed ${JSON.stringify(printed)}`);

  const blocks = ofType(pe.RT_VERSION);
  assert.equal(blocks.length, 1, 'one version block');
  const root = pe.parseVersionBlock(blocks[0].data);
  assert.equal(root.key, 'VS_VERSION_INFO');
  const fixed = root.value;
  assert.equal(fixed.readUInt32LE(0), 0xfeef04bd, 'VS_FIXEDFILEINFO signature');
  const numbers = (high, low) => [fixed.readUInt16LE(high + 2), fixed.readUInt16LE(high), fixed.readUInt16LE(low + 2), fixed.readUInt16LE(low)];
  const expected = [...version.split('.').map(Number), 0];
  assert.deepEqual(numbers(8, 12), expected, 'fixed file version');
  assert.deepEqual(numbers(16, 20), expected, 'fixed product version');

  const tables = root.children.find((c) => c.key === 'StringFileInfo')?.children ?? [];
  assert.deepEqual(tables.map((t) => t.key.toLowerCase()), ['080404b0']);
  const strings = Object.fromEntries(tables[0].children.map((c) => [c.key, c.value]));
  assert.equal(strings.FileVersion, version);
  assert.equal(strings.ProductVersion, version);
  assert.equal(strings.ProductName, 'kitefin');
  assert.equal(strings.FileDescription, 'kitefin');
  assert.equal(strings.CompanyName, 'kitefin');
  assert.equal(strings.OriginalFilename, 'kitefin.exe');
  assert.match(strings.LegalCopyright ?? '', /kitefin/);

  const translation = root.children.find((c) => c.key === 'VarFileInfo')?.children.find((c) => c.key === 'Translation');
  assert.ok(translation, 'no Translation');
  assert.deepEqual([translation.value.readUInt16LE(0), translation.value.readUInt16LE(2)], [LANG_ZH_CN, UTF16_CODEPAGE]);
});

// Tags open and close in order: a manifest Windows cannot parse stops the program from starting.
function assertBalancedXml(text) {
  const open = [];
  const body = text.replace(/<\?xml[^>]*\?>/, '').replace(/<!--[\s\S]*?-->/g, '');
  for (const [tag, closing, name, selfClosing] of body.matchAll(/<(\/?)([\w:.-]+)(?:\s[^<>]*?)?(\/?)>/g)) {
    if (selfClosing) continue;
    if (!closing) open.push(name);
    else assert.equal(open.pop(), name, `</${name}> closes the wrong element in ${tag}`);
  }
  assert.deepEqual(open, [], 'elements left open');
  assert.doesNotMatch(body.replace(/<[^<>]*>/g, ''), /[<>]/, 'a stray angle bracket');
}

test('one manifest, resource 1, declares per-monitor-v2 DPI awareness', () => {
  const manifests = ofType(pe.RT_MANIFEST);
  assert.equal(manifests.length, 1, `manifests: ${manifests.map((m) => `${m.name}/${m.lang}`)}`);
  assert.equal(manifests[0].name, 1, 'an .exe is given manifest 1 only');
  const text = manifests[0].data.toString('utf8');
  assertBalancedXml(text);
  assert.match(text, /<dpiAwareness\b[^>]*>\s*PerMonitorV2\b/);
  assert.match(text, /<dpiAware\b[^>]*>\s*true\/pm\s*</);
  assert.match(text, /name="Microsoft\.Windows\.Common-Controls"[^>]*version="6\.0\.0\.0"/);
  assert.match(text, /<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"\/>/);
});
