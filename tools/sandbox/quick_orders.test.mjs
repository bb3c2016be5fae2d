// Order-taking's recording as the bakery's seller calls it: one order per
// uuid with the store's name and daily notice, a modified order, and the
// confirmation channels of the bakery.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'caisse').prefix;
const centre = '9a1f0c62-5b7e-4d3a-8f21-0d4c6b1e2a01';
const gare = '7d3e2b10-4c5a-4e6f-9a8b-1c2d3e4f5a06';

describe('order-taking recordings', () => {
  let server;
  let origin;
  let token;
  const call = (path, { method = 'GET', body } = {}) => fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': 'device-q' },
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then(async (res) => ({ status: res.status, json: await res.json() }));
  const order = (uuid, store, extra = {}) => ({
    order_uuid: uuid, store_uuid: store, for_date: '2026-12-24', customer: { id: '5', name: 'Paul Dubois' }, seller_name: 'Marie Dupont',
    lines: [{ product_uuid: 'p0000000-0000-4000-8000-000000000001', quantity: 2.0 }], ...extra,
  });

  before(async () => {
    server = createServer(createRouter(loadData(dataDir)));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    const device = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' };
    const sellers = await fetch(`${origin}${prefix}/v1/terminal/users`, { headers: device }).then((res) => res.json());
    const unlocked = await fetch(`${origin}${prefix}/v1/terminal/unlock`, {
      method: 'POST', headers: device, body: JSON.stringify({ utilisateur_keycloak_id: sellers.data[0].keycloak_id, pin: '123456' }),
    }).then((res) => res.json());
    token = unlocked.data.access_token;
    assert.ok(token);
  });
  after(() => server.close());

  test('a repeated uuid answers the first order unchanged, with its store and daily notice', async () => {
    const first = await call('/v1/terminal/quick-orders', { method: 'POST', body: order('qo-1', centre, { note: 'Bien cuit' }) });
    assert.equal(first.status, 201);
    assert.equal(first.json.data.store_name, 'Boulangerie Dupont Centre');
    assert.match(first.json.data.daily_order.message, /commande du jour/);
    assert.match(first.json.data.order_number, /^CMD-\d{4}$/);
    const again = await call('/v1/terminal/quick-orders', { method: 'POST', body: order('qo-1', centre, { note: 'Autre chose' }) });
    assert.deepEqual(again.json.data, first.json.data);
    const other = await call('/v1/terminal/quick-orders', { method: 'POST', body: order('qo-2', gare) });
    assert.equal(other.json.data.store_name, 'Épi de la Gare');
    assert.equal(other.json.data.daily_order, undefined);
    assert.notEqual(other.json.data.order_number, first.json.data.order_number);
  });

  test('a recorded order offers the e-mail and the SMS, and a modified one answers modified', async () => {
    await call('/v1/terminal/quick-orders', { method: 'POST', body: order('qo-3', centre) });
    const channels = await call('/v1/terminal/quick-orders/qo-3/delivery');
    assert.deepEqual(Object.keys(channels.json.data.channels), ['email', 'sms']);
    const sent = await call('/v1/terminal/quick-orders/qo-3/send', { method: 'POST', body: { channel: 'email', recipient: 'paul.dubois@exemple.be' } });
    assert.equal(sent.json.data.recipient, 'paul.dubois@exemple.be');
    const put = await call('/v1/terminal/quick-orders/1', { method: 'PUT', body: { store_uuid: centre, lines: [] } });
    assert.equal(put.json.data.modified, true);
    assert.equal(put.json.data.store_name, 'Boulangerie Dupont Centre');
    assert.equal(put.json.data.order_number, 'BC-2026-0001');
  });
});
