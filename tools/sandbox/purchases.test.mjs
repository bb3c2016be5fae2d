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

const upload = (name, bytes, type = 'text/csv') => {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type }), name);
  return fetch(`${origin}${base}/purchase-imports/preview`, {
    method: 'POST', body: form, headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
  });
};

test('keeps a receipt by its key, first with two lines waiting, then booked by its retry', async () => {
  const body = { warehouse_id: 1, idempotency_key: 'k-1', lines: [{ supplier_purchase_line_id: '11', quantity: 1.5 }] };
  const first = await (await call('/purchases/1/receipts', json('POST', body))).json();
  assert.equal(first.pending_lines, 2);
  const again = await (await call('/purchases/1/receipts', json('POST', body))).json();
  assert.equal(again.data.id, first.data.id);
  const retried = await (await call(`/purchases/1/receipts/${first.data.id}/retry`, { method: 'POST' })).json();
  assert.equal(retried.pending_lines, 0);
  const order = (await (await call('/purchases/1')).json()).data;
  assert.equal(order.lines[0].remaining_quantity, 1);
});

test('previews a Cebeo CSV, refuses other files, and creates the orders only when the job completes', async () => {
  const csv = 'Ordernummer;Datum;Artikel;Omschrijving;Aantal;Prijs\nCB-1;2026-12-02;A1;Câble;2;1,50\nCB-1;2026-12-02;A2;Gaine;1;3\nCB-2;2026-12-03;A3;Prise;4;2\n';
  const preview = await upload('cebeo.csv', csv);
  assert.equal(preview.status, 201);
  const job = (await preview.json()).data;
  assert.equal(job.status, 'preview');
  assert.equal(job.orders_total, 2);
  assert.equal(job.lines_total, 3);
  assert.equal(job.result.preview.orders[0].total, '6,00 €');
  for (const [name, bytes] of [['vide.csv', ''], ['tronque.json', '{"orders": ['], ['autre.csv', 'a;b\n1;2\n'], ['image.csv', '\x89PNG\r\n']]) {
    const refused = await upload(name, bytes);
    assert.equal(refused.status, 422, name);
    assert.match((await refused.json()).message, /fichier/i, name);
  }
  const before = (await (await call('/purchases?per_page=30')).json()).meta.total;
  assert.equal((await (await call(`/purchase-imports/${job.id}/confirm`, { method: 'POST' })).json()).data.status, 'pending');
  const seen = [];
  for (let i = 0; i < 5 && seen.at(-1) !== 'completed'; ++i) {
    seen.push((await (await call(`/purchase-imports/${job.id}`)).json()).data.status);
    if (seen.at(-1) !== 'completed') assert.equal((await (await call('/purchases?per_page=30')).json()).meta.total, before);
  }
  assert.deepEqual(seen, ['running', 'running', 'completed']);
  assert.equal((await (await call('/purchases?per_page=30')).json()).meta.total, before + 2);
});

test('a Light Elec export with an empty order fails mid-way and creates nothing', async () => {
  const exported = JSON.stringify({ orders: [{ number: 'LE-1', date: '2026-12-04', lines: [{ sku: 'L1', quantity: 1, price: 9 }] }, { number: 'LE-2', lines: [] }] });
  const job = (await (await upload('light.json', exported, 'application/json')).json()).data;
  const before = (await (await call('/purchases?per_page=30')).json()).meta.total;
  await call(`/purchase-imports/${job.id}/confirm`, { method: 'POST' });
  let answer;
  for (let i = 0; i < 4; ++i) answer = (await (await call(`/purchase-imports/${job.id}`)).json()).data;
  assert.equal(answer.status, 'failed');
  assert.match(answer.error, /LE-2/);
  assert.equal((await (await call('/purchases?per_page=30')).json()).meta.total, before);
});

test('keeps the suppliers: a connector, one without credentials, an inactive one, a delete refused while linked, search and import', async () => {
  const produits = Object.values(backends).find((b) => b.name === 'produits').prefix;
  const p = (path, init = {}) => fetch(`${origin}${produits}${path}`, {
    ...init,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers },
  });
  const all = (await (await p('/suppliers?per_page=100&sort=name')).json()).data;
  assert.ok(all.some((s) => s.connector_code && s.credentials_configured));
  assert.ok(all.some((s) => s.active === false));
  assert.ok((await (await p('/suppliers?active=1')).json()).data.every((s) => s.active !== false));
  assert.equal((await (await p('/supplier-connectors')).json()).data.length, 2);
  assert.equal((await p('/suppliers/1', { method: 'DELETE' })).status, 409);
  const created = await (await p('/suppliers', json('POST', { name: 'Light Elec', slug: 'light-elec', website: null, connector_code: 'lightelec',
    encrypted_credentials: { password: 'x', language: 'fr', timeout: 20 }, active: true }))).json();
  assert.equal(created.credentials_configured, true);
  assert.ok(!JSON.stringify(created).includes('encrypted'));
  assert.equal((await (await p(`/suppliers/${created.id}/test`, { method: 'POST' })).json()).ok, true);
  assert.equal((await p(`/suppliers/${created.id}/synchronize`, json('POST', { limit: 500 }))).status, 202);
  const found = (await (await p(`/suppliers/${created.id}/search`, json('POST', { q: ' emb ', limit: 20 }))).json()).data;
  assert.equal(found.length, 2);
  assert.equal((await p(`/suppliers/${created.id}/import`, json('POST', { articles: [found[0]] }))).status, 201);
  assert.equal((await p(`/suppliers/${created.id}`, { method: 'DELETE' })).status, 200);
});
