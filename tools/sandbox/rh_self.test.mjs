// The employee's own routes of the sandbox: the bakery's worker record
// behind every /me route, none at the joinery (404 everywhere), clock
// events that check their key, ignore a repeat and move the status.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'rh').prefix;
let server;
let origin;
const json = async (method, path, body, company = 'boulangerie-dupont') => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await answer.text();
  return { status: answer.status, body: text ? JSON.parse(text) : null };
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('a company without the worker record answers 404 on every /me route', async () => {
  for (const path of ['/me/profile', '/me/leave', '/me/documents', '/me/contracts', '/me/qualifications', '/me/time-clock/status', '/me/settings']) {
    assert.equal((await json('GET', path, undefined, 'menuiserie-martin')).status, 404, path);
  }
  assert.equal((await json('GET', '/me/profile')).body.first_name, 'Marie');
});

test('a clock event needs a v4 key, a repeat is ignored and the status moves', async () => {
  const event = (type, key) => ({ type, source: 'worker_app', idempotency_key: key, occurred_at: new Date().toISOString(), timezone: 'Europe/Brussels', device_id: 'tiskrel' });
  assert.equal((await json('GET', '/me/time-clock/status')).body.status, 'off_work');
  assert.equal((await json('POST', '/time-clock/events', event('clock_in', 'pas-une-cle'))).status, 422);
  const key = randomUUID();
  assert.deepEqual((await json('POST', '/time-clock/events', event('clock_in', key))).body, { status: 'working' });
  assert.equal((await json('POST', '/time-clock/events', event('clock_in', key))).body.duplicate, true);
  assert.equal((await json('POST', '/time-clock/events', event('break_start', randomUUID()))).body.status, 'on_break');
  assert.equal((await json('GET', '/me/time-clock/status')).body.status, 'on_break');
  const today = new Date();
  const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
  const history = (await json('GET', `/me/time-history?from=2000-01-01&to=${day}`)).body.days;
  assert.equal(history.at(-1).events.length, 2);
  assert.ok(history.some((entry) => entry.anomalies?.length));
});

test('leave requests and cancels live in the run', async () => {
  const made = await json('POST', '/me/leave', { absence_type_id: '1', starts_on: '2026-12-21', ends_on: '2026-12-21', request_unit: 'half_day', half_day_period: 'morning' });
  assert.equal(made.status, 201);
  assert.equal((await json('POST', `/me/leave/${made.body.data.id}/cancel`)).status, 200);
  assert.equal((await json('POST', `/me/leave/${made.body.data.id}/cancel`)).status, 422);
  assert.equal((await json('POST', '/me/time-corrections', { work_date: '2026-12-15', requested_type: 'clock_out', requested_at: '2026-12-15T17:00:00.000', reason: ' ' })).status, 422);
});
