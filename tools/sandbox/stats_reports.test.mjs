// The billing statistics and the store-order report: the "data" envelope,
// each variant's key, and the PDF job going 0 → 40 → 100 before its file.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
const headers = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' };
let server;
let origin;
const call = (path, options = {}) => fetch(`${origin}${prefix}${path}`, { ...options, headers: { ...headers, ...options.headers } });
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('billing statistics and every store-order variant answer in "data"', async () => {
  const billing = await (await call('/statistics?periode=personnalisee&debut=2025-03-01&fin=2025-03-31&granularite=jour')).json();
  assert.ok(billing.data.par_moyen.some((entry) => entry.moyen === 'paypal'));
  assert.ok(billing.data.par_client.some((entry) => !entry.client_uuid));
  for (const [report, key] of [['clients', 'order_details'], ['categories', 'category_products'], ['quantities', 'product_quantities'], ['preparation', 'preparation']]) {
    const body = await (await call(`/reports/orders?source=store_order&from=2025-03-15&to=2025-03-15&report=${report}`)).json();
    assert.ok(key in body.data, report);
    assert.equal(body.data.stores.length, 2);
  }
});

test('the PDF job advances to its file', async () => {
  const started = await (await call('/reports/orders/exports', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ format: 'pdf', source: 'store_order', from: '2025-03-15', to: '2025-03-15', report: 'clients' }) })).json();
  assert.equal(started.data.progress, 0);
  const polled = [];
  for (let i = 0; i < 2; i += 1) polled.push((await (await call(`/reports/orders/exports/${started.data.id}`)).json()).data.progress);
  assert.deepEqual(polled, [40, 100]);
  const pdf = Buffer.from(await (await call(`/reports/orders/exports/${started.data.id}/file`)).arrayBuffer());
  assert.equal(pdf.subarray(0, 4).toString(), '%PDF');
});
