// The product detail and label routes of the sandbox: one product with its
// stock, history, documents and reservation links, and labels as data and PDF.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = (name) => Object.values(backends).find((b) => b.name === name).prefix;
const uuid = 'p0000000-0000-4000-8000-000000000001';
let server;
let origin;
const call = (backend, path) => fetch(`${origin}${prefix(backend)}${path}`, {
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
});
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('gives one product with its stock, history, document file and reservation links', async () => {
  const product = await (await call('produits', '/products/1')).json();
  assert.equal(product.name, 'Pain de campagne');
  assert.equal(product.documents[0].id, 501);
  assert.ok(product.images[0].url.endsWith('/images/pain-de-campagne.png'));
  assert.equal((await call('produits', '/products/999')).status, 404);

  const stock = await (await call('produits', '/stock/levels/1')).json();
  assert.equal(stock.warehouses.length, 2);
  assert.deepEqual(stock.reservations.map((r) => r.kind), ['customer', 'transfer']);
  const history = await (await call('gestion', `/products/${uuid}/history`)).json();
  assert.ok(history.orders.some((o) => o.type === 'quote') && history.purchases.length === 2);
  const links = await (await call('gestion', '/stock-levels/1')).json();
  assert.deepEqual(links.reservations.map((r) => r.link.kind), ['order', 'transfer']);

  const document = await call('produits', '/product-documents/501/file');
  assert.equal(document.headers.get('content-type'), 'application/pdf');
  assert.equal(Buffer.from(await document.arrayBuffer()).subarray(0, 4).toString(), '%PDF');
});

test('composes a label from the manufacturing day, as data and as a PDF naming the product', async () => {
  const label = (await (await call('gestion', `/labels/${uuid}?date=2026-12-15&copies=2`)).json()).data;
  assert.equal(label.horeca, true);
  assert.equal(label.best_before, '2026-12-18');
  assert.deepEqual(label.product.allergens, ['Gluten']);
  const pdf = await call('gestion', `/labels/${uuid}/pdf?date=2026-12-15&copies=2`);
  assert.equal(pdf.headers.get('content-type'), 'application/pdf');
  const text = Buffer.from(await pdf.arrayBuffer()).toString('latin1');
  assert.ok(text.startsWith('%PDF') && text.includes('Pain de campagne'));
  assert.equal((await call('gestion', '/labels/unknown')).status, 404);
});
