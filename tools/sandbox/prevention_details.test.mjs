// The prevention records one by one, the incident's actions, the dashboard,
// the statistics and the reminders' reports.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = async (method, path, body, company = 'boulangerie-dupont', signedIn = true) => {
  const headers = { Accept: 'application/json', 'Content-Type': 'application/json' };
  if (signedIn) Object.assign(headers, { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company });
  const answer = await fetch(`${origin}${prefix}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const type = answer.headers.get('content-type') ?? '';
  return { status: answer.status, type, body: type.startsWith('application/json') ? await answer.json() : Buffer.from(await answer.arrayBuffer()) };
};

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('records by id carry their details, a pdf_url and their LMRA', async () => {
  const analysis = (await call('GET', '/safety/analyses/101')).body.data;
  assert.equal(analysis.reference, 'AN-2025-014');
  assert.deepEqual(analysis.lmras.map((lmra) => lmra.id), [201, 203]);
  assert.equal(analysis.field_risks.length, 1);
  assert.match(analysis.pdf_url, /\/safety\/pdf\/analyses\/101\.pdf$/);
  const lmra = (await call('GET', '/safety/lmra/201')).body.data;
  assert.deepEqual(lmra.analysis, { id: 101, reference: 'AN-2025-014' });
  assert.equal(lmra.points.length, 3);
  for (const [kind, id] of [['analyses', 103], ['lmra', 202], ['incidents', 303]])
    assert.ok((await call('GET', `/safety/${kind}/${id}`)).body.data.pdf_url, `${kind} ${id}`);
  assert.equal((await call('GET', '/safety/incidents/301', undefined, 'menuiserie-martin')).status, 404);
  const pdf = await fetch(lmra.pdf_url.replace(/^https:\/\/[^/]+/, origin));
  assert.equal(pdf.status, 200);
  assert.equal(pdf.headers.get('content-type'), 'application/pdf');
});

test('an incident confirmed, decided, given photos and one taken away', async () => {
  assert.equal((await call('POST', '/safety/incidents/303/confirm', { report_confirmed: true, confirmation_latitude: 'x' })).status, 422);
  const confirmed = await call('POST', '/safety/incidents/303/confirm', { report_confirmed: true, confirmation_latitude: 50.7, confirmation_longitude: 4.6 });
  assert.equal(confirmed.body.data.report_confirmed, true);
  assert.equal((await call('POST', '/safety/incidents/303/decide', { responsible_decision: 'nope' })).status, 422);
  const decided = (await call('POST', '/safety/incidents/301/decide', { responsible_decision: 'stopped', decision: ' Four à réparer ' })).body.data;
  assert.equal(decided.decision_label, 'Travail arrêté');
  assert.equal(decided.decision, ' Four à réparer ');
  assert.equal((await call('GET', '/safety/incidents/301')).body.data.responsible_decision, 'stopped');

  const sample = (await call('GET', '/safety/incidents/302')).body.data.photos;
  assert.deepEqual(sample.map((photo) => photo.id), ['p1', 'p2']);
  const picture = await fetch(sample[0].url.replace(/^https:\/\/[^/]+/, origin));
  assert.equal(picture.headers.get('content-type'), 'image/png');
  const bytes = Buffer.from('fake-jpeg');
  const added = (await call('POST', '/safety/incidents/301/photos', { photos_base64: [
    { data: bytes.toString('base64'), filename: 'a.jpg', mime_type: 'image/jpeg' }, { data: bytes.toString('base64'), filename: 'b.jpg' }] })).body.data;
  assert.equal(added.photos.length, 2);
  // Fetched without sign-in nor company, as the program does.
  const path = new URL(added.photos[1].url).pathname.slice(prefix.length);
  const fetched = await call('GET', path, undefined, undefined, false);
  assert.deepEqual(fetched.body, bytes);
  const left = (await call('DELETE', `/safety/incidents/301/photos/${added.photos[0].id}`)).body.data;
  assert.deepEqual(left.photos.map((photo) => photo.id), [added.photos[1].id]);
  assert.equal((await call('POST', '/safety/incidents/301/photos', { photos_base64: [] })).status, 422);
});

test('a deleted record is gone, the dashboard, statistics and reminder reports', async () => {
  assert.equal((await call('DELETE', '/safety/lmra/202')).status, 200);
  assert.equal((await call('GET', '/safety/lmra/202')).status, 404);
  assert.equal((await call('DELETE', '/safety/lmra/202')).status, 404);
  const dashboard = (await call('GET', '/safety/dashboard')).body.data;
  assert.equal(dashboard.cards.length, 5);
  assert.ok(dashboard.reminder.image_url.startsWith('data:image/png;base64,'));
  assert.equal((await call('GET', '/safety/dashboard', undefined, 'menuiserie-martin')).body.data.contact.contact_text, '');
  const statistics = (await call('GET', '/safety/statistics')).body.data;
  assert.equal(statistics.monthly.length, 6);
  assert.equal((await call('POST', '/safety/reminders/rappel-epi/action', { action: 'review', duration_seconds: 12 })).status, 200);
  assert.equal((await call('POST', '/safety/reminders/rappel-epi/action', { action: 'read', duration_seconds: 12 })).status, 422);
  assert.equal((await call('POST', '/safety/reminders/rappel-epi/action', { action: 'skip', duration_seconds: 1.5 })).status, 422);
});
