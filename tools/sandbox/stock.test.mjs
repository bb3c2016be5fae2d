// The stock routes of the sandbox: a count from its catalogue to its
// validation, a transfer from its creation to its receipt, and the
// webshop's count, all on one stock table.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = (name) => Object.values(backends).find((b) => b.name === name).prefix;
let server;
let origin;
const call = async (backend, path, method = 'GET', body = undefined) => {
  const answer = await fetch(`${origin}${prefix(backend)}${path}`, {
    method, body: body === undefined ? undefined : JSON.stringify(body),
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' },
  });
  return { status: answer.status, body: await answer.json() };
};
const stock = (path, method, body) => call('produits', path, method, body);
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('a scan count reads its catalogue, keeps the last quantity per product and sets the stock at validation', async () => {
  const started = await stock('/inventory-workflows', 'POST', { warehouse_id: 2, name: 'Inventaire test', mode: 'scan', reset_to_zero: false });
  assert.equal(started.status, 201);
  const id = started.body.id;
  const catalog = (await stock(`/inventory-workflows/${id}/catalog`)).body.data;
  assert.ok(catalog.length >= 40);
  assert.ok(catalog.every((entry) => Array.isArray(entry.codes)));
  assert.ok(catalog.some((entry) => entry.codes.some((code) => code !== code.trim())));
  const article = catalog.find((entry) => entry.id === 101);

  await stock(`/inventory-workflows/${id}/scans`, 'POST', { scans: [{ product_id: 101, counted_quantity: 3 }, { product_id: 102, counted_quantity: 1 }] });
  const scanned = await stock(`/inventory-workflows/${id}/scans`, 'POST', { scans: [{ product_id: 101, counted_quantity: 4 }, { product_id: 102, counted_quantity: null }] });
  assert.deepEqual(scanned.body.lines.map((line) => [line.product_id, line.counted_quantity, line.expected_quantity]), [[101, 4, article.expected_quantity]]);
  const line = scanned.body.lines[0];
  assert.equal((await stock(`/inventory-workflows/lines/${line.id}/count`, 'PUT', { counted_quantity: 6 })).body.counted_quantity, 6);

  assert.equal((await stock(`/inventory-workflows/${id}/validate`, 'POST', {})).body.status, 'validated');
  const again = await stock(`/inventory-workflows/${id}/scans`, 'POST', { scans: [{ product_id: 101, counted_quantity: 1 }] });
  assert.equal(again.status, 422);
  const next = await stock('/inventory-workflows', 'POST', { warehouse_id: 2, name: 'Suite', reset_to_zero: false });
  const reread = (await stock(`/inventory-workflows/${next.body.id}/catalog`)).body.data.find((entry) => entry.id === 101);
  assert.equal(reread.expected_quantity, 6);
  const list = (await stock('/inventory-workflows?page=1&per_page=30')).body;
  assert.equal(list.data[0].id, next.body.id);
  assert.ok(list.total >= 3);
});

test('a transfer moves the stock out when shipped and in when received', async () => {
  const created = await stock('/stock-transfers', 'POST', { source_warehouse_id: 2, destination_warehouse_id: 1, lines: [{ product_id: 103, quantity: 2 }] });
  assert.equal(created.status, 201);
  assert.equal(created.body.status, 'draft');
  const { id } = created.body;
  const lineId = created.body.lines[0].id;
  const before = await stock('/inventory-workflows', 'POST', { warehouse_id: 1, name: 'Avant', reset_to_zero: false });
  const inShop = (await stock(`/inventory-workflows/${before.body.id}/catalog`)).body.data.find((e) => e.id === 103).expected_quantity;
  assert.equal((await stock(`/stock-transfers/${id}/lines/${lineId}/ship`, 'POST', { quantity: 2 })).status, 422);
  await stock(`/stock-transfers/${id}/validate`, 'POST');
  assert.equal((await stock(`/stock-transfers/${id}/lines/${lineId}/ship`, 'POST', { quantity: 2 })).body.status, 'shipped');
  assert.equal((await stock(`/stock-transfers/${id}/lines/${lineId}/receive`, 'POST', { quantity: 1 })).body.status, 'partially_received');
  assert.equal((await stock(`/stock-transfers/${id}/lines/${lineId}/receive`, 'POST', { quantity: 1 })).body.status, 'received');
  const after = (await stock(`/inventory-workflows/${before.body.id}/catalog`)).body.data.find((e) => e.id === 103).expected_quantity;
  assert.equal(after, inShop + 2);
  const received = (await stock('/stock-transfers?status=received&page=1&per_page=30')).body.data;
  assert.ok(received.length >= 2 && received.every((t) => t.status === 'received'));
  const same = await stock('/stock-transfers', 'POST', { source_warehouse_id: 1, destination_warehouse_id: 1, lines: [{ product_id: 1, quantity: 1 }] });
  assert.equal(same.status, 422);
});

test('the webshop counts whole units and refuses a count made on an old figure', async () => {
  const shop = 'shop-0000-0003';
  assert.equal((await call('webshop', '/mobile/products/1/stock', 'POST', { shop_uuid: shop, quantity: 5, expected_physical_quantity: 0 })).status, 200);
  assert.equal((await call('webshop', '/mobile/products/1/stock', 'POST', { shop_uuid: shop, quantity: 6, expected_physical_quantity: 0 })).status, 409);
  assert.equal((await call('webshop', '/mobile/products/1/stock', 'POST', { shop_uuid: shop, quantity: 2.5 })).status, 422);
});

