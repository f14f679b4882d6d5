// The market clock reckons in China time whatever the machine's zone. Each table runs under
// several zones switched in-process (node applies a new TZ at once); run.mjs also starts this
// file once more under another zone from the outset.
import { fakeCore } from './fake_core.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useTransport } from '../../ui/bridge.js';
import { chinaDate, isTradingDay, sessionState, barFinal, isChinaToday } from '../../ui/logic/marketclock.js';
import { today } from '../../ui/store.js';

useTransport(fakeCore());

const ZONES = ['Asia/Shanghai', 'UTC', 'America/New_York', 'Pacific/Auckland'];

// Runs `body` once per zone, checking the zone really is in force (a silently ignored TZ
// would make every zone the same one).
function inEachZone(body) {
  const saved = process.env.TZ;
  const offsets = new Set();
  try {
    for (const zone of ZONES) {
      process.env.TZ = zone;
      offsets.add(new Date('2026-03-02T01:45:00Z').getTimezoneOffset());
      body(zone);
    }
  } finally {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  }
  assert.equal(offsets.size, ZONES.length, 'each zone has its own offset at that instant');
}

// instant → China date, trading day, session kind, whether that day's bar is final.
const CASES = [
  ['2026-03-02T09:45:00+08:00', '2026-03-02', true, 'open', false],       // Monday morning session
  ['2026-03-02T07:59:00+08:00', '2026-03-02', true, 'pre', false],        // still Sunday in UTC and New York
  ['2026-03-02T00:30:00+08:00', '2026-03-02', true, 'pre', false],        // just past China midnight
  ['2026-03-01T23:59:59+08:00', '2026-03-01', false, 'holiday', true],    // Sunday night, Monday in Auckland
  ['2026-03-02T09:29:59+08:00', '2026-03-02', true, 'pre', false],
  ['2026-03-02T09:30:00+08:00', '2026-03-02', true, 'open', false],
  ['2026-03-02T11:30:00+08:00', '2026-03-02', true, 'lunch', false],
  ['2026-03-02T12:59:59+08:00', '2026-03-02', true, 'lunch', false],
  ['2026-03-02T13:00:00+08:00', '2026-03-02', true, 'open', false],
  ['2026-03-02T14:59:59+08:00', '2026-03-02', true, 'open', false],
  ['2026-03-02T15:00:00+08:00', '2026-03-02', true, 'closed', true],
  ['2026-03-02T23:59:00+08:00', '2026-03-02', true, 'closed', true],      // already Monday 15:59 UTC
  ['2026-02-17T10:00:00+08:00', '2026-02-17', false, 'holiday', false],   // Spring Festival Tuesday
  ['2026-02-24T09:30:00+08:00', '2026-02-24', true, 'open', false],       // back from the holiday
  ['2025-12-31T16:30:00Z', '2026-01-01', false, 'holiday', false],        // New Year in China only
  ['2026-06-05T13:30:00Z', '2026-06-05', true, 'closed', true],           // Friday 21:30 China
];

test('China date, trading day, session and bar settlement from an instant, in every zone', () => {
  inEachZone((zone) => {
    for (const [instant, date, trading, kind, final] of CASES) {
      const at = Date.parse(instant);
      const why = `${instant} under TZ=${zone}`;
      assert.equal(chinaDate(at), date, why);
      assert.equal(isTradingDay(at), trading, why);
      assert.deepEqual(sessionState(at), { open: kind === 'open', kind }, why);
      assert.equal(barFinal(date, at), final, why);
      assert.equal(barFinal('2020-01-02', at), true, `an earlier day's bar is final: ${why}`);
      assert.equal(barFinal('2099-01-02', at), false, `a later day's bar is not: ${why}`);
      assert.equal(isTradingDay(new Date(at)), trading, `a Date works as an instant: ${why}`);
    }
  });
});

test('today() and "today" in news times follow China midnight, in every zone', async (t) => {
  const cases = [
    ['2026-03-01T07:59:59+08:00', '2026-03-01', '2026-03-01 07:58:00', '2026-02-28 23:58:00'],
    ['2026-03-01T00:00:00+08:00', '2026-03-01', '2026-03-01 00:00:00', '2026-02-28 23:59:59'],
    ['2026-02-28T23:59:59+08:00', '2026-02-28', '2026-02-28 09:00:00', '2026-03-01 00:00:00'],
  ];
  inEachZone((zone) => {
    for (const [instant, date, sameDay, otherDay] of cases) {
      t.mock.timers.enable({ apis: ['Date'], now: Date.parse(instant) });
      try {
        assert.equal(today(), date, `${instant} under TZ=${zone}`);
        assert.equal(isChinaToday(sameDay), true, `${sameDay} at ${instant} under TZ=${zone}`);
        assert.equal(isChinaToday(otherDay), false, `${otherDay} at ${instant} under TZ=${zone}`);
      } finally {
        t.mock.timers.reset();
      }
    }
  });
  assert.equal(isChinaToday(undefined), false);
  assert.equal(isChinaToday('garbled'), false);
});
