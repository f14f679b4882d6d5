// Puts a few of the simulated securities on the watchlist of a fresh demo store, with positions
// in some of them and price targets on one, so the demo opens with quotes and figures to look at. `node tools/simulator/demo_seed.mjs "http://127.0.0.1:PORT/?token=T"`
// (the address kitefin serve prints) writes it through the page bridge, like the pages do.
import { pathToFileURL } from 'node:url';

export const DEMO_WATCHLIST = ['sh600519', 'sz300750', 'sz002594', 'sh601318', 'sz000858', 'sh600036'];

export const DEMO_HOLDINGS = {
  sh600519: { shares: 100, cost: 1650.5, updated: 0 },
  sz300750: { shares: 500, cost: 205.2, updated: 0 },
  sh601318: { shares: 2000, cost: 46.8, updated: 0 },
};
export const DEMO_PRICE_ALARMS = { sh600519: { above: 1700, below: 1650 } };

async function put(url, key, value) {
  const res = await fetch(`${url.origin}/ipc/db_set`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${url.searchParams.get('token')}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ key, value: JSON.stringify(value) }),
  });
  const answer = await res.json();
  if (!('ok' in answer)) throw new Error('db_set: ' + (answer.err ?? res.status));
}

export async function seedWatchlist(address) {
  const url = new URL(address);
  await put(url, 'watchlist', DEMO_WATCHLIST);
  await put(url, 'holdings', DEMO_HOLDINGS);
  await put(url, 'price_alarms', DEMO_PRICE_ALARMS);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  seedWatchlist(process.argv[2] ?? '').catch((e) => {
    console.error('demo watchlist not seeded: ' + e.message);
    process.exit(1);
  });
}
