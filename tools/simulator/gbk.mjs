// UTF-8 text → GBK bytes through the system's iconv (node has a GBK decoder but no encoder).
import { spawn } from 'node:child_process';

export function toGbk(text) {
  return new Promise((done, fail) => {
    const iconv = spawn('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    let err = '';
    iconv.stdout.on('data', (d) => out.push(d));
    iconv.stderr.on('data', (d) => { err += d; });
    iconv.on('error', fail);
    iconv.on('close', (code) => (code === 0 ? done(Buffer.concat(out)) : fail(new Error(`iconv: ${err.trim()}`))));
    iconv.stdin.end(text);
  });
}
