// Starts the market simulator as a child process on a free loopback port, for benchmarks and
// tests that need the whole simulated market. Resolves once it prints its origin.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SIMULATOR = fileURLToPath(new URL('../simulator.mjs', import.meta.url));

export function startSimulator() {
  const child = spawn(process.execPath, [SIMULATOR, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^simulator (\S+)/m.exec(out);
      if (m) done({ origin: m[1], child });
    });
    child.on('exit', () => fail(new Error('the simulator exited early')));
  });
}
