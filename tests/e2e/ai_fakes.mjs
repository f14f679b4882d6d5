// A chat-completions service on loopback for the chat tests: it records every streamed request body
// and answers each one with the next planned reply (a function of the response and the request:
// streamed pieces in the OpenAI chunk format, an HTTP failure, or a stream cut off halfway).
import http from 'node:http';
import { chunkLine } from '../../tools/simulator/ai.mjs';
import { startServe, newPage, openFrame, ipc } from './harness.mjs';

export async function startFakeAi() {
  const requests = [];
  const planned = [];
  let fallback = streamed(['好的。']);
  const server = http.createServer((req, res) => {
    const body = [];
    req.on('data', (d) => body.push(d));
    req.on('end', () => {
      const request = JSON.parse(Buffer.concat(body).toString('utf8'));
      // Only the chat streams; the other pages' own AI calls at start-up (picks, scores,
      // verdicts) are refused and left out of the record.
      if (request.stream !== true) {
        failing(503, '{"error":{"message":"not this fake"}}')(res);
        return;
      }
      requests.push(request);
      const reply = planned.shift() ?? fallback;
      Promise.resolve(reply(res, request)).catch(() => res.destroy());
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    plan(...replies) { planned.push(...replies); },
    always(reply) { fallback = reply; },
    reset() { requests.length = 0; planned.length = 0; fallback = streamed(['好的。']); },
    stop: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  };
}

// A promise the test resolves when it wants a held stream to go on.
export function gate() {
  let open;
  const opened = new Promise((done) => { open = done; });
  return { opened, open };
}

// Streams the pieces; with `holdAfterFirst` the rest waits until that gate opens.
export const streamed = (pieces, holdAfterFirst) => async (res) => {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  for (const [i, piece] of pieces.entries()) {
    res.write(chunkLine(piece));
    if (i === 0 && holdAfterFirst) await holdAfterFirst.opened;
  }
  res.end('data: [DONE]\n\n');
};

export const failing = (status, body) => (res) => {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(body);
};

// Sends the pieces, then drops the connection before the end of the answer.
export const cutOff = (pieces) => async (res) => {
  res.writeHead(200, { 'Content-Type': 'text/event-stream' });
  for (const piece of pieces) res.write(chunkLine(piece));
  await new Promise((done) => setTimeout(done, 50));
  res.socket.destroy();
};

// `kitefin serve` whose default AI origin is the fake.
export const startServeWithAi = (ai) => startServe({ config: { origins: { ai_default: ai.origin } } });

// Records when the page's event stream is connected, so a test never sends before it listens.
export function watchEventStream() {
  const Native = window.EventSource;
  window.__eventsOpen = new Promise((done) => {
    window.EventSource = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener('open', () => done(), { once: true });
      }
    };
  });
}

// A page with an AI key stored through the secret store, listening to the core's events.
export async function openWithKey(browser, server, key = 'sk-e2e-test') {
  if (key) await ipc(server, 'secret_set', { name: 'ai_key', value: key });
  const page = await newPage(browser);
  await page.addInitScript(watchEventStream);
  await openFrame(page, server);
  await page.evaluate(() => window.__eventsOpen);
  return page;
}
