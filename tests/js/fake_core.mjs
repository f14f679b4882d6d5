// A stand-in for the core behind the page bridge: an in-memory store and secret store with
// switchable failures, and a local storage like the web view's. Import it before the modules.
export class MemoryStorage {
  constructor() { this.map = new Map(); this.full = false; }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) {
    if (this.full) throw new Error('QuotaExceededError');
    this.map.set(k, String(v));
  }
  removeItem(k) { this.map.delete(k); }
  clear() { this.map.clear(); }
}

globalThis.localStorage = new MemoryStorage();

export function fakeCore() {
  const core = {
    db: new Map(),
    secrets: new Map(),
    calls: [],
    failing: new Set(),  // command names that reject
    answers: new Map(),  // command name → value (or function of args) for other commands
    async invoke(cmd, args) {
      core.calls.push({ cmd, args });
      if (core.failing.has(cmd)) throw '存储不可用';
      switch (cmd) {
        case 'db_get': return core.db.has(args.key) ? core.db.get(args.key) : null;
        case 'db_set': core.db.set(args.key, args.value); return null;
        case 'secret_get': return core.secrets.get(args.name) ?? null;
        case 'secret_set':
          if (args.value === '') core.secrets.delete(args.name);
          else core.secrets.set(args.name, args.value);
          return null;
        default: {
          if (!core.answers.has(cmd)) throw `未知命令: ${cmd}`;
          const a = core.answers.get(cmd);
          return typeof a === 'function' ? a(args) : a;
        }
      }
    },
    listen() { return () => {}; },
  };
  return core;
}

// Lets fire-and-forget writes land.
export const settle = () => new Promise((r) => setTimeout(r, 0));
