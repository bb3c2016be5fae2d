// The webshop pilotage: the overview's shops, the orders filtered as the
// orders tab asks, and the stock checks, each confirmed once.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'webshop').prefix;
let server;
let origin;
const call = async (path, method = 'GET', body) => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: answer.status, body: await answer.json() };
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('two shops, one without colour, one with after-sales and pickers', async () => {
  const { body } = await call('/pilotage/overview');
  assert.equal(body.data.length, 2);
  const [first, second] = body.data;
  assert.match(first.color, /^#[0-9A-F]{6}$/i);
  assert.equal(second.color, null);
  assert.equal(first.sav_enabled, true);
  assert.ok(first.pickers_today.length > 0);
  assert.equal(first.sav.stock_checks, 2);
});

test('orders by shop, status and search, first page only', async () => {
  const ids = async (query) => (await call(`/pilotage/orders?${new URLSearchParams({ ...query, page: '1' })}`)).body.data.map((o) => o.id);
  assert.deepEqual(await ids({}), [501, 502, 503, 504, 505]);
  assert.deepEqual(await ids({ integration_id: '1' }), [501, 502, 503]);
  assert.deepEqual(await ids({ integration_id: '1', status: 'blocked' }), [501]);
  assert.deepEqual(await ids({ status: 'sav' }), [503]);
  assert.deepEqual(await ids({ q: 'lambert' }), [504]);
  assert.equal((await call('/pilotage/orders?status=lost&page=1')).status, 422);
  const [order] = (await call('/pilotage/orders?integration_id=1&page=1')).body.data;
  assert.equal(order.integration.name, 'Boutique en ligne Dupont');
});

test('a confirmed check is gone; a bad quantity is refused', async () => {
  assert.deepEqual((await call('/pilotage/stock-checks?integration_id=2')).body.data.map((c) => c.id), [33]);
  assert.equal((await call('/pilotage/stock-checks/31', 'POST', { quantity: 2.5 })).status, 422);
  assert.equal((await call('/pilotage/stock-checks/31', 'POST', { quantity: 4 })).status, 200);
  assert.equal((await call('/pilotage/stock-checks/32', 'POST', {})).status, 200);
  assert.equal((await call('/pilotage/stock-checks/31', 'POST', {})).status, 404);
  assert.deepEqual((await call('/pilotage/stock-checks')).body.data.map((c) => c.id), [33]);
  assert.equal((await call('/pilotage/overview')).body.data[0].sav.stock_checks, 0);
});
