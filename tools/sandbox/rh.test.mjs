// The HR routes of the sandbox: a dozen workers, a dashboard with every
// presence state, the company's users, one worker's photo, and workers
// created and changed for the run.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'rh').prefix;
let server;
let origin;
const call = async (method, path, body) => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: {
      Authorization: 'Bearer sandbox-test',
      'X-Vortan-Company-Slug': 'boulangerie-dupont',
      ...(body ? { 'Content-Type': 'application/json' } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: answer.status, type: answer.headers.get('content-type'), bytes: Buffer.from(await answer.arrayBuffer()) };
};
const json = async (method, path, body) => {
  const answer = await call(method, path, body);
  return { status: answer.status, body: JSON.parse(answer.bytes.toString('utf8')) };
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the workers carry a manager, an emergency contact and a clocking configuration', async () => {
  const workers = (await json('GET', '/workers')).body.data;
  assert.equal(workers.length, 12);
  assert.ok(workers.some((worker) => worker.manager_worker_id === null) && workers.some((worker) => typeof worker.manager_worker_id === 'string'));
  assert.ok(workers.every((worker) => worker.emergency_contact?.name && Object.keys(worker.clocking_configuration).length === 6));
  assert.ok(workers.some((worker) => !('email' in worker)) && workers.some((worker) => !('active' in worker)));
  assert.deepEqual((await json('GET', '/workers?sync=1')).body.data, workers);
});

test('the dashboard shows every presence state', async () => {
  const { data } = (await json('GET', '/dashboard')).body;
  assert.match(data.date, /^\d{4}-\d{2}-\d{2}$/);
  for (const status of ['working', 'on_break', 'incomplete', 'absent']) assert.ok(data.presence.some((line) => line.status === status), status);
  assert.equal(data.presence.length, 12);
});

test('some company users already have a worker profile', async () => {
  const users = (await json('GET', '/company/users')).body.data;
  assert.ok(users.some((user) => user.has_worker_profile) && users.some((user) => !user.has_worker_profile));
});

