// What the walks ask of the sandbox: a backend taken away and given back
// on its own port, the next answer of a route, and the checks of what the
// routes received.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { after, before, test } from 'node:test';

import { startBackendListeners } from './backend_listeners.mjs';
import { runCheck } from './checks.mjs';
import { planNext } from './next_answers.mjs';
import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

// A plain GET through a fresh connection: the status, or the error code of the connection.
const get = (origin) => new Promise((resolve) => {
  fetch(origin, { headers: { Connection: 'close' } }).then((answer) => resolve(answer.status), (error) => resolve(error.cause?.code ?? error.message));
});
// A connection held open, and what became of it.
const openConnection = (origin) => new Promise((resolve, reject) => {
  const { hostname, port } = new URL(origin);
  const socket = connect(Number(port), hostname, () => resolve(socket));
  socket.once('error', reject);
});

test('a backend taken down resets new and open connections before any answer, the others answer, and it comes back on its port', async () => {
  let requests = 0;
  const server = createServer((req, res) => {
    requests += 1;
    res.end('ok');
  });
  const listeners = await startBackendListeners(['main', 'caisse'], server);
  try {
    const { main, caisse } = listeners.origins;
    assert.notEqual(new URL(main).port, new URL(caisse).port);
    assert.deepEqual([await get(main), await get(caisse)], [200, 200]);

    const held = await openConnection(caisse);
    const cut = new Promise((resolve) => {
      held.once('error', (error) => resolve(error.code));
      held.once('close', () => resolve('closed'));
    });
    listeners.setDown('caisse', true);
    assert.equal(await cut, 'ECONNRESET');
    const before = requests;
    assert.deepEqual([await get(caisse), await get(caisse)], ['ECONNRESET', 'ECONNRESET']);
    assert.equal(requests, before);
    assert.equal(await get(main), 200);
    assert.equal(listeners.isDown('caisse'), true);

    listeners.setDown('caisse', false);
    assert.equal(await get(caisse), 200);
    assert.throws(() => listeners.setDown('produits', true), /no backend « produits » \(it has main, caisse\)/);
  } finally {
    listeners.close();
  }
});

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = (name) => Object.values(backends).find((b) => b.name === name).prefix;
let router;
let server;
let origin;
const send = async (backend, path, method = 'GET', body = undefined) => {
  const answer = await fetch(`${origin}${prefix(backend)}${path}`, {
    method, body: body === undefined ? undefined : JSON.stringify(body),
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' },
  });
  return answer.json();
};
before(async () => {
  router = createRouter(loadData(dataDir));
  server = createServer(router);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the inventory check counts each product received by the inventory created last, each time it came', async () => {
  const scans = (id, list) => send('produits', `/inventory-workflows/${id}/scans`, 'POST', { scans: list });
  const first = await send('produits', '/inventory-workflows', 'POST', { warehouse_id: 2, name: 'Premier', reset_to_zero: false });
  assert.equal(runCheck('inventory-scans', router.states), 'aucun');
  await scans(first.id, [{ product_id: 103, counted_quantity: 5 }]);
  assert.equal(runCheck('inventory-scans', router.states), 'Levure fraîche 500 g = 5 ×1');

  const second = await send('produits', '/inventory-workflows', 'POST', { warehouse_id: 2, name: 'Second', reset_to_zero: false });
  await scans(second.id, [{ product_id: 101, counted_quantity: 1.5 }, { product_id: 102, counted_quantity: 1 }]);
  const answer = await scans(second.id, [{ product_id: 101, counted_quantity: 4 }]);
  assert.ok(!('received' in answer));
  assert.equal(runCheck('inventory-scans', router.states), 'Farine T65 25 kg = 4 ×2 | Farine de seigle 10 kg = 1 ×1');
  await scans(second.id, [{ product_id: 102, counted_quantity: null }]);
  assert.equal(runCheck('inventory-scans', router.states), 'Farine T65 25 kg = 4 ×2 | Farine de seigle 10 kg = retiré ×2');
});

test('the dock check reads the saved order of the families, and an unknown check names the known ones', async () => {
  assert.equal(runCheck('dock-families', router.states), 'aucune');
  const families = ['ventes', 'clients', 'produits'].map((id) => ({ id, hidden: false, color: null }));
  await send('main', '/dock-preferences', 'PUT', { families, modules: {} });
  assert.equal(runCheck('dock-families', router.states), 'ventes, clients, produits');
  assert.throws(() => runCheck('dock', router.states), /no check « dock » \(it has sent, inventory-scans, dock-families, caisse-checkouts, reminder-sections\)/);
});

