// Puts a few of the simulated securities on the watchlist of a fresh demo store, with positions
// in some of them and price targets on one, and an AI key for the simulator's chat service in its
// secret store, so the demo opens with quotes and figures to look at and the AI features (daily
// scores, picks, predictions, chat, news labels) at work.
// `node tools/simulator/demo_seed.mjs "http://127.0.0.1:PORT/?token=T"` (the address kitefin
// serve prints) writes them through the page bridge, like the pages do.
import { pathToFileURL } from 'node:url';

export const DEMO_WATCHLIST = ['sh600519', 'sz300750', 'sz002594', 'sh601318', 'sz000858', 'sh600036'];
// The simulator answers any key; the pages only need one to be set.
export const DEMO_AI_KEY = 'sk-demo-simulator';

export const DEMO_HOLDINGS = {
  sh600519: { shares: 100, cost: 1650.5, updated: 0 },
  sz300750: { shares: 500, cost: 205.2, updated: 0 },
  sh601318: { shares: 2000, cost: 46.8, updated: 0 },
};
export const DEMO_PRICE_ALARMS = { sh600519: { above: 1700, below: 1650 } };

async function call(address, command, args) {
  const url = new URL(address);
  const token = url.searchParams.get('token');
  const res = await fetch(`${url.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const answer = await res.json();
  if (!('ok' in answer)) throw new Error(command + ': ' + (answer.err ?? res.status));
}

const put = (address, key, value) => call(address, 'db_set', { key, value: JSON.stringify(value) });

export async function seedWatchlist(address) {
  await put(address, 'watchlist', DEMO_WATCHLIST);
  await put(address, 'holdings', DEMO_HOLDINGS);
  await put(address, 'price_alarms', DEMO_PRICE_ALARMS);
}
export const seedAiKey = (address) => call(address, 'secret_set', { name: 'ai_key', value: DEMO_AI_KEY });

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const address = process.argv[2] ?? '';
  seedWatchlist(address).then(() => seedAiKey(address)).catch((e) => {
    console.error('demo store not seeded: ' + e.message);
    process.exit(1);
  });
}
