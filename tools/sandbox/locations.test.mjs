// The locations routes of the sandbox: the tracks of today and yesterday,
// counted from the day the sandbox started, the technician filter, and the
// map's tiles without a sign-in token.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';
import { tracksOfDay } from './locations_routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'interventions').prefix;
let server;
let origin;
const get = async (path, headers = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' }) =>
  fetch(`${origin}${prefix}${path}`, { headers });
const pad = (n) => String(n).padStart(2, '0');
const dayText = (day) => `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('today has three tracks: one of a single point, one of an unlisted technician in #80FF0000', async () => {
  const today = dayText(new Date());
  const tracks = (await (await get(`/company/tracking?date=${today}`)).json()).data.tracks;
  assert.equal(tracks.length, 3);
  assert.ok(tracks.some((track) => track.positions.length === 1));
  const users = (await (await get('/company/users')).json()).data.map((user) => user.keycloak_id);
  const stranger = tracks.find((track) => !users.includes(track.keycloak_id));
  assert.equal(stranger.couleur, '#80FF0000');
  assert.equal(tracks[0].summary.started_at, `${today}T07:42:00`);

  const marie = tracks[0].keycloak_id;
  const hers = (await (await get(`/company/tracking?date=${today}&keycloak_id=${marie}`)).json()).data.tracks;
  assert.deepEqual(hers.map((track) => track.keycloak_id), [marie]);
});

test('yesterday is counted from the start day, and other days have no track', () => {
  const company = loadData(dataDir).byCompany['boulangerie-dupont'];
  const start = new Date(2026, 2, 1, 9, 0);
  assert.equal(tracksOfDay(company, '2026-02-28', start).length, 1);
  assert.equal(tracksOfDay(company, '2026-03-01', start).length, 3);
  assert.deepEqual(tracksOfDay(company, '2026-02-27', start), []);
});

test('tiles answer a PNG without a sign-in token', async () => {
  const answer = await get('/tiles/13/4206/2765.png', {});
  assert.equal(answer.status, 200);
  assert.equal(answer.headers.get('content-type'), 'image/png');
  const bytes = Buffer.from(await answer.arrayBuffer());
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
});
