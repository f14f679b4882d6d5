// Trading days from the built-in closed dates and the downloaded holiday dataset, fetched over
// loopback from a local server that stands where the package CDN would be.
import { fakeCore } from './fake_core.mjs';
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { useTransport } from '../../ui/bridge.js';
import {
  isTradingDate, isTradingDay, refreshCalendar, mergeHolidayData, DEFAULT_HOLIDAY_BASE,
} from '../../ui/tradingcal.js';
import * as marketclock from '../../ui/logic/marketclock.js';


test('weekends and the built-in closed dates are not trading days', () => {
  const cases = [
    ['2025-05-31', false, 'Saturday, also a holiday'],
    ['2025-06-02', false, 'Monday, Dragon Boat holiday'],
    ['2025-06-03', true, 'Tuesday after the holiday'],
    ['2025-01-28', false, 'Spring Festival eve'],
    ['2025-10-08', false, 'last National Day weekday'],
    ['2025-10-09', true, 'first weekday after National Day'],
    ['2026-02-14', false, 'Saturday, not in the list'],
    ['2026-02-13', true, 'Friday before the Spring Festival'],
    ['2026-02-23', false, 'last Spring Festival weekday'],
    ['2026-02-24', true, 'back to work'],
    ['2026-09-25', false, 'Mid-Autumn Friday'],
    ['2026-03-02', true, 'ordinary Monday'],
    ['2027-02-08', true, 'a weekday after 2026 without the dataset'],
  ];
  for (const [date, trading, why] of cases) assert.equal(isTradingDate(date), trading, `${date}: ${why}`);
});

// An instant counts by its China date, whatever zone the process runs in: near China midnight
// the machine's own date is another day.
test('isTradingDay takes the China date of a Date or a time in ms, in every zone', () => {
  const cases = [
    ['2026-02-13T15:59:00Z', true, 'Friday 23:59 in China before the Spring Festival'],
    ['2026-02-13T16:00:00Z', false, 'Saturday 00:00 in China, still Friday in UTC'],
    ['2026-02-23T15:59:00Z', false, 'last Spring Festival weekday in China'],
    ['2026-02-23T16:00:00Z', true, 'back to work in China, still the holiday in UTC'],
    ['2026-03-01T23:30:00Z', true, 'Monday 07:30 in China, Sunday in UTC and the Americas'],
    ['2025-10-08T17:00:00Z', true, 'Thursday 01:00 in China after National Day'],
  ];
  const saved = process.env.TZ;
  try {
    for (const zone of ['Asia/Shanghai', 'UTC', 'America/New_York', 'Pacific/Auckland']) {
      process.env.TZ = zone;
      for (const [instant, trading, why] of cases) {
        const d = new Date(instant);
        assert.equal(isTradingDay(d), trading, `${zone} ${instant} as a Date: ${why}`);
        assert.equal(isTradingDay(d.getTime()), trading, `${zone} ${instant} in ms: ${why}`);
      }
    }
  } finally {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  }
  assert.equal(marketclock.isTradingDay, isTradingDay, 'the market clock answers with the calendar\'s own function');
  const before = isTradingDate(new Date(Date.now() + 8 * 3600 * 1000).toISOString().slice(0, 10));
  const now = isTradingDay();
  const after = isTradingDate(new Date(Date.now() + 8 * 3600 * 1000).toISOString().slice(0, 10));
  assert.ok(now === before || now === after, 'without an argument it asks about now');
});

let holidays;  // what the local dataset server answers next: { status, body }
const requests = [];
const cdn = http.createServer((req, res) => {
  requests.push(req.url);
  res.writeHead(holidays.status, { 'Content-Type': 'application/json' });
  res.end(holidays.body);
});
let core;
before(() => new Promise((done) => cdn.listen(0, '127.0.0.1', done)));
after(() => cdn.close());
beforeEach(() => {
  core = fakeCore();
  core.answers.set('app_info', { version: 't', demo: false, holiday_data: `http://127.0.0.1:${cdn.address().port}/npm/chinese-days@1` });
  useTransport(core);
  requests.length = 0;
});

