// Market simulator for demonstrations: a loopback server that speaks every provider format
// kitefin requests, with invented, slowly moving and self-consistent figures, and an
// OpenAI-compatible chat-completions endpoint that answers each AI command in the shape it
// expects (streamed for the chat). The program shows the "演示行情" badge when its config.json
// says "demo": true (tools/demo.sh writes it, see tools/simulator/demo_config.mjs).
//
//   node tools/simulator.mjs [--port N]     prints "simulator http://127.0.0.1:PORT"
//
// The formats live in tools/simulator/ (one module per provider, pure functions over a clock);
// this file only does the HTTP. Unknown paths answer 404.
import http from 'node:http';
import { route } from './simulator/routes.mjs';
import { chunkLine } from './simulator/ai.mjs';
import { toGbk } from './simulator/gbk.mjs';

const STREAM_PAUSE_MS = 30;
const started = Date.now();

function stream(res, pieces) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
  let i = 0;
  const timer = setInterval(() => {
    if (i < pieces.length) {
      res.write(chunkLine(pieces[i++]));
    } else {
      clearInterval(timer);
      res.end('data: [DONE]\n\n');
    }
  }, STREAM_PAUSE_MS);
  res.on('close', () => clearInterval(timer));
}

async function answer(req, res, body) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const reply = route({ method: req.method, path: url.pathname, params: url.searchParams, body,
    clock: { started, now: Date.now() }, origin: `http://${req.headers.host ?? '127.0.0.1'}` });
  if (reply.stream) return stream(res, reply.stream);
  const bytes = reply.charset === 'gbk' ? await toGbk(reply.body) : Buffer.from(reply.body);
  res.writeHead(reply.status, { 'Content-Type': reply.type, 'Content-Length': bytes.length });
  res.end(bytes);
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (d) => chunks.push(d));
  req.on('end', () => {
    answer(req, res, Buffer.concat(chunks).toString('utf8')).catch((error) => {
      res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end(`simulator error: ${error.message}`);
    });
  });
});

const portArg = process.argv.indexOf('--port');
const port = portArg > 0 ? Number(process.argv[portArg + 1]) : 0;
server.listen(port, '127.0.0.1', () => {
  console.log(`simulator http://127.0.0.1:${server.address().port}`);
});
