// The guided flows' routes: analyses created and completed, the analyses
// near a position, LMRA and field risks, incidents with photos decoded,
// served without a token and joining the list; a body of ten 2 MB photos.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const headers = (company) => ({
  Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, Accept: 'application/json',
  'Content-Type': 'application/json; charset=utf-8',
});
const call = async (method, path, body, company = 'boulangerie-dupont') => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method, headers: headers(company), body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: answer.status, body: await answer.json() };
};
const place = { client_name: 'Chantier Gare', street: 'Rue de la Gare', street_number: '2', postal_code: '1300', city: 'Wavre' };

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  // A pooled connection outlives the build of a large body: a POST is not sent again.
  server.keepAliveTimeout = 60000;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());


test('analyses near a position, nearest first, with their distance and a valid LMRA', async () => {
  const { body } = await call('GET', '/safety/analyses/nearby?latitude=50.7170&longitude=4.6080');
  assert.deepEqual(body.data.map((a) => [a.id, a.distance, a.valid, a.valid_lmra?.id ?? null]), [[101, 48, true, 201]]);
  assert.equal((await call('GET', '/safety/analyses/nearby?latitude=10.0&longitude=10.0')).body.data.length, 0);
  assert.equal((await call('GET', '/safety/analyses/nearby?latitude=x&longitude=1.0')).status, 422);
});

test('an analysis created then completed, labels from the lists', async () => {
  const created = await call('POST', '/safety/analyses', {
    ...place, latitude: 50.71, longitude: 4.6, building_type_id: '2', structural_risk_ids: ['3', '1'],
    custom_structural_risk: '', specific_constraint_ids: [], custom_constraint: 'Grue',
  }, 'menuiserie-martin');
  assert.equal(created.status, 201);
  assert.equal(created.body.data.building_type, 'Immeuble à appartements');
  assert.deepEqual(created.body.data.structural_risks, ['Poussières', 'Travail en hauteur']);
  const id = created.body.data.id;
  const put = await call('PUT', `/safety/analyses/${id}`, { ...place, building_type_id: '1', structural_risk_ids: [], specific_constraint_ids: ['2'] }, 'menuiserie-martin');
  assert.equal(put.body.data.building_type, 'Maison unifamiliale');
  assert.deepEqual(put.body.data.specific_constraints, ['Accès étroit']);
  // The position kept when none is sent.
  assert.equal(put.body.data.latitude, 50.71);
  const listed = await call('GET', '/safety/analyses?page=1', undefined, 'menuiserie-martin');
  assert.ok(listed.body.data.some((a) => a.id === id));
  assert.equal((await call('POST', '/safety/analyses', { ...place, city: ' ' })).status, 422);
});

test('an LMRA without an analysis makes one; risks take their decision label', async () => {
  const lmra = await call('POST', '/safety/lmra', { ...place, point_ids: ['1'], worker_ids: [] });
  assert.equal(lmra.status, 201);
  const analyses = (await call('GET', '/safety/analyses?page=1')).body.data;
  assert.ok(analyses.some((a) => a.id === lmra.body.data.analysis_id && a.client_name === 'Chantier Gare'));
  const risk = await call('POST', '/safety/lmra/risks', { ...place, analysis_id: '101', description: ' Sol mouillé ', action: '', manager_notified: true, decision: 'stop' });
  assert.equal(risk.body.data.decision_label, 'Arrêter');
  assert.equal(risk.body.data.description, 'Sol mouillé');
  assert.equal((await call('POST', '/safety/lmra/risks', { ...place, description: 'x', manager_notified: false, decision: 'stop' })).status, 422);
});

test('an LMRA on an analysis reads back as the samples do; its risks join the analysis', async () => {
  const risk = (await call('POST', '/safety/lmra/risks', { ...place, analysis_id: '102', description: 'Câble au sol', action: '', manager_notified: true, decision: 'continue' })).body.data;
  assert.match(risk.reference, /^RT-\d{4}-\d+$/);
  const analysis = (await call('GET', '/safety/analyses/102')).body.data;
  assert.deepEqual(analysis.field_risks.map((r) => [r.id, r.decision_label, r.description]), [[risk.id, 'Continuer', 'Câble au sol']]);
  assert.ok(!(await call('GET', '/safety/analyses/101')).body.data.field_risks.some((r) => r.id === risk.id));
  // The LMRA that follows takes the risk of its visit, once.
  const lmra = await call('POST', '/safety/lmra', { ...place, analysis_id: '102', point_ids: ['2', '1', '9'], worker_ids: ['kc-sophie'] });
  assert.equal(lmra.status, 201);
  assert.equal(lmra.body.data.field_risks_count, 1);
  const shown = (await call('GET', `/safety/lmra/${lmra.body.data.id}`)).body.data;
  assert.deepEqual(shown.points, [{ id: 2, label: 'Zone de travail dégagée' }, { id: 1, label: 'Équipements de protection portés' }]);
  assert.deepEqual(shown.workers, [{ name: 'Sophie Lambert' }]);
  assert.deepEqual(shown.field_risks.map((r) => r.id), [risk.id]);
  // Both are signed by the company's principal user, as the samples are.
  assert.deepEqual([shown.created_by, risk.reported_by], ['Marie Dupont', 'Marie Dupont']);
  const next = await call('POST', '/safety/lmra', { ...place, analysis_id: '102', point_ids: [], worker_ids: [] });
  assert.equal(next.body.data.field_risks_count, 0);
});

test('an incident with photos: decoded, served without a token, listed first', async () => {
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
  const created = await call('POST', '/safety/incidents', {
    ...place, type_ids: ['2'], description: '', report_confirmed: false,
    photos_base64: [{ data: png.toString('base64'), filename: 'sol.png', mime_type: 'image/png' }],
  });
  assert.equal(created.status, 201);
  assert.equal(created.body.data.type_labels, 'Chute de plain-pied');
  assert.equal(created.body.data.status_label, 'Décision en attente');
  // Without any header; the sandbox names itself https, this test server is plain http.
  const photo = await fetch(`${origin}${new URL(created.body.data.photos[0].url).pathname}`);
  assert.equal(photo.status, 200);
  assert.equal(photo.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await photo.arrayBuffer()), png);
  const listed = await call('GET', '/safety/incidents?page=1');
  assert.equal(listed.body.data[0].id, created.body.data.id);
  const bad = await call('POST', '/safety/incidents', { ...place, type_ids: ['2'], photos_base64: [{ data: 'pas du base64!', filename: 'x' }] });
  assert.equal(bad.status, 422);
  assert.equal((await call('POST', '/safety/incidents', { ...place, type_ids: [] })).status, 422);
});

test('ten photos of 2 MB fit in one body; eleven are refused', async () => {
  const photo = { data: Buffer.alloc(2 * 1024 * 1024, 7).toString('base64'), filename: 'grand.jpg', mime_type: 'image/jpeg' };
  const ten = await call('POST', '/safety/incidents', { ...place, type_ids: ['1'], photos_base64: Array(10).fill(photo) });
  assert.equal(ten.status, 201);
  assert.equal(ten.body.data.photos.length, 10);
  const eleven = await call('POST', '/safety/incidents', { ...place, type_ids: ['1'], photos_base64: Array(11).fill(photo) });
  assert.equal(eleven.status, 422);
});
