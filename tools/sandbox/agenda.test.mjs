// The agenda routes of the sandbox: the board of each view on the current
// sample week, and a series cancelled or deleted as far as "portee" reaches.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = (path, init = {}, company = 'boulangerie-dupont') => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, 'Content-Type': 'application/json', ...init.headers },
}).then(async (answer) => ({ status: answer.status, body: await answer.json() }));
const monday = () => {
  const now = new Date();
  const today = new Date(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()));
  return new Date(today.getTime() - ((today.getUTCDay() + 6) % 7) * 86400000).toISOString().slice(0, 10);
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the week board holds the columns, the blocks and the bands of the sample week', async () => {
  const { body } = await call(`/agenda?vue=semaine&date=${monday()}`);
  assert.equal(body.data.days.length, 7);
  assert.deepEqual(body.data.columns.map((column) => column.id).slice(-1), ['r4']);
  assert.equal(body.data.columns.filter((column) => column.is_me).length, 1);
  assert.ok(body.data.entries.some((entry) => entry.masked && entry.title === 'Occupé'));
  assert.ok(body.data.entries.some((entry) => entry.lanes === 2));
  assert.ok(body.data.travels.some((travel) => travel.feasible === false));
  assert.equal(body.meta.can_manage, true);
  assert.deepEqual(body.meta.hours, { start: 7, end: 20 });
  const other = await call(`/agenda?vue=liste&date=${monday()}`, {}, 'menuiserie-martin');
  assert.equal(other.body.meta.can_manage, false);
  assert.equal(other.body.data.entries.length, 0);
  assert.ok(other.body.data.upcoming.length > 0);
  assert.equal((await call('/agenda?vue=jour&date=demain')).status, 422);
});

test('cancelling and deleting reach one event or its series', async () => {
  assert.equal((await call('/agenda/102/annulation?portee=following', { method: 'POST' })).status, 200);
  const statuses = async () => Object.fromEntries((await call(`/agenda?vue=liste&date=${monday()}`)).body.data.upcoming.map((event) => [event.id, event.status]));
  let now = await statuses();
  assert.deepEqual([now['101'], now['102'], now['103']], ['planned', 'cancelled', 'cancelled']);
  assert.equal((await call('/agenda/101?portee=all', { method: 'DELETE' })).status, 200);
  now = await statuses();
  assert.deepEqual([now['101'], now['102'], now['103']], [undefined, undefined, undefined]);
  assert.equal((await call('/agenda/104?portee=partout', { method: 'DELETE' })).status, 422);
  assert.equal((await call('/agenda/201/annulation?portee=this', { method: 'POST' }, 'menuiserie-martin')).status, 403);
  assert.equal((await call('/agenda/999')).status, 404);
});

test('an appointment is created, changed and moved, and one slot is refused', async () => {
  const marie = '0b6f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b';
  const jean = '7c8d9e0f-1a2b-4c3d-9e4f-5a6b7c8d9e0f';
  const body = {
    title: 'Contrôle du four', type_id: 2, date: monday(), start_time: '08:00', end_time: '09:30', worker_ids: [marie], resource_ids: [],
    client_name: '', client_phone: '', client_email: '', address: '', description: '', internal_note: '', is_private: false,
    notify_client: true, client_id: null, client_uuid: null,
  };
  const created = await call('/agenda', { method: 'POST', body: JSON.stringify(body) });
  assert.equal(created.status, 201);
  const id = created.body.data.id;
  const entries = async () => (await call(`/agenda?vue=jour&date=${monday()}`)).body.data.entries.filter((entry) => entry.id === id);
  assert.deepEqual((await entries()).map((entry) => [entry.column, entry.start_minutes]), [[marie, 480]]);
  assert.equal((await call('/agenda', { method: 'POST', body: JSON.stringify({ ...body, worker_ids: [] }) })).status, 422);

  assert.equal((await call(`/agenda/${id}`, { method: 'PUT', body: JSON.stringify({ ...body, title: 'Four', start_time: '10:00', end_time: '11:00' }) })).status, 200);
  assert.equal((await call(`/agenda/${id}`)).body.data.title, 'Four');

  const moved = await call(`/agenda/${id}/deplacement`, { method: 'POST', body: JSON.stringify({ date: monday(), time: '14:15', ouvrier: jean }) });
  assert.equal(moved.status, 200);
  assert.deepEqual((await entries()).map((entry) => [entry.column, entry.start_minutes, entry.duration_minutes]), [[jean, 855, 60]]);
  const refused = await call(`/agenda/${id}/deplacement`, { method: 'POST', body: JSON.stringify({ date: monday(), time: '12:00' }) });
  assert.equal(refused.status, 422);
  assert.ok(refused.body.message);
});

