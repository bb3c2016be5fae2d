// The daily services of the sandbox: three technicians over today and
// yesterday, a task read by intervention and index, its validation dropping
// it from the day, photo deletion, archiving, the sheets and the statistics.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = backends.INTERVENTIONS_API_BASE_URL.prefix;
let server;
let origin;
const call = (path, init = {}, token = 'Bearer sandbox-test') => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { ...(token ? { Authorization: token } : {}), 'X-Vortan-Company-Slug': 'menuiserie-martin', 'Content-Type': 'application/json', ...init.headers },
});
const day = (offset) => {
  const today = new Date();
  return new Date(Date.UTC(today.getFullYear(), today.getMonth(), today.getDate() - offset)).toISOString().slice(0, 10);
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('three technicians over two days, one intervention of three tasks and one without presentations', async () => {
  const { data } = await (await call('/daily-services/mobile')).json();
  assert.equal(data.workers.length, 3);
  assert.deepEqual([...new Set(data.workers.map((w) => w.date))].sort(), [day(1), day(0)]);
  const users = JSON.parse((await import('node:fs')).readFileSync(new URL('./users.json', import.meta.url), 'utf8'));
  assert.deepEqual(data.workers.map((w) => w.keycloak_id).sort(), users.map((u) => u.id).sort());
  const marie = data.workers.find((w) => w.name === 'Marie Dupont');
  assert.deepEqual(marie.interventions[0].presentations.map((p) => p.detail_id), [-12001, -12002, -12003]);
  assert.equal(marie.interventions[1].presentations, undefined);
  assert.equal(marie.interventions[1].duration_minutes, 130);
});

test('a task carries catalogs, a provisional client, photos, complements and a negative answer', async () => {
  const { data } = await (await call('/daily-services/interventions/12?task_index=0')).json();
  assert.equal(data.detail_id, -12001);
  assert.ok(data.catalogs.work_types.some((t) => t.est_sav) && data.catalogs.work_types.some((t) => /régie/i.test(t.libelle)));
  assert.ok(data.catalogs.work_types.some((t) => t.code.includes('forfait')));
  assert.ok(data.catalogs.job_types.some((t) => t.taux_horaire_conditionnel));
  assert.ok(data.assistant.answers.some((a) => a.negative));
  // Fetched without a token, as from any address (the sandbox itself speaks HTTPS).
  const picture = await fetch(`${origin}${new URL(data.photos[0].url).pathname}`);
  assert.equal(picture.status, 200);
  assert.equal(picture.headers.get('content-type'), 'image/png');
  const second = (await (await call('/daily-services/interventions/12?task_index=1')).json()).data;
  assert.ok(second.complements.text && second.complements.photos.length === 1);
  const provisional = (await (await call('/daily-services/interventions/14?task_index=0')).json()).data;
  assert.equal(provisional.client.needs_confirmation, true);
  assert.equal((await call('/daily-services/interventions/12?task_index=7')).status, 404);
});

test('validation keeps the body, answers a billing record and drops the task from the day', async () => {
  const body = { task_index: 2, work: { billable_minutes: 30, description_edited: 'Démontage' } };
  const answer = await (await call('/daily-services/interventions/12/validate', { method: 'POST', body: JSON.stringify(body) })).json();
  assert.equal(answer.success, true);
  const record = answer.data.billing_record.id;
  const { data } = await (await call('/daily-services/mobile')).json();
  const marie = data.workers.find((w) => w.name === 'Marie Dupont');
  assert.deepEqual(marie.interventions[0].presentations.map((p) => p.detail_id), [-12001, -12002]);
  const report = await call(`/daily-services/reports/${record}/pdf`);
  assert.equal(report.headers.get('content-type'), 'application/pdf');
  const folder = mkdtempSync(join(tmpdir(), 'daily-services-'));
  writeFileSync(join(folder, 'report.pdf'), Buffer.from(await report.arrayBuffer()));
  assert.match(execFileSync('pdftotext', [join(folder, 'report.pdf'), '-'], { encoding: 'utf8' }), /Rapport de prestation/);
});

test('photos are deleted, interventions archived, sheets served and statistics given per period', async () => {
  const deleted = await (await call('/daily-services/interventions/12/photos', { method: 'DELETE', body: JSON.stringify({ photo: '12/porte-avant.png' }) })).json();
  assert.deepEqual(deleted.data.deleted, ['12/porte-avant.png']);
  const task = (await (await call('/daily-services/interventions/12?task_index=0')).json()).data;
  assert.equal(task.photos.length, 1);
  const sheet = await call('/daily-services/interventions/13/pdf?task_index=0');
  assert.equal(sheet.status, 200);
  assert.equal(Buffer.from(await sheet.arrayBuffer()).subarray(0, 5).toString(), '%PDF-');
  const archived = await (await call('/daily-services/interventions/13/archive', { method: 'POST', body: JSON.stringify({ reason: 'Archivée depuis TIskreL' }) })).json();
  assert.equal(archived.success, true);
  const { data } = await (await call('/daily-services/mobile')).json();
  assert.equal(data.workers.find((w) => w.name === 'Jean Martin').interventions.length, 0);
  const stats = await (await call(`/interventions/statistics?from=${day(0)}&to=${day(0)}&granularity=day`)).json();
  assert.deepEqual(Object.keys(stats), ['kpis', 'series', 'tables', 'filters']);
  assert.equal(stats.kpis[0].value, 3);
});

test('a task brings its job sheet and supplementary information; a shared file goes with every path', async () => {
  const task = (await (await call('/daily-services/interventions/15?task_index=0')).json()).data;
  assert.equal(task.photos.find((photo) => photo.label === 'Crédence').path, '');
  assert.equal(task.supplementary.photos[0].path, '15/supplementary/plan-avant.png');
  assert.equal(task.assistant.job_sheet.answers.length, 2);
  assert.ok(task.supplementary.notes.length && task.supplementary.answers.length);
  const deleted = await (await call('/daily-services/interventions/15/photos', { method: 'DELETE', body: JSON.stringify({ photo: '15/plan-avant.png' }) })).json();
  assert.deepEqual(deleted.data.deleted, ['15/plan-avant.png', '15/supplementary/plan-avant.png']);
  const after = (await (await call('/daily-services/interventions/15?task_index=0')).json()).data;
  assert.equal(after.photos.length, 2);
  assert.equal(after.supplementary.photos.length, 0);
});

test('follow-ups are kept per company with their date; the people of the interventions backend include a duplicate', async () => {
  const main = backends.TISKREL_SERVER_API_URL.prefix;
  const send = (company, method, body) => fetch(`${origin}${main}/intervention-complements/15/follow-ups`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, 'Content-Type': 'application/json' },
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
  assert.equal((await send('menuiserie-martin', 'POST', { action: 'plus tard' })).status, 422);
  assert.equal((await send('menuiserie-martin', 'POST', { action: 'reminder', subject: 'complements', due_at: 'demain' })).status, 422);
  const stored = await send('menuiserie-martin', 'POST', { action: 'reminder', subject: 'complements', subject_label: '',
    assignee_keycloak_id: 'kc-1', assignee_name: 'Jean Martin', due_at: '2026-12-14T07:00:00.000Z', message: 'Voir', client_name: 'Dupont',
    created_by_name: 'Marie Dupont' });
  assert.equal(stored.status, 201);
  assert.equal((await send('menuiserie-martin', 'POST', { action: 'no_follow_up', created_by_name: 'Marie Dupont', subject: 'answer:reserve',
    subject_label: 'Réserves du client ?' })).status, 201);
  const { data } = await (await send('menuiserie-martin', 'GET')).json();
  assert.deepEqual(data.map((item) => [item.subject, item.action]), [['complements', 'reminder'], ['answer:reserve', 'no_follow_up']]);
  assert.equal(data[0].reminder_status, 'pending');
  assert.ok(!Number.isNaN(Date.parse(data[1].created_at)));
  assert.deepEqual((await (await send('boulangerie-dupont', 'GET')).json()).data, []);

  const users = (await (await call('/company/users')).json()).data;
  const ids = users.map((user) => user.keycloak_id.trim());
  assert.ok(ids.length > new Set(ids).size);
  assert.ok(users.some((user) => user.email && !user.prenom && !user.nom));
  assert.ok(users.some((user) => user.couleur) && users.some((user) => user.color));
});

test('the joinery has a reminder task for the complement photos of intervention 15', async () => {
  const main = backends.TISKREL_SERVER_API_URL.prefix;
  const tasks = (await (await fetch(`${origin}${main}/reminders`, {
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'menuiserie-martin' },
  })).json()).data;
  const complement = tasks.find((task) => task.context?.action === 'intervention_complement');
  assert.equal(complement.context.intervention_id, '15');
  const detail = (await (await call('/daily-services/interventions/15?task_index=0')).json()).data;
  assert.equal(detail.complements.photos.length, 1);
  const photo = await fetch(detail.complements.photos[0].url.replace(/^https?:\/\/[^/]+/, origin));
  assert.equal(photo.status, 200);
});
