// Market simulator for demonstrations: a loopback server with plausible, slowly moving,
// self-consistent quotes, and an OpenAI-compatible chat endpoint. Every figure is invented;
// the program shows the "演示行情" badge when its config.json says "demo": true (tools/demo.sh).
//
//   node tools/simulator.mjs [--port N]     prints "simulator http://127.0.0.1:PORT"
//
// Speaks today: Sina real-time quote list (/list=…, GBK) and chat completions
// (/chat/completions, one-shot and streamed). Other provider paths answer 404.
import http from 'node:http';
import { execFileSync } from 'node:child_process';

const UNIVERSE = {
  sh000001: ['上证指数', 3280.5], sz399001: ['深证成指', 10480.2], sh000300: ['沪深300', 3890.7],
  sh600519: ['贵州茅台', 1688.0], sz000001: ['平安银行', 11.42], sz300750: ['宁德时代', 198.6],
  sh601318: ['中国平安', 48.9], sz000858: ['五粮液', 142.3], sh600036: ['招商银行', 35.2],
  sz002594: ['比亚迪', 252.1], sh688981: ['中芯国际', 52.8], sh601012: ['隆基绿能', 21.4],
  sz000333: ['美的集团', 64.5], sh600900: ['长江电力', 27.9], sh510300: ['沪深300ETF', 3.95],
};
const OVERSEAS = { int_dji: ['道琼斯', 38950.3], int_nasdaq: ['纳斯达克', 16320.4] };
const started = Date.now();

// A smooth walk per code: a few slow sines with code-dependent phases, within about ±4 %.
function seedOf(code) {
  let h = 2166136261;
  for (const c of code) h = Math.imul(h ^ c.charCodeAt(0), 16777619) >>> 0;
  return h;
}
function drift(code, t) {
  const s = seedOf(code);
  const minutes = t / 60000;
  return 0.018 * Math.sin(minutes / 7 + (s % 97)) + 0.012 * Math.sin(minutes / 2.3 + (s % 31))
    + 0.006 * Math.sin(minutes * 1.7 + (s % 13)) + ((s % 200) - 100) / 10000;
}
const round = (x, d) => Number(x.toFixed(d));

const extremes = new Map();
function quoteOf(code, now = Date.now()) {
  const known = UNIVERSE[code];
  if (!known) return null;
  const [name, prevClose] = known;
  const digits = prevClose < 10 ? 3 : 2;
  const open = round(prevClose * (1 + drift(code, 0) / 3), digits);
  const price = round(prevClose * (1 + drift(code, now - started)), digits);
  const seen = extremes.get(code) ?? { high: Math.max(open, price), low: Math.min(open, price) };
  seen.high = Math.max(seen.high, price);
  seen.low = Math.min(seen.low, price);
  extremes.set(code, seen);
  const volume = Math.round((seedOf(code) % 900000 + 100000) * (1 + (now - started) / 3.6e6));
  const amount = round(volume * (open + price) / 2, 2);
  return { name, open, prevClose, price, high: seen.high, low: seen.low, volume, amount };
}

function sinaLine(code) {
  if (OVERSEAS[code]) {
    const [name, base] = OVERSEAS[code];
    const price = round(base * (1 + drift(code, Date.now() - started)), 2);
    return `var hq_str_${code}="${name},${price},${round(price - base, 2)},${round((price / base - 1) * 100, 2)}";`;
  }
  const q = quoteOf(code);
  if (!q) return `var hq_str_${code}="";`;
  const now = new Date();
  const date = now.toISOString().slice(0, 10);
  const time = now.toTimeString().slice(0, 8);
  const bid = q.price;
  const fields = [q.name, q.open, q.prevClose, q.price, q.high, q.low, bid, round(bid * 1.001, 2), q.volume, q.amount,
    ...Array(20).fill(0), date, time, '00'];
  return `var hq_str_${code}="${fields.join(',')}";`;
}

function gbk(text) {
  return execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text });
}

const CHAT_TEXT = '（演示回答）这是模拟器给出的示例文字，不构成任何投资建议。行情数据均为模拟生成。';

function chat(req, res, body) {
  let request = {};
  try { request = JSON.parse(body); } catch { /* answered as a one-shot below */ }
  if (request.stream) {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
    const pieces = CHAT_TEXT.match(/.{1,6}/gu);
    let i = 0;
    const timer = setInterval(() => {
      if (i < pieces.length) {
        res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: pieces[i++] } }] })}\n\n`);
      } else {
        clearInterval(timer);
        res.end('data: [DONE]\n\n');
      }
    }, 80);
    res.on('close', () => clearInterval(timer));
    return;
  }
  const answer = { id: 'sim', object: 'chat.completion', model: request.model ?? 'sim',
    choices: [{ index: 0, message: { role: 'assistant', content: CHAT_TEXT }, finish_reason: 'stop' }] };
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(answer));
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  let body = '';
  req.on('data', (d) => { body += d; });
  req.on('end', () => {
    if (url.pathname.startsWith('/list=')) {
      const codes = decodeURIComponent(url.pathname.slice('/list='.length)).split(',').filter(Boolean);
      res.writeHead(200, { 'Content-Type': 'application/javascript; charset=GBK' });
      res.end(gbk(codes.map(sinaLine).join('\n') + '\n'));
    } else if (req.method === 'POST' && url.pathname.endsWith('/chat/completions')) {
      chat(req, res, body);
    } else {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not simulated');
    }
  });
});

const portArg = process.argv.indexOf('--port');
const port = portArg > 0 ? Number(process.argv[portArg + 1]) : 0;
server.listen(port, '127.0.0.1', () => {
  console.log(`simulator http://127.0.0.1:${server.address().port}`);
});
