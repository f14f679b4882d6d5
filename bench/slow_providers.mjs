// Soak with every provider at its slowest: each answers its headers at once, then one byte a
// second and never finishes. Reports, every 15 s, the provider requests in flight and started
// so far, the pages' core calls in flight, the core's CPU (% of one core over the interval) and
// resident memory, and how long the page takes to answer a trivial evaluation.
//
//   node bench/slow_providers.mjs [seconds, default 300]   (needs build/kitefin, npm ci in tests/e2e)
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServe, launchBrowser, newPage, ipc, SERVICE_KEYS } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 300);
const SAMPLE_MS = 15_000;
const TICKS_PER_SECOND = 100;  // clock ticks of /proc/<pid>/stat on Linux

const provider = { inFlight: 0, started: 0, maxInFlight: 0, longestMs: 0 };
const slow = http.createServer((req, res) => {
  const began = Date.now();
  provider.started += 1;
  provider.inFlight += 1;
  provider.maxInFlight = Math.max(provider.maxInFlight, provider.inFlight);
  res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
  res.flushHeaders();
  // JSON whitespace: a body that is never complete.
  const drip = setInterval(() => res.write(' '), 1000);
  res.on('close', () => {
    clearInterval(drip);
    provider.inFlight -= 1;
    provider.longestMs = Math.max(provider.longestMs, Date.now() - began);
  });
});
await new Promise((done) => slow.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${slow.address().port}`;

const server = await startServe({ config: { origins: Object.fromEntries(SERVICE_KEYS.map((k) => [k, origin])) } });
// With a key the AI calls go out too (to the same slow origin).
await ipc(server, 'secret_set', { name: 'ai_key', value: 'sk-soak' });
await ipc(server, 'db_set', { key: 'watchlist', value: JSON.stringify(['sh600519', 'sz000001', 'sz300750', 'sh601318']) });
const browser = await launchBrowser();
const page = await newPage(browser);

const calls = { inFlight: 0, maxInFlight: 0 };
const isCall = (r) => r.url().includes('/ipc/');
page.on('request', (r) => {
  if (!isCall(r)) return;
  calls.inFlight += 1;
  calls.maxInFlight = Math.max(calls.maxInFlight, calls.inFlight);
});
for (const done of ['requestfinished', 'requestfailed']) page.on(done, (r) => { if (isCall(r)) calls.inFlight -= 1; });

function coreUsage() {
  const stat = readFileSync(`/proc/${server.proc.pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const cpuSeconds = (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  const rssKb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${server.proc.pid}/status`, 'utf8'))[1]);
  return { cpuSeconds, rssMb: rssKb / 1024 };
}

async function pageAnswerMs() {
  const t0 = performance.now();
  await page.evaluate(() => document.body.dataset.ready);
  return performance.now() - t0;
}

await page.goto(server.url);
await page.waitForSelector('body[data-ready="true"]');
// Visit each page once, so the ones that load on show take part too.
for (const id of ['news', 'watch', 'kline', 'chat', 'market']) {
  await page.evaluate((p) => import('/router.js').then((r) => r.switchPage(p)), id);
}

const rows = [];
let last = { at: Date.now(), ...coreUsage() };
const startRss = last.rssMb;
const end = Date.now() + seconds * 1000;
console.log('   s  provider in flight  started  page calls in flight  core CPU %  core RSS MiB  page answer ms');
while (Date.now() < end) {
  await sleep(SAMPLE_MS);
  const now = { at: Date.now(), ...coreUsage() };
  const cpu = (100 * (now.cpuSeconds - last.cpuSeconds)) / ((now.at - last.at) / 1000);
  const row = { s: Math.round((now.at - (end - seconds * 1000)) / 1000), inFlight: provider.inFlight,
    started: provider.started, calls: calls.inFlight, cpu, rss: now.rssMb, answer: await pageAnswerMs() };
  rows.push(row);
  console.log(`${String(row.s).padStart(4)}  ${String(row.inFlight).padStart(18)}  ${String(row.started).padStart(7)}  ` +
    `${String(row.calls).padStart(20)}  ${cpu.toFixed(2).padStart(9)}  ${row.rss.toFixed(1).padStart(12)}  ` +
    `${row.answer.toFixed(1).padStart(14)}`);
  last = now;
}

const avgCpu = rows.reduce((a, r) => a + r.cpu, 0) / rows.length;
console.log(`\nover ${seconds} s: provider requests started ${provider.started}, at most ${provider.maxInFlight} in flight, ` +
  `longest ${(provider.longestMs / 1000).toFixed(1)} s; page core calls at most ${calls.maxInFlight} in flight; ` +
  `core CPU ${avgCpu.toFixed(2)} % of one core on average; core RSS ${startRss.toFixed(1)} → ${last.rssMb.toFixed(1)} MiB; ` +
  `page answer at most ${Math.max(...rows.map((r) => r.answer)).toFixed(1)} ms; page errors: ${page.consoleErrors.length}`);

await browser.close();
await server.stop();
slow.closeAllConnections();
slow.close();
