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
