// The survey office routes of the sandbox: the workspace by capability, the
// office save, a photo uploaded as a multipart part and served back with its
// type, the execution sheet, the pricing lines and the totals.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const send = (path, init = {}, company = 'boulangerie-dupont') => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, ...init.headers },
});
const call = (path, init = {}, company) => send(path, { ...init, headers: { 'Content-Type': 'application/json', ...init.headers } }, company)
  .then(async (answer) => ({ status: answer.status, body: await answer.json() }));
const json = (method, path, body) => call(path, { method, body: JSON.stringify(body) });

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the workspace by capability, and the preparation only while editable', async () => {
  const terrace = await call('/surveys/302/workspace');
  assert.equal(terrace.body.capabilities.manage, true);
  assert.equal(terrace.body.data.title, 'Relevé terrasse');
  assert.equal(typeof terrace.body.totals.note, 'string');
  assert.ok(terrace.body.data.photos.every((photo) => !('file' in photo) && !('bytes' in photo)));
  assert.equal((await call('/surveys/302/preparation')).body.data.selected_product_brand_id, 14);
  assert.equal((await call('/surveys/303/workspace')).body.capabilities.manage, 1);
  assert.equal((await call('/surveys/301/preparation')).status, 422);
  assert.ok((await call('/surveys/401/workspace', {}, 'menuiserie-martin')).body.data.finalized_at);
});

test('the office save, a photo up and back, the sheet, then pricing after finalising', async () => {
  const saved = await json('PUT', '/surveys/302/office', { title: 'Terrasse bis', new_rooms: [{ custom_name: 'Cave', notes: '' }] });
  assert.equal(saved.status, 200);
  assert.ok(saved.body.data.rooms.some((room) => room.custom_name === 'Cave'));

  const bytes = readFileSync(new URL('./fixtures/survey-roof.webp', import.meta.url));
  const form = new FormData();
  form.append('photo', new Blob([bytes], { type: 'application/octet-stream' }), 'façade 1.webp');
  const uploaded = await send('/surveys/302/photos', { method: 'POST', body: form }).then((answer) => answer.json());
  assert.equal(uploaded.data.original_name, 'façade 1.webp');
  const back = await send(`/surveys/302/photos/${uploaded.data.id}`);
  assert.equal(back.headers.get('content-type'), 'image/webp');
  assert.deepEqual(Buffer.from(await back.arrayBuffer()), bytes);
  assert.equal((await send('/surveys/302/photos/21')).headers.get('content-type'), 'image/jpeg');

  const sheet = Buffer.from(await (await send('/surveys/302/execution.pdf')).arrayBuffer());
  assert.equal(sheet.subarray(0, 4).toString('latin1'), '%PDF');

  assert.equal((await json('POST', '/surveys/302/works/3211/materials', { designation: 'Boîte', quantity: 1, unit_price: 6.9 })).status, 422);
  assert.equal((await call('/surveys/302/finalize', { method: 'POST' })).status, 200);
  assert.equal((await json('POST', '/surveys/302/works/3211/materials', { designation: 'Boîte', quantity: 1, unit_price: 6.9,
    purchase_price: null, discount_percent: 0 })).status, 201);
  const found = await call('/surveys/302/pricing/materials?q=projecteur&supplier=7');
  assert.deepEqual(found.body.data.map((item) => item.id), [601]);
  assert.deepEqual((await call('/surveys/302/pricing/materials?q=c')).body.data.map((item) => item.id), [501, 502]);
  assert.equal((await json('POST', '/surveys/302/works/3211/labours', { trade_id: 2, hours: 1.5 })).status, 201);
  const priced = await call('/surveys/302/workspace');
  const work = priced.body.data.rooms[0].works[0];
  assert.ok(work.materials.some((line) => line.designation === 'Boîte' && line.unit_price_minor === 690));
  assert.equal(priced.body.totals.hours, 4.5);
  assert.equal(priced.body.totals.total_minor, priced.body.totals.sale_minor + priced.body.totals.labour_minor);
});