test('the sent check reads what the requests of one declared route carried', async () => {
  const sent = (field) => runCheck(`sent PUT /dock-preferences ${field}`, router.states, router.data, router.received);
  const before = Number(sent('count'));
  const families = [{ id: 'ventes', hidden: false, color: null, amount: 12.5 }];
  await send('main', '/dock-preferences', 'PUT', { families, modules: {}, key: 'k-1' });
  await send('main', '/dock-preferences', 'PUT', { families, modules: {}, key: 'k-1' });
  assert.equal(sent('count'), String(before + 2));
  assert.equal(sent('families.0.id'), 'ventes');
  assert.equal(sent('families.0.amount'), '12.5');
  assert.equal(sent('families.0.color'), 'null');
  assert.equal(sent('families.1'), 'absent');
  assert.equal(sent('modules'), '{}');
  assert.equal(sent('company'), 'boulangerie-dupont');
  // Counted over every request of the route, the ones above included.
  assert.equal(sent('distinct:key'), before ? 'sans key' : '1');
  assert.equal(runCheck('sent DELETE /dock-preferences count', router.states, router.data, router.received), '0');
  await send('produits', '/inventory-workflows/77/scans', 'POST', { scans: [] });
  assert.equal(runCheck('sent POST /inventory-workflows/:id/scans params.id', router.states, router.data, router.received), '77');
  assert.equal(runCheck('sent POST /inventory-workflows/:id/scans params.other', router.states, router.data, router.received), 'absent');
  await send('rh', '/workers?sync=1');
  assert.equal(runCheck('sent GET /workers query.sync', router.states, router.data, router.received), '1');
  await send('rh', '/workers');
  assert.equal(runCheck('sent GET /workers query.sync', router.states, router.data, router.received), 'absent');
  assert.equal(runCheck('sent POST /nowhere families', router.states, router.data, router.received), 'aucune requête');
  assert.throws(() => runCheck('sent PUT /dock-preferences', router.states), /takes <METHOD> <route> <field>/);
  assert.throws(() => runCheck('dock-families extra', router.states), /no check « dock-families extra »/);
});

test('a checkout planned lost is recorded and cut unanswered, one planned pending records nothing; the check counts each uuid sent', async () => {
  const caisse = (path, body, bearer) => fetch(`${origin}${prefix('caisse')}${path}`, {
    method: body === undefined ? 'GET' : 'POST', body: body === undefined ? undefined : JSON.stringify(body),
    headers: { Authorization: `Bearer ${bearer}`, 'X-Caisse-Instance-Id': 'poste-w', 'X-Vortan-Company-Slug': 'menuiserie-martin', 'Content-Type': 'application/json' },
  }).then((answer) => answer.json()).then((json) => json.data);
  const sellers = await caisse('/v1/terminal/users', undefined, 'sandbox-test');
  const { access_token: seller } = await caisse('/v1/terminal/unlock', { utilisateur_keycloak_id: sellers[0].keycloak_id, pin: '654321' }, 'sandbox-test');
  const checkout = (uuid, amount) => caisse('/v1/terminal/sales/checkout', { sale_uuid: uuid, payments: [{ method: 'card', amount_minor: amount }] }, seller);
  const checks = () => runCheck('caisse-checkouts', router.states, router.data);
  assert.equal(checks(), 'aucune');

  planNext(router.data, 'checkout', 'lost');
  await assert.rejects(checkout('s-lost', 101), (error) => error instanceof TypeError);
  assert.equal(checks(), 'T-2026-0041 ×1');
  // Paid again under the same uuid: the sale recorded before the cut, once.
  const again = await checkout('s-lost', 101);
  assert.deepEqual([again.state, again.response.document_number], ['completed', 'T-2026-0041']);
  assert.equal(checks(), 'T-2026-0041 ×2');

  planNext(router.data, 'checkout', 'pending');
  assert.deepEqual(await checkout('s-pending', 100), { sale_uuid: 's-pending', state: 'pending', error: null, response: null });
  assert.equal(checks(), 'T-2026-0041 ×2 | non enregistrée ×1');
  // A plan holds for one checkout: the next is recorded.
  assert.equal((await checkout('s-pending', 100)).response.document_number, 'T-2026-0042');
  // The same cart paid under a new uuid would be a second sale: it shows.
  await checkout('s-other', 100);
  assert.equal(checks(), 'T-2026-0041 ×2 | T-2026-0042 ×2 | T-2026-0043 ×1');

  assert.throws(() => planNext(router.data, 'checkout', 'slow'), /« checkout » has no mode « slow » \(it has pending, lost\)/);
  assert.throws(() => planNext(router.data, 'quote', 'lost'), /plans no answer of « quote » \(it plans checkout, terminal-payment, composer\)/);
});
