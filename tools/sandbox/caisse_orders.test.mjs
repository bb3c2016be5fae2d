// The till's order routes: counter orders, store orders and the orders to
// pay, the confirmation sending and the web pickups, as a seller calls them.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'caisse').prefix;

describe('caisse orders', () => {
  let server;
  let origin;
  let token;
  const call = (path, { method = 'GET', body } = {}) => fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': 'device-1' },
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then(async (res) => ({ status: res.status, json: await res.json() }));

  before(async () => {
    server = createServer(createRouter(loadData(dataDir)));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    // The unlock of the joinery's seller gives the seller token.
    const device = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'menuiserie-martin', 'Content-Type': 'application/json' };
    const sellers = await fetch(`${origin}${prefix}/v1/terminal/users`, { headers: device }).then((res) => res.json());
    const unlocked = await fetch(`${origin}${prefix}/v1/terminal/unlock`, {
      method: 'POST', headers: device, body: JSON.stringify({ utilisateur_keycloak_id: sellers.data[0].keycloak_id, pin: '654321' }),
    }).then((res) => res.json());
    token = unlocked.data.access_token;
    assert.ok(token);
  });
  after(() => server.close());

  test('a counter order is created once per uuid and leaves the list when picked up', async () => {
    const listed = await call('/v1/terminal/orders');
    assert.equal(listed.json.data.length, 2);
    assert.equal(listed.json.data[0].reservation_expired, true);
    const body = { order_uuid: 'u-1', lines: [{ product_uuid: 'p0000000-0000-4000-8000-000000000101', quantity: 2.0 }], customer_id: null, customer_name: null, deposit_minor: 500, payment_method: 'cash' };
    const first = await call('/v1/terminal/orders', { method: 'POST', body });
    const again = await call('/v1/terminal/orders', { method: 'POST', body });
    assert.equal(first.status, 201);
    assert.deepEqual(again.json.data, first.json.data);
    assert.equal((await call('/v1/terminal/orders')).json.data.length, 3);
    const pickup = await call('/v1/terminal/orders/u-1/pickup', { method: 'POST', body: { payments: [{ method: 'card', amount_minor: first.json.data.balance_minor }] } });
    assert.equal(pickup.status, 200);
    assert.equal((await call('/v1/terminal/orders/co-0002/cancel', { method: 'POST', body: {} })).status, 200);
    assert.equal((await call('/v1/terminal/orders')).json.data.length, 1);
  });

  test('a modified store order answers modified', async () => {
    const put = await call('/v1/terminal/quick-orders/CMD%207', { method: 'PUT', body: { store_uuid: 's', lines: [] } });
    assert.equal(put.status, 200);
    assert.equal(put.json.data.modified, true);
    assert.equal(put.json.data.uuid, 'CMD 7');
  });

  test('store orders, the open ones and their confirmation', async () => {
    const config = await call('/v1/terminal/quick-orders/config?store_uuid=4c2e7d10-8f3b-4a61-9e25-7b1d0a6c3f01');
    assert.equal(config.json.data.quick_order.ticket_copies, 2);
    assert.equal(config.json.data.quick_order.date_shortcuts.length, 2);
    const refused = await call('/v1/terminal/quick-orders', { method: 'POST', body: { order_uuid: 'q-1', for_date: 'demain' } });
    assert.equal(refused.status, 422);
    assert.deepEqual(refused.json.errors.for_date, ['Choisis un jour.']);
    const saved = await call('/v1/terminal/quick-orders', { method: 'POST', body: { order_uuid: 'q-1', store_uuid: 's', for_date: '2026-12-24', customer: { id: '701', name: 'Sophie Lenoir' }, seller_name: 'Marie', lines: [{ product_uuid: 'p', quantity: 1.0 }] } });
    assert.equal(saved.status, 201);
    assert.equal(typeof saved.json.data.uuid, 'string');
    const found = await call('/v1/terminal/quick-orders/open?q=sophie+lenoir');
    assert.deepEqual(found.json.data.map((o) => o.uuid), ['qo-0001', 'q-1']);
    assert.equal((await call('/v1/terminal/quick-orders/open')).json.data.length, 3);
    const channels = await call('/v1/terminal/quick-orders/q-1/delivery');
    assert.deepEqual(Object.keys(channels.json.data.channels), ['email', 'sms']);
    const wrong = await call('/v1/terminal/quick-orders/q-1/send', { method: 'POST', body: { channel: 'email', recipient: 'sans-arobase' } });
    assert.deepEqual(wrong.json.errors.recipient, ['Adresse e-mail invalide.']);
    const sent = await call('/v1/terminal/quick-orders/q-1/send', { method: 'POST', body: { channel: 'sms', recipient: '0470', method_id: 2 } });
    assert.equal(sent.json.data.recipient, '0470');
  });

  test('a web pickup handed over leaves the list, once', async () => {
    assert.equal((await call('/v1/terminal/store-pickups')).json.data.length, 2);
    assert.equal((await call('/v1/terminal/store-pickups/9001/deliver', { method: 'POST', body: { signer_name: ' ' } })).status, 422);
    for (let i = 0; i < 2; i += 1)
      assert.equal((await call('/v1/terminal/store-pickups/9001/deliver', { method: 'POST', body: { signer_name: 'Claire' } })).status, 200);
    assert.deepEqual((await call('/v1/terminal/store-pickups')).json.data.map((p) => p.id), [9002]);
  });
});
