// The market simulator speaks the Sina quote list the way the quote source reads it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

let sim;
let origin;
before(async () => {
  sim = spawn(process.execPath, ['tools/simulator.mjs', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  origin = await new Promise((done) => {
    let out = '';
    sim.stdout.on('data', (d) => {
      out += d;
      const m = /^simulator (\S+)/m.exec(out);
      if (m) done(m[1]);
    });
  });
});
after(() => sim.kill());

const fields = (text, code) => {
  const m = new RegExp(`^var hq_str_${code}="([^"]*)";$`, 'm').exec(text);
  return m ? m[1].split(',') : null;
};

test('quote lines are GBK, in request order, and self-consistent', async () => {
  const res = await fetch(`${origin}/list=sh600519,sz000001,sh000001`);
  const text = new TextDecoder('gbk').decode(await res.arrayBuffer());
  assert.deepEqual([...text.matchAll(/hq_str_(\w+)=/g)].map((m) => m[1]), ['sh600519', 'sz000001', 'sh000001']);
  const f = fields(text, 'sh600519');
  assert.equal(f[0], '贵州茅台');
  const [open, prevClose, price, high, low] = f.slice(1, 6).map(Number);
  assert.ok(low <= price && price <= high && low <= open && open <= high, f.slice(1, 6).join(' '));
  assert.ok(Math.abs(price / prevClose - 1) < 0.1, 'within the daily limit');
  assert.ok(Number(f[8]) > 0 && Number(f[9]) > 0, 'volume and amount');
});

test('an unknown symbol gets the empty value, and chat streams then ends', async () => {
  const text = new TextDecoder('gbk').decode(await (await fetch(`${origin}/list=sh999999`)).arrayBuffer());
  assert.deepEqual(fields(text, 'sh999999'), ['']);
  const stream = await (await fetch(`${origin}/chat/completions`, { method: 'POST', body: '{"stream":true}' })).text();
  const pieces = [...stream.matchAll(/^data: (\{.*\})$/gm)].map((m) => JSON.parse(m[1]).choices[0].delta.content);
  assert.ok(pieces.join('').includes('演示'));
  assert.match(stream, /data: \[DONE\]\n\n$/);
});
