// The prevention lists: search, filters and pages with their "meta", the
// reference lists and the reverse geocoding, for both companies.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = async (path, company = 'boulangerie-dupont') => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, Accept: 'application/json' },
  });
  return { status: answer.status, body: await answer.json() };
};
const ids = async (path, query, company) =>
  (await call(`${path}?${new URLSearchParams({ page: '1', ...query })}`, company)).body.data.map((record) => record.id);

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('analyses by validity, without LMRA and by search, newest first', async () => {
  assert.deepEqual(await ids('/safety/analyses', {}), [102, 101, 103]);
  assert.deepEqual(await ids('/safety/analyses', { validity: 'valid' }), [102, 101]);
  assert.deepEqual(await ids('/safety/analyses', { validity: 'expired' }), [103]);
  assert.deepEqual(await ids('/safety/analyses', { validity: 'without_lmra' }), [103]);
  assert.deepEqual(await ids('/safety/analyses', { q: 'louvain' }), [102]);
  assert.deepEqual(await ids('/safety/analyses', {}, 'menuiserie-martin'), [112, 111, 113]);
  const { body } = await call('/safety/analyses?page=1');
  assert.deepEqual(body.meta, { current_page: 1, last_page: 1, per_page: 20, total: 3 });
  // One to complete (no building type), the others complete.
  assert.deepEqual(body.data.map((a) => a.building_type === null), [true, false, false]);
  assert.equal((await call('/safety/analyses?page=1&validity=lost')).status, 422);
});

test('LMRA with field risks, incidents by decision', async () => {
  assert.deepEqual(await ids('/safety/lmra', { validity: 'with_risk' }), [201, 203]);
  assert.deepEqual(await ids('/safety/lmra', { validity: 'expired' }), [203]);
  assert.deepEqual(await ids('/safety/incidents', {}), [301, 302, 303]);
  assert.deepEqual(await ids('/safety/incidents', { decision: 'pending' }), [301]);
  assert.deepEqual(await ids('/safety/incidents', { decision: 'continue_with_restrictions' }), [302]);
  assert.deepEqual(await ids('/safety/incidents', { decision: 'stopped' }), [303]);
  assert.deepEqual(await ids('/safety/incidents', { decision: 'pending' }, 'menuiserie-martin'), [311]);
});

test('reference lists and the address of a position', async () => {
  const lists = (await call('/safety/lists')).body.data;
  for (const key of ['building_types', 'structural_risks', 'specific_constraints', 'lmra_points', 'incident_types', 'workers'])
    assert.ok(lists[key].length > 0, key);
  assert.equal(lists.incident_decisions.stopped, 'Travail arrêté');
  const near = await call('/safety/geocode?latitude=50.7170&longitude=4.6080');
  assert.deepEqual(near.body.data, { street: 'Rue de la Station', street_number: '12', postal_code: '1300', city: 'Wavre' });
  assert.equal((await call('/safety/geocode?latitude=10.0&longitude=10.0')).status, 404);
  assert.equal((await call('/safety/geocode?latitude=abc&longitude=4.0')).status, 422);
});
