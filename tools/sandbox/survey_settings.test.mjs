// The survey settings routes of the sandbox: the lists, a reference created
// in its family and edited without its key, a common one refused, and a
// template created then replaced.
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
const send = (method, path, body) => call(path, { method, body: JSON.stringify(body) });

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the lists: types with their trade, references by family, the inactive ones on demand', async () => {
  const types = (await call('/survey-types')).body.data;
  assert.deepEqual(types.map((type) => type.trade?.name?.fr ?? null), ['Électricité', 'Électricité', null]);
  assert.equal((await call('/survey-types', {}, 'menuiserie-martin')).body.data.length, 0);
  const rooms = (await call('/survey-references?family=room_type&include_inactive=1')).body.data;
  assert.deepEqual(rooms.map((room) => room.key), ['cuisine', 'fournil', 'cave']);
  assert.equal((await call('/survey-references?family=room_type')).body.data.length, 2);
  const equipment = (await call('/survey-references?family=equipment_type&include_inactive=1')).body.data;
  assert.deepEqual(equipment.find((item) => item.key === 'prise_32a').configuration, { testing_minutes: 10, fournisseur_ref: 'LEG-32A' });
  const templates = (await call('/survey-templates')).body.data;
  assert.deepEqual(templates.map((item) => [item.version ?? null, item.status ?? null, 'sections' in item]), [[3, 'published', false], [null, null, false]]);
});

test('a reference is created in its family, edited without its key; a common one is refused', async () => {
  const made = await send('POST', '/survey-references', { family: 'system', key: 'pac', name: { fr: 'Pompe à chaleur' } });
  assert.equal(made.status, 201);
  const edited = await send('PUT', `/survey-references/${made.body.data.id}`, { name: { fr: 'PAC' }, key: 'autre' });
  assert.equal(edited.body.data.key, 'pac');
  assert.equal(edited.body.data.name.fr, 'PAC');
  const off = await send('PUT', `/survey-references/${made.body.data.id}`, { active: false });
  assert.equal(off.body.data.active, false);
  assert.equal((await send('PUT', '/survey-references/ref-cuisine', { active: false })).status, 403);
  assert.equal((await send('POST', '/survey-references', { family: 'system', key: 'Pac !', name: { fr: 'x' } })).status, 422);
  const minutes = await send('PUT', '/survey-references/ref-prise', { name: { fr: 'Prise' }, configuration: { testing_minutes: 12.5 } });
  assert.equal(minutes.status, 422);
  const type = await send('PUT', '/survey-types/st-visite', { name: { fr: 'Visite' }, survey_trade_uuid: 'tr-chauf' });
  assert.equal(type.body.data.trade.name.fr, 'Chauffage');
});

test('a template is created, then replaced under its id, its type named from the types', async () => {
  const body = { survey_type_uuid: 'st-pv', key: 'pv', name: { fr: 'Toiture' }, default_language: 'fr', sections: [] };
  const made = await send('POST', '/survey-templates', body);
  assert.equal(made.status, 201);
  assert.equal(made.body.data.template.type.name.fr, 'Photovoltaïque');
  const replaced = await send('PUT', `/survey-templates/${made.body.data.id}`, { ...body, sections: [{ key: 'toit', questions: [] }] });
  assert.equal(replaced.body.data.sections.length, 1);
  assert.equal((await call(`/survey-templates/${made.body.data.id}`)).body.data.key, 'pv');
  assert.equal((await send('POST', '/survey-templates', { ...body, survey_type_uuid: 'nope' })).status, 422);
});
