// The webshop integration settings and a shop's manual synchronisation:
// running for three polls, then completed.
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


test('two shops, one with a vanished sending method, and the saved warehouses', async () => {
  const { body } = await call('/settings/integrations');
  assert.equal(body.can_create, true);
  assert.deepEqual(body.data.map((shop) => shop.provider), ['prestashop', 'shopify']);
  assert.ok(!body.sending_methods.some((method) => method.id === body.data[0].settings.messages_method_id));
  assert.equal((await call('/settings/integrations/1', 'PATCH', { name: 'Dupont', settings: { backup_warehouse_ids: [6] } })).status, 200);
  const again = await call('/settings/integrations');
  assert.deepEqual(again.body.data[0].settings.backup_warehouse_ids, [6]);
  assert.equal(again.body.data[0].name, 'Dupont');
  assert.equal((await call('/settings/integrations', 'POST', { name: 'Neuve', provider: 'shopify', base_url: 'https://n.myshopify.com' })).body.data.id, 3);
  assert.equal((await call('/settings/integrations', 'POST', { name: '' })).status, 422);
  assert.equal((await call('/settings/integrations/1/payment-providers/mollie/test', 'POST')).status, 200);
  assert.equal((await call('/settings/integrations/1/payment-providers/paypal/test', 'POST')).status, 422);
});

test('printing agents, rules, carriers, reasons and releases', async () => {
  const agent = await call('/settings/printing/agents', 'POST', { name: 'Comptoir' });
  assert.ok(agent.body.data.token);
  assert.equal((await call('/settings/printing/agents', 'POST', { name: null })).status, 422);
  assert.equal((await call('/settings/printing/routes/1', 'DELETE')).status, 200);
  const printing = (await call('/settings/printing')).body.data;
  assert.deepEqual(printing.routes.map((rule) => rule.id), [2]);
  assert.ok(printing.agents.some((one) => one.name === 'Comptoir' && !('token' in one)));
  assert.equal((await call('/settings/carrier-reasons', 'POST', { label: 'Adresse incomplète', sort_order: null })).status, 201);
  assert.equal((await call('/settings/carrier-reasons/1', 'DELETE')).status, 200);
  assert.equal((await call('/settings/internal-carriers/2', 'PATCH', { active: true })).body.data.active, true);
  assert.equal((await call('/settings/mobile-releases/1/archive', 'POST')).status, 200);
  assert.ok((await call('/settings/mobile-releases')).body.data.every((release) => release.archived_at));
});

test('a synchronisation runs for three polls, then completes', async () => {
  const started = await call('/admin/synchronisations', 'POST', { integration_id: 1, scopes: ['statuses', 'images'] });
  assert.equal(started.status, 201);
  const id = started.body.id;
  assert.equal((await call('/admin/synchronisations?integration_id=1')).body.activeRun.id, id);
  const states = [];
  for (let poll = 0; poll < 4; poll += 1) states.push((await call(`/admin/synchronisations/${id}/statut`)).body.status);
  assert.deepEqual(states, ['running', 'running', 'running', 'completed']);
  const list = (await call('/admin/synchronisations?integration_id=1')).body;
  assert.equal(list.activeRun, null);
  assert.deepEqual(list.runs[0].payload.scopes, ['statuses', 'images']);
  assert.equal((await call('/admin/synchronisations', 'POST', { integration_id: 1, scopes: [] })).status, 422);
});