test('a manual count lists its uncounted products and counts a line by hand', async () => {
  const manual = (await stock('/inventory-workflows/3')).body;
  assert.equal(manual.lines.length, 6);
  assert.equal(manual.lines.filter((line) => line.counted_quantity === null).length, 2);
  assert.equal(manual.lines[0].product.name, 'Levure fraîche 500 g');
  const open = manual.lines.find((line) => line.counted_quantity === null);
  const counted = await stock(`/inventory-workflows/lines/${open.id}/count`, 'PUT', { counted_quantity: 7 });
  assert.equal(counted.body.status, 'counted');
  const listed = (await stock('/inventory-workflows?page=1&per_page=30')).body.data.find((w) => w.id === 3);
  assert.equal(listed.counted_lines_count, 5);
  assert.equal(listed.lines_count, 6);
});

test('transfers come in the six statuses with their lines as the screens read them', async () => {
  const all = (await stock('/stock-transfers?page=1&per_page=30')).body.data;
  for (const status of ['draft', 'validated', 'shipped', 'partially_received', 'received', 'cancelled']) {
    assert.ok(all.some((t) => t.status === status), status);
  }
  const partial = all.find((t) => t.status === 'partially_received' && t.id === 5);
  assert.deepEqual([partial.lines[0].quantity_requested, partial.lines[0].quantity_shipped, partial.lines[0].quantity_received], [10, 4, 4]);
  assert.equal(partial.source_warehouse.name, 'Réserve du fournil');
  const stores = await call('gestion', '/stores');
  assert.equal(stores.body.data[0].products_warehouse_id, 1);
});

test('the stock levels page through the products with their reservations and show a saved movement', async () => {
  const levels = (query) => call('gestion', `/stock-levels?${query}`);
  const first = (await levels('page=1')).body;
  assert.equal(first.meta.last_page, 3);
  assert.ok(first.data.some((row) => row.reserved_customer_quantity > 0));
  assert.ok((await levels('page=3')).body.data.some((row) => row.sku === undefined));
  const shipped = (await levels('warehouse_id=1&q=seigle')).body.data[0];
  assert.ok(shipped.in_transit_quantity > 0);
  assert.ok((await levels('has_reservation=1')).body.data.every((row) => row.reserved_customer_quantity + row.reserved_transfer_quantity > 0));
  assert.ok((await levels('out_of_stock=1')).body.data.every((row) => Number(row.available_quantity) <= 0));

  const before = (await levels('warehouse_id=2&q=pain de campagne')).body.data[0];
  await stock('/stock-movements', 'POST', { product_id: 1, warehouse_id: 2, quantity: 3, reference_id: 'stock-levels-test' });
  const after = (await levels('warehouse_id=2&q=pain de campagne')).body.data[0];
  assert.equal(Number(after.physical_quantity), Number(before.physical_quantity) + 3);

  const sheet = (await call('gestion', '/stock-levels/s0000000-0000-4000-8000-000000000101')).body;
  assert.ok(sheet.warehouses.some((record) => record.warehouse_type === 'webshop'));
  assert.ok(sheet.product && sheet.valuation);
  assert.equal((await call('gestion', '/stock-levels/nope')).status, 404);
});

test('the damaged goods journal gives its lines, totals and CSV by origin', async () => {
  const all = (await call('gestion', '/damaged-goods')).body;
  assert.equal(all.totals.unvalued, 3);
  assert.equal(all.meta.can_manage, true);
  assert.deepEqual(new Set(all.data.map((line) => line.origin)), new Set(['preparation', 'delivery', 'manual']));
  assert.ok(all.data.some((line) => !line.shop_name && !line.order_reference));
  const manual = (await call('gestion', '/damaged-goods?origin=manual')).body;
  assert.ok(manual.data.length > 0 && manual.data.every((line) => line.origin === 'manual'));
  const csv = await fetch(`${origin}${prefix('gestion')}/damaged-goods/export?origin=delivery`, {
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
  });
  assert.match(csv.headers.get('content-type'), /text\/csv/);
  assert.match(csv.headers.get('content-disposition'), /journal-abimes/);
  assert.equal((await csv.text()).trim().split('\r\n').length, 2);
});

test('a manual damage declaration needs its photo, debits the depot once per key and joins the journal', async () => {
  const declare = async (fields, withPhoto = true) => {
    const form = new FormData();
    for (const [name, value] of Object.entries(fields)) form.append(name, value);
    if (withPhoto) form.append('photo', new Blob([Buffer.from('jpeg')], { type: 'application/octet-stream' }), 'IMG 1.jpg');
    const answer = await fetch(`${origin}${prefix('gestion')}/damaged-goods/manual`, {
      method: 'POST', body: form,
      headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', Accept: 'application/json' },
    });
    return { status: answer.status, body: await answer.json() };
  };
  const physical = async () => (await call('gestion', '/stock-levels/102')).body.warehouses.find((r) => r.warehouse_id === 1)?.physical ?? 0;
  const before = await physical();
  const fields = { product_id: '102', warehouse_id: '1', quantity: '2', occurred_on: '2026-03-05', idempotency_key: 'k-1' };
  assert.equal((await declare(fields, false)).status, 422);
  const first = await declare(fields);
  assert.equal(first.status, 200);
  assert.equal(first.body.origin, 'manual');
  assert.deepEqual((await declare(fields)).body, first.body);
  assert.equal(await physical(), before - 2);
  assert.ok((await call('gestion', '/damaged-goods?origin=manual')).body.data.some((line) => line.idempotency_key === 'k-1'));
});
