// The interventions history routes of the sandbox: the days of this week and
// the last, a merge, a split and an archive, and the task details.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'interventions').prefix;
let server;
let origin;
const call = async (method, path, body) => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'menuiserie-martin', 'Content-Type': 'application/json' },
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
  return { status: answer.status, body: await answer.json() };
};
const pad = (n) => String(n).padStart(2, '0');
const dayAgo = (n) => {
  const day = new Date();
  day.setDate(day.getDate() - n);
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
};
const day = async (n, filters = '') => (await call('GET', `/interventions?scope=company&include=all&date=${dayAgo(n)}${filters}`)).body.data;

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the days hold every status, a merged one, a day of 200 and the filters', async () => {
  const today = await day(0);
  const own = today.filter((record) => record.id >= 9100 && record.id < 9200);
  assert.deepEqual(own.map((record) => record.statut.code), ['en_cours', 'a_confirmer', 'a_completer', 'completee', 'archivee']);
  assert.ok(own.every((record) => record.date_debut.startsWith(`${dayAgo(0)}T`) && !('date' in record)));
  assert.equal(own[0].pdfPreviews.length, 2);
  const merged = (await day(2)).find((record) => record.statut.code === 'fusionnee');
  assert.deepEqual(merged.fusion.sources.map((source) => source.id), [9001, 9002]);
  assert.equal((await day(7)).find((record) => record.id === 9107).statut.code, 'scindee');
  assert.equal((await day(1)).length, 200);
  const archived = await day(0, '&status=archivee');
  assert.ok(archived.length > 0 && archived.every((record) => record.statut.code === 'archivee'));
  const jean = await day(0, '&keycloak_id=7c8d9e0f-1a2b-4c3d-9e4f-5a6b7c8d9e0f');
  assert.ok(jean.some((record) => record.id === 9104) && !jean.some((record) => record.id === 9101));
});

test('a detail has three tasks, travel segments and a validated record', async () => {
  const { status, body } = await call('GET', '/daily-services/interventions/9101?task_index=2');
  assert.equal(status, 200);
  assert.equal(body.data.task_index, 2);
  assert.equal(body.data.presentations.length, 3);
  assert.deepEqual(body.data.presentations.map((task) => task.original_minutes), [30, 30, 30]);
  assert.equal(body.data.schedule.duration_minutes, 90);
  assert.equal(body.data.travel.segments[0].from_intervention_id, null);
  assert.ok(body.data.billing_record.validated_at);
  assert.equal((await call('GET', '/daily-services/interventions/9101?task_index=3')).status, 404);
});

test('merge, split and archive change the days and refuse what does not hold', async () => {
  assert.equal((await call('POST', '/interventions/merge-batch', { ids: [9101] })).status, 422);
  assert.equal((await call('POST', '/interventions/merge-batch', { ids: [9101, 9104] })).status, 422);
  const merged = await call('POST', '/interventions/merge-batch', { ids: [9102, 9101] });
  assert.equal(merged.status, 200);
  const today = await day(0);
  assert.ok(!today.some((record) => record.id === 9101 || record.id === 9102));
  const one = today.find((record) => record.id === merged.body.data.id);
  assert.equal(one.statut.code, 'fusionnee');
  assert.deepEqual(one.fusion.sources.map((source) => source.id), [9101, 9102]);

  assert.equal((await call('POST', '/interventions/9103/split', { parts: [{ duree_minutes: 30 }, { duree_minutes: 20 }] })).status, 422);
  assert.equal((await call('POST', '/interventions/9103/split', { parts: [{ duree_minutes: 30 }, { duree_minutes: 30 }] })).status, 200);
  const after = await day(0);
  assert.equal(after.find((record) => record.id === 9103).statut.code, 'scindee');
  assert.equal(after.filter((record) => record.duree_minutes === 30 && record.statut.code === 'en_cours').length, 2);

  assert.equal((await call('POST', '/interventions/9104/archive', {})).status, 200);
  assert.equal((await day(0)).find((record) => record.id === 9104).statut.code, 'archivee');
  assert.equal((await call('POST', '/interventions/1/archive', {})).status, 404);
});
