// The purchase order routes of the sandbox: pages of 30 over the four
// statuses with the suppliers in "meta", one order, its status, e-mail and
// PDF, and the editor's creation and update.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = (path, init = {}) => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers },
});
const json = (method, body) => ({ method, body: JSON.stringify(body) });
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('lists 35 orders on two pages, filtered by status and supplier', async () => {
  const first = await (await call('/purchases?page=1&per_page=30')).json();
  assert.equal(first.meta.total, 35);
  assert.equal(first.meta.last_page, 2);
  assert.equal(first.meta.can_manage, true);
  assert.equal(first.meta.suppliers.length, 2);
  assert.ok(first.meta.suppliers.some((s) => !s.name));
  assert.deepEqual([...new Set(first.data.map((o) => o.status))].sort(), ['cancelled', 'delivered', 'invoiced', 'ordered']);
  const ordered = await (await call('/purchases?status=ordered')).json();
  assert.ok(ordered.data.every((o) => o.status === 'ordered'));
  const emb = await (await call('/purchases?supplier=EMB&per_page=30')).json();
  assert.ok(emb.data.length > 0 && emb.data.every((o) => o.supplier_code === 'EMB'));
});

test('gives one order, changes its status, queues its e-mail and answers its PDF', async () => {
  const order = (await (await call('/purchases/1')).json()).data;
  assert.equal(order.external_id, 'MDL-2026-0412');
  assert.equal(order.lines[0].remaining_quantity, 2.5);
  assert.equal(order.receipts[0].status, 'failed');
  assert.equal((await call('/purchases/1/status', json('POST', { status: 'delivered' }))).status, 200);
  assert.equal((await (await call('/purchases/1')).json()).data.status, 'delivered');
  assert.equal((await call('/purchases/1/send', json('POST', { recipient: 'a@b.be', subject: 's', body: 'b' }))).status, 200);
  const pdf = await call('/purchases/1/pdf');
  assert.equal(pdf.headers.get('content-type'), 'application/pdf');
  assert.equal(Buffer.from(await pdf.arrayBuffer()).subarray(0, 4).toString(), '%PDF');
});

test('stores a new order and an update, prices in euros kept in cents', async () => {
  const created = await call('/purchases', json('POST', {
    supplier_code: 'MDL', supplier_name: 'Moulin', status: 'ordered', billing_mode: 'standard', ordered_at: '2026-12-15',
    lines: [{ description: 'Farine', quantity: 2, unit: 'sac', unit_price: 12.5, sale_price: null }],
  }));
  assert.equal(created.status, 201);
  const { id, total_minor: total } = (await created.json()).data;
  assert.equal(total, 2500);
  const updated = await call(`/purchases/${id}`, json('PUT', {
    supplier_code: 'MDL', supplier_name: 'Moulin', status: 'ordered', lines: [{ description: 'Farine', quantity: 3, unit_price: 12.5 }],
  }));
  assert.equal((await updated.json()).data.total_minor, 3750);
  assert.equal((await call('/purchases', json('POST', { lines: [] }))).status, 422);
});
