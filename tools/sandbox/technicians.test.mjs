// The technicians' planning routes of the sandbox: this week's interventions
// by day, with the technician and status filters, and the technicians with
// their colours under either key.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';
import { planningOfWeek } from './technicians_routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'interventions').prefix;
let server;
let origin;
const get = async (path) => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
  });
  return answer.json();
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the sample interventions fall on the days of the current week', () => {
  const company = loadData(dataDir).byCompany['boulangerie-dupont'];
  // A Sunday evening: its week began six days earlier.
  const week = planningOfWeek(company, new Date(2026, 2, 8, 21, 0));
  assert.equal(week[0].date_debut, '2026-03-02T08:00:00');
  assert.ok(week.every((record) => record.date_debut >= '2026-03-02' && record.date_debut < '2026-03-09'));
  assert.ok(week.some((record) => !('date_fin' in record)));
});

test('a day reads its date and the filters', async () => {
  const week = planningOfWeek(loadData(dataDir).byCompany['boulangerie-dupont']);
  const monday = week[0].date_debut.slice(0, 10);
  const all = (await get(`/interventions?scope=company&include=all&date=${monday}`)).data;
  assert.deepEqual(all.map((record) => record.id), week.filter((record) => record.date_debut.startsWith(monday)).map((record) => record.id));
  const marie = all[0].keycloak_id;
  const hers = (await get(`/interventions?scope=company&include=all&date=${monday}&keycloak_id=${marie}&status=completee`)).data;
  assert.ok(hers.length > 0 && hers.every((record) => record.keycloak_id === marie && record.statut.code === 'completee'));
  assert.deepEqual((await get(`/interventions?scope=company&include=all&date=${monday}&status=archivee`)).data, []);
});

test('the technicians carry "couleur" or "color"', async () => {
  const users = (await get('/company/users')).data;
  assert.ok(users.some((user) => user.couleur) && users.some((user) => user.color));
});
