// Runs every page-module test (tests/js/**/*.test.mjs) with node's test runner.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';

const root = 'tests/js';
const found = [];
(function walk(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else if (name.endsWith('.test.mjs')) found.push(path);
  }
})(root);

if (found.length === 0) {
  console.log('no page-module tests yet');
  process.exit(0);
}
const run = spawnSync(process.execPath, ['--test', ...found], { stdio: 'inherit' });
// The market clock once more with the process started far from China (the main run takes
// whatever zone the machine has).
const zoned = spawnSync(process.execPath, ['--test', join(root, 'marketclock.test.mjs')],
  { stdio: 'inherit', env: { ...process.env, TZ: 'Pacific/Auckland' } });
process.exit(run.status || zoned.status || (run.status ?? 1));