const dataset = (holidayDates, inLieuDates = []) => JSON.stringify({
  holidays: Object.fromEntries(holidayDates.map((d) => [d, 'Spring Festival,春节,1'])),
  workdays: { '2027-02-20': 'Spring Festival,春节,1' },
  inLieuDays: Object.fromEntries(inLieuDates.map((d) => [d, 'Spring Festival,春节,1'])),
});

test('a downloaded dataset closes its holidays and in-lieu days of later years', async () => {
  holidays = { status: 200, body: dataset(['2027-02-08', '2027-02-09'], ['2027-02-12']) };
  await refreshCalendar();
  assert.deepEqual(requests, ['/npm/chinese-days@1/dist/chinese-days.json']);
  assert.equal(isTradingDate('2027-02-08'), false);
  assert.equal(isTradingDate('2027-02-09'), false);
  assert.equal(isTradingDate('2027-02-12'), false, 'an in-lieu day');
  assert.equal(isTradingDate('2027-02-10'), true, 'a weekday the dataset does not name');
  assert.equal(isTradingDate('2026-02-24'), true, 'the built-in list is kept');
});

test('only plain date member names are taken from the dataset', () => {
  const doc = JSON.parse(JSON.stringify({
    holidays: {
      '2027-03-01T00:00': 'x', ' 2027-03-02': 'x', '2027-3-3': 'x', '2027-03-04\n': 'x',
      ['__proto__']: 'x', '<img src=x>': 'x', '2027-03-05': 'kept',
    },
    inLieuDays: ['2027-03-08', '2027-03-09'],
  }));
  assert.equal(mergeHolidayData(doc), 1);
  assert.equal(isTradingDate('2027-03-05'), false);
  for (const junk of [null, 'text', 7, [], { holidays: 'x', inLieuDays: null }]) assert.equal(mergeHolidayData(junk), 0);
});

test('a failed download leaves the calendar as it was', async () => {
  const cases = [
    { status: 500, body: dataset(['2027-04-05']) },
    { status: 404, body: 'Not Found' },
    { status: 200, body: '{"holidays": {"2027-04-06": "x"' },
    { status: 200, body: '<html>blocked</html>' },
    { status: 200, body: 'null' },
  ];
  for (const answer of cases) {
    holidays = answer;
    await refreshCalendar();
    assert.equal(isTradingDate('2027-04-05'), true, `answer ${answer.status} ${answer.body}`);
    assert.equal(isTradingDate('2027-04-06'), true, `answer ${answer.status} ${answer.body}`);
  }
  core.answers.set('app_info', { version: 't', demo: false, holiday_data: 'http://127.0.0.1:9' });
  await refreshCalendar();  // nothing listens there: refused at once
  assert.equal(isTradingDate('2026-03-02'), true);
});

test('without a usable configured base the public package CDN is asked', async () => {
  const asked = [];
  const offline = async (url, init) => {
    asked.push([url, init.cache]);
    throw new TypeError('offline');
  };
  const unusable = [{ version: 't', demo: false }, { holiday_data: 'javascript:alert(1)' }, { holiday_data: 'https://x/a?b=1' },
    { holiday_data: 42 }, null];
  for (const info of unusable) {
    core.answers.set('app_info', info);
    await refreshCalendar(offline);
  }
  core.failing.add('app_info');
  await refreshCalendar(offline);
  const expected = ['https://cdn.jsdelivr.net/npm/chinese-days/dist/chinese-days.json', 'force-cache'];
  assert.deepEqual(asked, Array(unusable.length + 1).fill(expected));
  assert.equal(DEFAULT_HOLIDAY_BASE + '/dist/chinese-days.json', expected[0]);
});
