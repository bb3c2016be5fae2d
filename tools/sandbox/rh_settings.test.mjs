// The HR settings of the sandbox: the settings object of each company (one
// without the clock's two keys), kiosks revoked with a JSON answer and a
// new code on every call, time rules and open anomalies, absence types
// shared with the leave routes, notification templates, rules and events.
import assert from 'node:assert/strict';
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
    headers: {
      Authorization: 'Bearer sandbox-test',
      'X-Vortan-Company-Slug': company,
      ...(body ? { 'Content-Type': 'application/json' } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await answer.text();
  return { status: answer.status, body: text ? JSON.parse(text) : undefined };
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('one company has every settings key, the other lacks the clock keys; a save is kept', async () => {
  const full = (await json('GET', '/company/settings')).body;
  assert.equal(full.time_clock_enabled, true);
  assert.equal(full.geolocation_mode, 'optional');
  const other = (await json('GET', '/company/settings', undefined, 'menuiserie-martin')).body;
  assert.ok(!('time_clock_enabled' in other) && !('corrections_enabled' in other));
  const saved = await json('PUT', '/company/settings', { ...full, breaks_enabled: false });
  assert.equal(saved.status, 200);
  assert.equal((await json('GET', '/company/settings')).body.breaks_enabled, false);
});

test('kiosks are active, revoked and never connected; a revocation answers an object; codes change', async () => {
  const kiosks = (await json('GET', '/kiosk/devices')).body.data;
  assert.ok(kiosks.some((k) => k.status === 'active') && kiosks.some((k) => k.status === 'revoked') && kiosks.some((k) => k.last_seen_at === null));
  const revoked = await json('DELETE', '/kiosk/devices/k-2');
  assert.equal(revoked.status, 200);
  assert.equal(revoked.body.data.status, 'revoked');
  const first = (await json('POST', '/kiosk/enrollment-codes')).body.code;
  const second = (await json('POST', '/kiosk/enrollment-codes')).body.code;
  assert.match(first, /^\d{6}$/);
  assert.notEqual(first, second);
});

test('rules get a new version; only open anomalies are listed and closing one takes it away', async () => {
  const created = await json('POST', '/time-rules', { effective_from: '2027-01-01', rounding_minutes: 5, normal_daily_hours: 7.6 });
  assert.equal(created.body.data.version, 3);
  assert.equal((await json('POST', '/time-rules', { effective_from: 'demain' })).status, 422);
  const open = (await json('GET', '/time-anomalies?status=open')).body.data;
  assert.deepEqual(open.map((a) => a.id), [61, 62]);
  await json('POST', '/time-anomalies/61/resolve', { status: 'ignored', comment: 'Ignorée par le responsable' });
  assert.deepEqual((await json('GET', '/time-anomalies?status=open')).body.data.map((a) => a.id), [62]);
});

test('absence types are created and switched, seen by the leave routes; notification rules need a known event', async () => {
  await json('PATCH', '/absence-types/4', { active: false });
  assert.equal((await json('GET', '/absence-types/manage')).body.data.find((t) => t.id === 4).active, false);
  assert.equal((await json('POST', '/absence-types', { code: '', name: '' })).status, 422);
  const configuration = (await json('GET', '/notification-configuration')).body;
  assert.equal(configuration.rules[0].template.name, 'Nouveau document');
  assert.ok(configuration.supported_events.length > 0);
  assert.equal((await json('POST', '/notification-rules', { event_code: 'inconnu' })).status, 422);
  const rule = await json('POST', '/notification-rules', { event_code: 'leave.approved', notification_template_id: '1', audience: 'all' });
  assert.equal(rule.status, 201);
});