test('one worker has a photo, the others none', async () => {
  const photo = await call('GET', '/workers/2/photo');
  assert.equal(photo.status, 200);
  assert.equal(photo.type, 'image/png');
  assert.deepEqual([...photo.bytes.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  assert.equal((await call('GET', '/workers/3/photo')).status, 404);
});

test('a created worker takes its user\'s name, and a change keeps the names', async () => {
  assert.equal((await json('POST', '/workers', { active: true })).status, 422);
  const created = await json('POST', '/workers', { keycloak_id: 'kc-julie-renard', job_title: 'Vendeuse' });
  assert.equal(created.status, 201);
  assert.equal(created.body.data.first_name, 'Julie');
  const changed = await json('PATCH', `/workers/${created.body.data.id}`, { job_title: 'Caissière', first_name: 'X' });
  assert.equal(changed.body.data.job_title, 'Caissière');
  assert.equal(changed.body.data.first_name, 'Julie');
  assert.equal((await json('PATCH', '/workers/999', {})).status, 404);
});

test('the statistics give the period asked', async () => {
  const { body } = await json('GET', '/statistics?from=2026-11-01&to=2026-11-30&granularity=week');
  assert.equal(body.from, '2026-11-01');
  assert.ok(body.totals.worked_hours > 0 && body.workers.length > 0);
});

test('a contract sent with its document is kept, and the document comes back as a PDF', async () => {
  const before = (await json('GET', '/workers/1/contracts')).body.data;
  assert.ok(before.some((contract) => contract.amendments.length === 2 && contract.document_available));
  assert.ok(before.some((contract) => contract.archived_at) && before.some((contract) => contract.status === 'cancelled'));
  assert.ok(before.some((contract) => contract.workload_type === 'part_time' && contract.weekly_hours === 19));
  const form = new FormData();
  for (const [key, value] of [['type', 'CDI'], ['starts_on', '2027-01-04'], ['workload_type', 'full_time'], ['weekly_hours', '38.0'], ['function', ''], ['status', 'active']])
    form.append(key, value);
  form.append('document', new Blob([Buffer.from('%PDF-1.4\n')]), 'contrat é.pdf');
  const sent = await fetch(`${origin}${prefix}/workers/1/contracts`, {
    method: 'POST',
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
    body: form,
  });
  assert.equal(sent.status, 201);
  const created = (await sent.json()).data;
  assert.equal(created.weekly_hours, 38);
  assert.equal(created.document_name, 'contrat é.pdf');
  assert.equal((await json('POST', '/workers/1/contracts', { type: 'CDI', starts_on: '' })).status, 422);
  const document = await call('GET', `/workers/1/contracts/${created.id}/document`);
  assert.equal(document.type, 'application/pdf');
  assert.equal(document.bytes.subarray(0, 5).toString(), '%PDF-');
  assert.equal((await call('GET', '/workers/1/contracts/1012/document')).status, 200);
  assert.equal((await json('POST', `/workers/1/contracts/${created.id}/cancel`)).body.data.status, 'cancelled');
  assert.equal((await json('POST', `/workers/1/contracts/${created.id}/cancel`)).status, 422);
  const after = (await json('GET', '/workers/1/contracts')).body.data;
  assert.equal(after.length, before.length + 1);
});

test('devices are revoked, notifications need both texts, and the audit follows one worker', async () => {
  const devices = (await json('GET', '/worker-devices')).body.data;
  assert.ok(devices.some((device) => device.active === false) && devices.some((device) => !('last_seen_at' in device)));
  assert.equal((await json('POST', `/worker-devices/${devices[0].id}/revoke`)).body.data.active, false);
  assert.equal((await json('POST', '/notifications', { worker_id: null, type: 'announcement', title: ' ', body: 'x' })).status, 422);
  assert.equal((await json('POST', '/notifications', { worker_id: '1', type: 'announcement', title: 'Info', body: 'x' })).status, 201);
  const own = (await json('GET', '/audit?worker_id=1')).body.data;
  const all = (await json('GET', '/audit')).body.data;
  assert.ok(own.length > 0 && own.length < all.length && own.every((entry) => String(entry.worker_id) === '1'));
});

test('a session sent with its document gives the same bytes back, and an assignment joins the worker\'s path', async () => {
  const [catalogue, sessions, reminders] = await Promise.all(['/trainings', '/training-sessions', '/training-reminders'].map(async (path) => (await json('GET', path)).body.data));
  assert.ok(catalogue.some((entry) => entry.internal) && catalogue.some((entry) => !entry.internal && !('validity_months' in entry)));
  assert.ok(sessions.some((session) => session.document_available && session.participants.length === 2));
  assert.deepEqual(reminders.map((entry) => entry.days_remaining), [-2.4, 0, 10]);
  const bytes = Buffer.from([0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x0d, 0x0a]);
  const form = new FormData();
  for (const [key, value] of [['starts_at', '2027-09-01T08:00:00+02:00'], ['capacity', '6'], ['status', 'planned']]) form.append(key, value);
  form.append('document', new Blob([bytes]), 'plan.pdf');
  const sent = await fetch(`${origin}${prefix}/trainings/301/sessions`, {
    method: 'POST',
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
    body: form,
  });
  assert.equal(sent.status, 201);
  const session = (await sent.json()).data;
  assert.equal(session.capacity, 6);
  assert.deepEqual((await call('GET', `/training-sessions/${session.id}/document`)).bytes, bytes);
  const created = (await json('POST', '/trainings', { name: 'Caisse', category: 'Formation', provider: null, internal: true })).body;
  assert.equal((await json('POST', '/workers/3/trainings', { training_id: String(created.id), status: 'planned', reminder_days_before: 60 })).status, 201);
  const path = (await json('GET', '/workers/3/qualifications')).body.trainings;
  assert.equal(path.at(-1).name, 'Caisse');
  const documents = (await json('GET', '/workers/1/documents')).body.data;
  assert.ok(documents.some((entry) => entry.status === 'withdrawn') && documents.some((entry) => entry.acknowledged_at && entry.first_viewed_at));
});
