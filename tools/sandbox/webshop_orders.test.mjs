// One web order, its delivery note under the shop's header, the after-sales
// cases with their return views and photos, and the e-mails of an order.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefixOf = (name) => Object.values(backends).find((b) => b.name === name).prefix;
let server;
let origin;
const get = (path, headers = {}, backend = 'webshop') => fetch(`${origin}${prefixOf(backend)}${path}`, {
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', Accept: 'application/json', ...headers },
});
const json = async (path, headers, backend) => (await get(path, headers, backend)).json();
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('orders blocked, shipped and delivered, cancelled, one without lines', async () => {
  const blocked = (await json('/pilotage/orders/501')).data;
  assert.equal(blocked.status_internal, 'blocked');
  assert.equal(blocked.integration.name, 'Boutique en ligne Dupont');
  assert.ok(blocked.status_history.length > 0);
  const shipped = (await json('/pilotage/orders/503')).data;
  assert.ok(shipped.shipments.some((s) => s.delivered_at));
  assert.ok(shipped.sav_cases.length >= 2);
  assert.equal((await json('/pilotage/orders/506')).data.status_internal, 'cancelled');
  assert.deepEqual((await json('/pilotage/orders/507')).data.lines, []);
  assert.equal((await get('/pilotage/orders/999')).status, 404);
});

test('the delivery note answers a PDF only under its shop header', async () => {
  const note = await get('/admin/commandes/501/bon-de-livraison', { 'X-Webshop-Integration': '1' });
  assert.equal(note.status, 200);
  assert.equal(note.headers.get('content-type'), 'application/pdf');
  assert.equal(Buffer.from(await note.arrayBuffer()).subarray(0, 5).toString(), '%PDF-');
  assert.equal((await get('/admin/commandes/501/bon-de-livraison')).status, 422);
  assert.equal((await get('/admin/commandes/501/bon-de-livraison', { 'X-Webshop-Integration': '2' })).status, 404);
});

test('cases, return views and photos', async () => {
  const preparation = (await json('/pilotage/sav/701')).data;
  assert.equal(preparation.origin, 'preparation');
  assert.equal(preparation.order.order_number, 'WEB-1038');
  assert.equal((await json('/pilotage/sav/702')).data.status, 'awaiting_return');
  const carrier = (await json('/pilotage/sav/703')).data;
  assert.deepEqual(carrier.issues, []);
  const view = (await json('/admin/sav/703', { 'X-Webshop-Integration': '1' })).data;
  assert.ok(view.returnAvailable && view.case.order.lines.length === 3);
  const photo = await get('/pilotage/sav/issues/9001/photo?n=1');
  assert.equal(photo.headers.get('content-type'), 'image/png');
  assert.equal((await get('/pilotage/sav/issues/9001/photo?n=2')).status, 404);
});

test('the e-mails of one order, one failed', async () => {
  const mails = (await json('/communication/messages?document_ref=webshop-order%3A503&per_page=100', {}, 'gestion')).data;
  assert.equal(mails.length, 2);
  assert.ok(mails.some((m) => m.status === 'failed'));
  assert.equal((await json('/communication/messages?document_ref=webshop-order%3A501&per_page=100', {}, 'gestion')).data.length, 0);
});
