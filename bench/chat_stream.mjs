// Page benchmark of the streamed chat in Chromium against `kitefin serve`:
//  1. against the market simulator's streamed chat: time from the first `ai-chunk` event in the
//     page to its text on screen (the frame after it is in the bubble);
//  2. long answers (5 000, 10 000, 20 000 characters, in the simulator's 8-character pieces and
//     chunk format, paced like a fast model): renderer main-thread time (script, style, layout,
//     paint, from the DevTools metrics) per chunk. Flat per-chunk cost = linear total growth.
//
//   node bench/chat_stream.mjs [runs]        (needs build/kitefin and npm ci in tests/e2e)
import http from 'node:http';
import { startServe, launchBrowser, newPage, openFrame, ipc } from '../tests/e2e/harness.mjs';
import { demoConfig } from '../tools/simulator/demo_config.mjs';
import { startSimulator } from '../tools/simulator/process.mjs';
import { chunkLine, streamPieces } from '../tools/simulator/ai.mjs';
import { watchEventStream } from '../tests/e2e/ai_fakes.mjs';

const runs = Number(process.argv[2] ?? 15);
const LENGTHS = [5000, 10000, 20000];
const PIECES_PER_TICK = 2;   // 2 pieces every 4 ms: 500 pieces (4 000 characters) a second
const TICK_MS = 4;

const { origin: sim, child: simulator } = await startSimulator();

// A long answer of `length` characters in lines of prose, streamed in the simulator's format.
let answerLength = LENGTHS[0];
const longAnswer = (length) => Array.from({ length }, (_, i) => (i % 60 === 59 ? '\n' : '产业链调研文字'[i % 7])).join('');
const longServer = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    const pieces = streamPieces(longAnswer(answerLength));
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    let i = 0;
    const timer = setInterval(() => {
      for (let k = 0; k < PIECES_PER_TICK && i < pieces.length; k++) res.write(chunkLine(pieces[i++]));
      if (i >= pieces.length) {
        clearInterval(timer);
        res.end('data: [DONE]\n\n');
      }
    }, TICK_MS);
  });
});
await new Promise((done) => longServer.listen(0, '127.0.0.1', done));
const longOrigin = `http://127.0.0.1:${longServer.address().port}`;

const server = await startServe({ config: demoConfig(sim) });
await ipc(server, 'secret_set', { name: 'ai_key', value: 'bench-key' });
const browser = await launchBrowser();
const page = await newPage(browser);
await page.addInitScript(watchEventStream);
await openFrame(page, server);
await page.evaluate(() => window.__eventsOpen);

// Sends a question; resolves in the page with the time from the first chunk event to the first
// frame that shows its text, once the whole answer is done.
const askAndTime = (question) => page.evaluate(async (q) => {
  const { listen } = await import('/bridge.js');
  let firstAt = null;
  let shownAt = null;
  let answer = null;
  const stopChunk = listen('ai-chunk', () => {
    if (firstAt !== null) return;
    firstAt = performance.now();
    answer = document.querySelector('#chatList .msg.ai:last-child');
    const look = () => {
      if (answer.textContent) shownAt = performance.now();
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  const finished = new Promise((done) => {
    const stopDone = listen('ai-done', () => { stopDone(); done(); });
  });
  const input = document.getElementById('aiInput');
  input.value = q;
  document.getElementById('sendBtn').click();
  await finished;
  await new Promise((r) => requestAnimationFrame(() => r()));
  stopChunk();
  return { firstToScreen: shownAt - firstAt, chars: answer.textContent.length };
}, question);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const firsts = [];
for (let i = 0; i < runs; i++) firsts.push((await askAndTime(`贵州茅台今天怎么样 ${i}`)).firstToScreen);
// The same page's wait for a frame with nothing to do, as the floor of the figure above.
const frameWaits = await page.evaluate(async (n) => {
  const waits = [];
  for (let i = 0; i < n; i++) {
    await new Promise((done) => setTimeout(done, 37));
    const t = performance.now();
    await new Promise((done) => requestAnimationFrame(done));
    waits.push(performance.now() - t);
  }
  return waits;
}, runs * 3);
console.log(`simulator chat, first ai-chunk to its text on screen: median ${median(firsts).toFixed(1)} ms, `
  + `max ${Math.max(...firsts).toFixed(1)} ms over ${runs} answers `
  + `(an idle wait for the next frame on the same page: median ${median(frameWaits).toFixed(1)} ms)`);

const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
const mainThread = async () => {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const m = Object.fromEntries(metrics.map(({ name, value }) => [name, value]));
  return { task: m.TaskDuration, layout: m.LayoutDuration, style: m.RecalcStyleDuration, script: m.ScriptDuration };
};
await page.evaluate((base) => import('/store.js').then((s) => s.saveSettings({ ...s.state.settings, aiBase: base })), longOrigin);

for (const length of LENGTHS) {
  answerLength = length;
  const costs = [];
  for (let i = 0; i < 3; i++) {
    await page.evaluate(() => { document.getElementById('chatList').replaceChildren(); });
    const before = await mainThread();
    const { chars } = await askAndTime(`长文 ${length}`);
    const after = await mainThread();
    if (chars !== length) throw new Error(`answer of ${chars} characters, expected ${length}`);
    const chunks = streamPieces(longAnswer(length)).length;
    costs.push({ chunks, perChunk: ((after.task - before.task) * 1e6) / chunks,
      layout: ((after.layout - before.layout) * 1e6) / chunks, total: (after.task - before.task) * 1e3 });
  }
  const best = costs.sort((a, b) => a.perChunk - b.perChunk)[1];
  console.log(`${String(length).padStart(6)} characters, ${best.chunks} chunks: main thread ${best.total.toFixed(0)} ms in total, `
    + `${best.perChunk.toFixed(1)} µs per chunk (layout ${best.layout.toFixed(1)} µs)`);
}

await browser.close();
await server.stop();
longServer.close();
simulator.kill();