test('the agenda settings load, keep the preferences and let a manager change the types', async () => {
  const { body } = await call('/agenda/parametres');
  assert.deepEqual(Object.keys(body.data.visibilities), ['nobody', 'selected', 'all']);
  assert.equal(body.data.palette.length, 8);
  assert.equal(body.data.workers.filter((worker) => worker.is_me).length, 1);
  assert.ok(body.data.types.some((type) => type.active === false));
  const saved = await call('/agenda/parametres', { method: 'PUT', body: JSON.stringify({ visibility: 'selected', visible_workers: ['x'], columns: [] }) });
  assert.equal(saved.status, 200);
  assert.equal((await call('/agenda/parametres')).body.data.visibility, 'selected');
  const refused = await call('/agenda/parametres', { method: 'PUT', body: JSON.stringify({ visibility: 'personne', visible_workers: [], columns: [] }) });
  assert.equal(refused.status, 422);

  const type = { name: 'Pose', color: '#17695C', icon: 'solar', default_duration_minutes: 120, with_client: true, notify_client: true, active: true, work_type: '' };
  const created = await call('/agenda/types', { method: 'POST', body: JSON.stringify(type) });
  assert.equal(created.status, 201);
  const id = created.body.data.id;
  assert.equal((await call(`/agenda/types/${id}`, { method: 'PUT', body: JSON.stringify({ ...type, default_duration_minutes: 4 }) })).status, 422);
  assert.equal((await call(`/agenda/types/${id}`, { method: 'DELETE' })).status, 200);
  assert.equal((await call(`/agenda/types/${id}`, { method: 'DELETE' })).status, 404);
  const other = await call('/agenda/types', { method: 'POST', body: JSON.stringify(type) }, 'menuiserie-martin');
  assert.equal(other.status, 403);
  assert.equal((await call('/agenda/parametres', {}, 'menuiserie-martin')).body.data.can_manage, false);
});

test('the board offers the settings\' one list of types: a type made there is one the editor proposes', async () => {
  const offered = async () => (await call(`/agenda?vue=jour&date=${monday()}`)).body.meta.types;
  const before = await offered();
  const listed = (await call('/agenda/parametres')).body.data.types;
  assert.deepEqual(before.map((type) => type.id), listed.filter((type) => type.active).map((type) => type.id));
  const type = { name: 'Pose de four', color: '#C62828', icon: 'fire', default_duration_minutes: 120, with_client: true, notify_client: false, active: true, work_type: '' };
  const { body } = await call('/agenda/types', { method: 'POST', body: JSON.stringify(type) });
  const made = (await offered()).find((entry) => entry.id === body.data.id);
  assert.deepEqual([made.name, made.default_duration_minutes, made.notify_client, made.color], ['Pose de four', 120, false, '#C62828']);
  // Booked under it, the appointment shows it; switched off, it is offered no more but still named.
  const booked = await call('/agenda', { method: 'POST', body: JSON.stringify({
    title: 'Four neuf', type_id: body.data.id, date: monday(), start_time: '13:00', end_time: '15:00',
    worker_ids: ['0b6f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b'], resource_ids: [],
  }) });
  assert.equal(booked.status, 201);
  const appointment = booked.body.data.id;
  assert.equal((await call(`/agenda/types/${body.data.id}`, { method: 'PUT', body: JSON.stringify({ ...type, active: false }) })).status, 200);
  assert.equal((await offered()).some((entry) => entry.id === body.data.id), false);
  assert.equal((await call(`/agenda/${appointment}`)).body.data.type.name, 'Pose de four');
  assert.equal((await call(`/agenda/${appointment}?portee=this`, { method: 'DELETE' })).status, 200);
  assert.equal((await call(`/agenda/types/${body.data.id}`, { method: 'DELETE' })).status, 200);
});

test('the company settings take resources, hours and messages, and the calendar password is shown once', async () => {
  const resource = { name: ' Remorque ', category: 'vehicle', color: '#6A1B9A', description: '', active: true };
  const created = await call('/agenda/ressources', { method: 'POST', body: JSON.stringify(resource) });
  assert.equal(created.status, 201);
  const listed = (await call('/agenda/parametres')).body.data.resources.find((entry) => entry.id === created.body.data.id);
  assert.deepEqual([listed.name, listed.category_label, listed.description], ['Remorque', 'Véhicule', null]);
  assert.equal((await call(`/agenda/ressources/${listed.id}`, { method: 'DELETE' })).status, 200);

  const issued = await call('/agenda/caldav/jeton', { method: 'POST' });
  assert.ok(issued.body.data.password.length >= 20);
  const status = (await call('/agenda/parametres')).body.data.caldav;
  assert.deepEqual([status.active, status.last_used_at, 'password' in status], [true, null, false]);
  await call('/agenda/caldav/jeton', { method: 'DELETE' });
  assert.equal((await call('/agenda/parametres')).body.data.caldav.active, false);

  const week = Object.fromEntries([1, 2, 3, 4, 5, 6, 7].map((day) => [String(day), { start: day < 6 ? '9:00' : '', end: day < 6 ? '16:30' : '' }]));
  const worker = '3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7';
  assert.equal((await call('/agenda/horaires', { method: 'PUT', body: JSON.stringify({ keycloak_id: worker, days: week }) })).status, 200);
  const hours = (await call('/agenda/parametres')).body.data.hours;
  assert.equal(hours.workers.find((entry) => entry.keycloak_id === worker).own, true);
  assert.equal((await call('/agenda/horaires', { method: 'PUT', body: JSON.stringify({ days: { 1: { start: 'matin', end: '' } } }) })).status, 422);

  const messages = { events: { confirmation: { enabled: false, channel: 'sms', subject: ' S ', body: 'B' } }, reminder_hours: 18, quiet_start: '21:00', quiet_end: '07:00' };
  assert.equal((await call('/agenda/messages', { method: 'PUT', body: JSON.stringify(messages) })).status, 200);
  const saved = (await call('/agenda/parametres')).body.data.messages;
  assert.deepEqual([saved.events[0].enabled, saved.events[0].subject, saved.reminder_hours], [false, ' S ', 18]);
  assert.equal((await call('/agenda/messages', { method: 'PUT', body: '{}' }, 'menuiserie-martin')).status, 403);
});
