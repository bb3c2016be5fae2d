// The prevention settings: the whole record with the right by user, partial
// PUT, reference entries and incident types with their order, the test e-mail.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = async (method, path, body, company = 'boulangerie-dupont') => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, Accept: 'application/json',
      'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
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

test('the record holds what the screens need, with the right of the principal user', async () => {
  const { body } = await call('GET', '/safety/settings');
  assert.equal(body.meta.can_manage, true);
  const groups = body.data.references;
  assert.ok(groups.some((g) => g.items.length > 5));
  assert.ok(groups.some((g) => g.items.some((i) => i.active === false)));
  assert.ok(groups.some((g) => g.items.some((i) => i.label_nl)));
  assert.ok(groups.some((g) => !['contacts', 'methodology', 'lmra_points', 'building_types', 'structural_risks',
    'specific_constraints', 'default_hazards'].includes(g.key)));
  assert.deepEqual(body.data.incident_types.map((t) => t.incidents_count), [0, 1, 3, 2.7]);
  assert.equal(typeof body.data.mail_alert_footer, 'string');
  const joinery = await call('GET', '/safety/settings', undefined, 'menuiserie-martin');
  assert.equal(joinery.body.meta.can_manage, false);
  assert.equal((await call('PUT', '/safety/settings', { gps_tolerance_m: 10 }, 'menuiserie-martin')).status, 403);
});

test('a PUT changes only the keys sent and checks them', async () => {
  assert.equal((await call('PUT', '/safety/settings', { gps_tolerance_m: 12.5 })).status, 422);
  assert.equal((await call('PUT', '/safety/settings', { incident_email: 'pas-une-adresse' })).status, 422);
  const { body } = await call('PUT', '/safety/settings', { gps_tolerance_m: 300 });
  assert.equal(body.data.gps_tolerance_m, 300);
  assert.equal(body.data.analysis_validity_days, 90);
  assert.equal((await call('POST', '/safety/settings/test-email', { email: 'x@dupont.example' })).status, 200);
  assert.equal((await call('POST', '/safety/settings/test-email', { email: '' })).status, 422);
});

test('reference entries are added, edited, reordered and deleted', async () => {
  const added = await call('POST', '/safety/references', { kind: 'lmra_points', label: ' Harnais vérifié ', active: true });
  assert.equal(added.status, 201);
  assert.equal(added.body.data.label, 'Harnais vérifié');
  assert.equal((await call('POST', '/safety/references', { kind: 'nope', label: 'x' })).status, 422);
  assert.equal((await call('POST', '/safety/references', { kind: 'lmra_points', label: '  ' })).status, 422);
  const id = added.body.data.id;
  assert.equal((await call('PUT', `/safety/references/${id}`, { label_en: 'Harness checked', active: false })).status, 200);
  const group = (await call('GET', '/safety/settings')).body.data.references.find((g) => g.key === 'lmra_points');
  const ids = group.items.map((i) => i.id);
  assert.equal(group.items.at(-1).active, false);
  assert.equal((await call('POST', '/safety/references/order', { kind: 'lmra_points', ids: ids.slice(1) })).status, 422);
  const reversed = [...ids].reverse();
  assert.equal((await call('POST', '/safety/references/order', { kind: 'lmra_points', ids: reversed })).status, 200);
  assert.equal((await call('DELETE', `/safety/references/${id}`)).status, 200);
  const after = (await call('GET', '/safety/settings')).body.data.references.find((g) => g.key === 'lmra_points');
  assert.deepEqual(after.items.map((i) => i.id), reversed.filter((x) => x !== id));
});

test('incident types: a used one cannot be deleted, the order takes every id', async () => {
  const added = await call('POST', '/safety/incident-types', { name: 'Projection', label_nl: '', label_en: '', label_es: '', active: true });
  assert.equal(added.status, 201);
  assert.equal(added.body.data.incidents_count, 0);
  assert.equal((await call('DELETE', '/safety/incident-types/it-3')).status, 409);
  const types = (await call('GET', '/safety/settings')).body.data.incident_types.map((t) => t.id);
  assert.equal((await call('POST', '/safety/incident-types/order', { ids: [...types].reverse() })).status, 200);
  assert.equal((await call('DELETE', `/safety/incident-types/${added.body.data.id}`)).status, 200);
  const after = (await call('GET', '/safety/settings')).body.data.incident_types.map((t) => t.id);
  assert.deepEqual(after, [...types].reverse().filter((id) => id !== added.body.data.id));
});
