// The methodology reminders and the document library: the teams' view, the
// reminders' writes and order, categories, documents sent as forms and the
// imports, each change read back through the settings answer.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = async (method, path, body, company = 'boulangerie-dupont') => {
  const headers = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, Accept: 'application/json' };
  let payload;
  if (body instanceof FormData) payload = body;
  else if (body !== undefined) {
    headers['Content-Type'] = 'application/json; charset=utf-8';
    payload = JSON.stringify(body);
  }
  const answer = await fetch(`${origin}${prefix}${path}`, { method, headers, body: payload });
  const text = await answer.text();
  return { status: answer.status, body: text ? JSON.parse(text) : null };
};
const settings = async (company) => (await call('GET', '/safety/settings', undefined, company)).body.data;
const pdf = (text) => new Blob([`%PDF-1.4 ${text}`], { type: 'application/pdf' });

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the sample data holds what the screens show', async () => {
  const data = await settings();
  assert.deepEqual(Object.keys(data.reminder_icons).slice(0, 3), ['book', 'helmet', 'warning']);
  assert.ok(data.reminders.some((r) => r.color === '#62c76b'));
  assert.ok(data.reminders.some((r) => /^data:image\/png;base64,/.test(r.image_url ?? '')));
  assert.ok(data.reminders.some((r) => r.image_url === 'intranet://photos/echelle.png'));
  assert.ok(data.resource_categories.some((c) => c.active === false));
  const library = (await call('GET', '/safety/resources')).body.data;
  // Hidden documents and inactive reminders stay out of the teams' view.
  assert.deepEqual(library.resources.map((d) => d.category),
    ['Travail en hauteur', 'Machines et fours', null, 'Travail en hauteur', 'Hygiène']);
  assert.deepEqual(library.resources[0].files.map((f) => f.locale), ['fr', 'nl']);
  assert.ok(!library.reminders.some((r) => r.title.startsWith('L’échelle')));
  assert.equal(library.reminders[0].title, 'Four chaud : gants obligatoires');
});

test('reminders: create, change, picture, order and delete', async () => {
  const created = await call('POST', '/safety/reminders', { icon: 'book', color: '#62C76B', title: ' Casque ', summary: '', body: '', active: true });
  assert.equal(created.status, 201);
  const id = created.body.data.id;
  assert.equal((await call('POST', '/safety/reminders', { title: '  ' })).status, 422);
  assert.equal((await call('POST', `/safety/reminders/${id}`, { title: 'x', image: 'data:image/png;base64,AAAA', remove_image: true })).status, 422);
  assert.equal((await call('POST', `/safety/reminders/${id}`, { title: 'Casque', image: 'data:image/png;base64,iVBORw0K' })).status, 200);
  let mine = (await settings()).reminders.find((r) => r.id === id);
  assert.equal(mine.title_fr, 'Casque');
  assert.equal(mine.image_url, 'data:image/png;base64,iVBORw0K');
  await call('POST', `/safety/reminders/${id}`, { title: 'Casque', title_nl: ' Helm ', remove_image: true, active: false });
  mine = (await settings()).reminders.find((r) => r.id === id);
  assert.equal(mine.image_url, null);
  assert.equal(mine.active, false);
  assert.equal(mine.translations.nl.title, 'Helm');

  const ids = (await settings()).reminders.map((r) => r.id);
  const reversed = [...ids].reverse();
  assert.equal((await call('POST', '/safety/reminders/order', { ids: reversed })).status, 200);
  assert.deepEqual((await settings()).reminders.map((r) => r.id), reversed);
  assert.equal((await call('POST', '/safety/reminders/order', { ids: reversed.slice(1) })).status, 422);
  assert.equal((await call('DELETE', `/safety/reminders/${id}`)).status, 204);
  assert.equal((await call('DELETE', `/safety/reminders/${id}`)).status, 404);
  // The other company is untouched.
  assert.equal((await settings('menuiserie-martin')).reminders.length, 1);
});

test('categories, documents as forms and imports', async () => {
  assert.equal((await call('POST', '/safety/resource-categories', { label: '   ' })).status, 422);
  const category = (await call('POST', '/safety/resource-categories', { label: 'Électricité' })).body.data;
  assert.equal((await call('PUT', `/safety/resource-categories/${category.id}`, { label: 'Électricité BT' })).status, 200);

  const form = new FormData();
  form.append('name', 'Consignation');
  form.append('description', '');
  form.append('category_id', category.id);
  assert.equal((await call('POST', '/safety/resource-items', form)).status, 422, 'a new document needs a PDF');
  form.append('files[fr]', pdf('fr'), 'consignation.pdf');
  form.append('files[nl]', pdf('nl'), 'vergrendeling.pdf');
  const document = (await call('POST', '/safety/resource-items', form)).body.data;
  assert.equal(document.category, 'Électricité BT');
  assert.deepEqual(document.files.map((f) => f.name), ['consignation.pdf', 'vergrendeling.pdf']);

  const change = new FormData();
  change.append('name', 'Consignation électrique');
  change.append('description', 'Avant toute intervention.');
  change.append('active', '0');
  change.append('remove_files[0]', 'nl');
  const changed = (await call('POST', `/safety/resource-items/${document.id}`, change)).body.data;
  assert.deepEqual(changed.files.map((f) => f.locale), ['fr']);
  assert.equal(changed.category_id, null);
  assert.equal(changed.active, false);

  const notPdf = new FormData();
  notPdf.append('name', 'x');
  notPdf.append('files[fr]', new Blob(['hello']), 'x.pdf');
  assert.equal((await call('POST', '/safety/resource-items', notPdf)).status, 422);

  assert.equal((await call('POST', '/safety/resource-items/lib-1/import')).status, 201);
  assert.equal((await call('POST', '/safety/resource-items/lib-1/import')).status, 422);
  assert.ok((await settings()).resources.some((d) => d.imported_from === 'lib-1'));
  assert.equal((await call('DELETE', `/safety/resource-categories/${category.id}`)).status, 204);
  assert.equal((await call('DELETE', `/safety/resource-items/${document.id}`)).status, 204);
  assert.ok(!(await settings()).resources.some((d) => d.id === document.id));
});
