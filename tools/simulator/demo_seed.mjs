// Puts a few of the simulated securities on the watchlist of a fresh demo store, so the demo
// opens with quotes to look at. `node tools/simulator/demo_seed.mjs "http://127.0.0.1:PORT/?token=T"`
// (the address kitefin serve prints) writes it through the page bridge, like the pages do.
import { pathToFileURL } from 'node:url';

export const DEMO_WATCHLIST = ['sh600519', 'sz300750', 'sz002594', 'sh601318', 'sz000858', 'sh600036'];

export async function seedWatchlist(address) {
  const url = new URL(address);
  const token = url.searchParams.get('token');
  const res = await fetch(`${url.origin}/ipc/db_set`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ key: 'watchlist', value: JSON.stringify(DEMO_WATCHLIST) }),
  });
  const answer = await res.json();
  if (!('ok' in answer)) throw new Error('db_set: ' + (answer.err ?? res.status));
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  seedWatchlist(process.argv[2] ?? '').catch((e) => {
    console.error('demo watchlist not seeded: ' + e.message);
    process.exit(1);
  });
}
