// One loopback service standing in for everything the AI picks card reaches through the core:
// Sina quotes (GBK lines), Eastmoney daily K-lines and an OpenAI-compatible chat-completions
// endpoint. Each test sets what it answers with `fake.reset({...})`.
import http from 'node:http';
import { execFileSync } from 'node:child_process';

const gbk = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text });

function sinaLine(code, q) {
  if (!q) return `var hq_str_${code}="";`;
  const fields = [q.name, q.prevClose, q.prevClose, q.price, q.price, q.price, q.price, q.price, 100, 1000,
    ...Array(20).fill(0), '2026-03-06', '10:00:00', '00'];
  return `var hq_str_${code}="${fields.join(',')}";`;
}

// secid "1.600519" → sh600519, "0.000001" → sz000001
const codeOfSecid = (secid) => (secid?.startsWith('1.') ? 'sh' : 'sz') + String(secid ?? '').slice(2);

// Daily bars ending on `last` (a date), one per weekday going back, with the given closes.
export function dailyBars(closes, last = '2026-03-05') {
  const dates = [];
  for (const d = new Date(last + 'T00:00:00Z'); dates.length < closes.length; d.setUTCDate(d.getUTCDate() - 1)) {
    if (d.getUTCDay() % 6 !== 0) dates.unshift(d.toISOString().slice(0, 10));
  }
  return closes.map((close, i) => ({ date: dates[i], close }));
}

function klineBody(code, bars) {
  if (!bars) return JSON.stringify({ rc: 0, data: null });
  const klines = bars.map((b) => [b.date, b.close, b.close, b.close, b.close, 1000, 10000, 1.5].join(','));
  return JSON.stringify({ rc: 0, data: { code: code.slice(2), market: code.startsWith('sh') ? 1 : 0, name: code, klines } });
}

const completion = (content) => JSON.stringify({ id: 'fake', object: 'chat.completion',
  choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] });

// A promise that the test settles later, to hold an answer back.
export function gate() {
  let open;
  const opened = new Promise((done) => { open = done; });
  return { opened, open };
}

export function startFakes() {
  const fake = {
    quotes: {},        // code → { name, price, prevClose }
    quoteGate: null,   // a gate the quote answers wait for
    bars: {},          // code → bars, or a function (attempt number) → bars or null
    picks: [],         // the model's JSON array (a value, or a function giving one)
    aiStatus: 200,
    aiGate: null,
    klineGate: null,   // a gate the K-line answers wait for
    klineAsks: {},     // code → number of K-line requests seen
    klineWaiting: 0,   // K-line requests held at the gate right now
    aiBodies: [],      // parsed chat-completions requests
    reset(next = {}) {
      Object.assign(fake, { quotes: {}, quoteGate: null, bars: {}, picks: [], aiStatus: 200, aiGate: null,
        klineGate: null, klineAsks: {}, klineWaiting: 0, aiBodies: [] }, next);
    },
  };

  async function answer(req, body) {
    const url = new URL(req.url, 'http://fake');
    if (url.pathname.startsWith('/list=')) {
      await fake.quoteGate?.opened;
      const codes = url.pathname.slice('/list='.length).split(',');
      return ['application/javascript; charset=GBK', gbk(codes.map((c) => sinaLine(c, fake.quotes[c])).join('\n'))];
    }
    if (url.pathname === '/api/qt/stock/kline/get') {
      const code = codeOfSecid(url.searchParams.get('secid'));
      const attempt = (fake.klineAsks[code] = (fake.klineAsks[code] ?? 0) + 1);
      if (fake.klineGate) {
        fake.klineWaiting += 1;
        await fake.klineGate.opened;
        fake.klineWaiting -= 1;
      }
      const bars = typeof fake.bars[code] === 'function' ? fake.bars[code](attempt) : fake.bars[code];
      return ['application/json', klineBody(code, bars)];
    }
    if (url.pathname === '/chat/completions') {
      const request = JSON.parse(body);
      fake.aiBodies.push(request);
      const system = request.messages.find((m) => m.role === 'system')?.content ?? '';
      if (system.includes('多流派研究助手')) {
        await fake.aiGate?.opened;
        if (fake.aiStatus !== 200) return [fake.aiStatus, 'application/json', JSON.stringify({ error: { message: '服务繁忙' } })];
        const picks = typeof fake.picks === 'function' ? fake.picks() : fake.picks;
        return ['application/json', completion(JSON.stringify(picks))];
      }
      return ['application/json', completion('   ')];  // blank research leaves each reason as it is
    }
    return [404, 'text/plain', 'not found'];
  }

  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', async () => {
      const out = await answer(req, body);
      const [status, type, payload] = out.length === 3 ? out : [200, ...out];
      res.writeHead(status, { 'Content-Type': type });
      res.end(payload);
    });
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => {
    fake.origin = `http://127.0.0.1:${server.address().port}`;
    fake.close = () => new Promise((closed) => {
      server.close(closed);
      server.closeAllConnections();
    });
    done(fake);
  }));
}
