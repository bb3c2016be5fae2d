// The till's back office in the sandbox: company settings over the values
// in force, a store's own settings over the company's, tills and objectives.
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
const send = (method, path, body) => call(path, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
const data = async (path) => (await (await call(path)).json()).data;
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the company settings keep an inactive stored method and lay their groups on the values in force', async () => {
  const settings = await data('/caisse/settings');
  assert.equal(settings.settings.ticket.auto_send_method_id, 7);
  assert.equal(settings.sending_methods.find((method) => method.id === 7).active, false);
  assert.equal(settings.effective_settings.printer.port, 9100);
  assert.equal(settings.effective_settings.display.price_mode, 'ttc');
  assert.equal((await send('PUT', '/caisse/settings', { settings: { display: { price_mode: 'ht' } } })).status, 200);
  assert.deepEqual((await data('/caisse/settings')).settings, { display: { price_mode: 'ht' } });
  assert.equal((await send('PUT', '/caisse/settings', { settings: [] })).status, 422);
});

test('a store inherits what it does not set and its saved settings come back', async () => {
  const stores = await data('/caisse/stores');
  assert.deepEqual(stores.map((store) => store.id), [1, 3, 4]);
  const first = await data('/caisse/stores/1/settings');
  assert.equal(first.settings.printer.paper_mm, 58);
  assert.equal(first.inherited_settings.printer.paper_mm, 80);
  assert.equal(first.effective_settings.printer.paper_mm, 58);
  assert.equal(first.effective_settings.printer.enabled, false);
  assert.equal((await send('PUT', '/caisse/stores/3/settings', { settings: { printer: { enabled: false } } })).status, 200);
  assert.deepEqual((await data('/caisse/stores/3/settings')).settings, { printer: { enabled: false } });
  assert.equal((await call('/caisse/stores/2/settings')).status, 404);
});

test('tills, objectives and the stock outbox change for the run', async () => {
  const created = await send('POST', '/caisse/tills', { name: null, store_uuid: '3' });
  assert.equal(created.status, 201);
  const till = (await created.json()).data;
  assert.equal(till.store_name, 'Kiosque de la gare');
  assert.equal((await send('PUT', `/caisse/tills/${till.id}`, { active: false })).status, 200);
  assert.equal((await data('/caisse/tills')).find((item) => item.id === till.id).active, false);
  assert.equal((await send('POST', '/caisse/tills', { name: 'X', store_uuid: '2' })).status, 422);

  const sellers = (await data('/caisse/objectives')).sellers;
  assert.deepEqual(sellers.map((seller) => seller.progress), [67.51, 135, null]);
  const month = { month: '2026-01', objectives: [{ keycloak_id: 'kc-sophie', target_minor: 125050 }] };
  assert.equal((await send('PUT', '/caisse/objectives', month)).status, 200);
  assert.equal((await data('/caisse/objectives')).sellers[2].target_minor, 125050);

  assert.equal((await send('POST', '/caisse/stock-outbox/41/retry')).status, 200);
  assert.equal((await data('/caisse/stock-outbox'))[0].attempts, 3);
});

test('payment accounts are created without giving their credentials back, and their terminals follow them', async () => {
  const before = await data('/caisse/payment-providers');
  assert.deepEqual(before.providers, ['mollie', 'sumup', 'fake']);
  assert.equal((await send('POST', '/caisse/payment-providers/accounts', { provider: 'mollie', mode: 'live', label: null, credentials: {} })).status, 422);
  const created = await send('POST', '/caisse/payment-providers/accounts', { provider: 'fake', mode: 'sandbox', label: null, credentials: {} });
  assert.equal(created.status, 201);
  const account = (await created.json()).data;
  assert.equal(JSON.stringify(account).includes('credentials'), false);
  assert.equal((await send('POST', `/caisse/payment-providers/accounts/${account.id}/sync`)).status, 200);
  assert.equal((await data('/caisse/payment-providers')).terminals.filter((t) => String(t.provider_account_id) === String(account.id)).length, 1);
  assert.equal((await send('DELETE', `/caisse/payment-providers/accounts/${account.id}`)).status, 200);
  assert.equal((await data('/caisse/payment-providers')).terminals.length, before.terminals.length);
});

test('a promotion saved from the dialog comes back as the list reads it', async () => {
  const body = { name: 'Pains du soir', label: 'Pains du soir', type: 'basket_amount_off', stacking: 'best', active: true,
    starts_at: null, ends_at: '2026-12-31', stores: ['1'], target_scope: 'selection', categories: [3], products: [], min_amount: '20,00', amount: '5,00' };
  const created = await send('POST', '/caisse/promotions', body);
  assert.equal(created.status, 201);
  const promotion = (await created.json()).data;
  assert.deepEqual([promotion.amount_minor, promotion.min_amount_minor, promotion.items], [500, 2000, [{ item_type: 'category', item_value: 3 }]]);
  assert.equal((await send('POST', `/caisse/promotions/${promotion.id}/toggle`)).status, 200);
  assert.equal((await data('/caisse/promotions')).find((item) => item.id === promotion.id).active, false);
  assert.equal((await data('/caisse/promotions/options')).stores.length, 3);
});

test('a store\'s payments: methods, a terminal for a till, a cash machine whose password is never answered', async () => {
  const first = await data('/caisse/stores/1/payments');
  assert.equal(first.methods.own, null);
  assert.deepEqual(first.tills.map((till) => till.payment_terminal_id), ['trm-1', null]);
  assert.equal(first.terminals.find((terminal) => terminal.id === 'trm-1').till, 'Caisse 1');
  assert.deepEqual(first.available_terminals.map((terminal) => terminal.id), ['trm-3']);
  assert.equal(JSON.stringify(first.cash_machines).includes('password'), false);
  assert.equal((await send('PUT', '/caisse/stores/1/payments/methods', { methods: [] })).status, 422);
  assert.equal((await send('PUT', '/caisse/stores/1/payments/methods', { methods: ['cash', 'card'] })).status, 200);
  assert.equal((await send('PUT', '/caisse/tills/caisse-centre-2', { store_uuid: '1', payment_terminal_id: 'trm-2' })).status, 200);
  assert.equal((await send('PUT', '/caisse/stores/1/cash-machines/cd-1', { name: 'CashDro', host: '10.0.0.9', use_https: true, username: 'a', pos_id: null, allow_manual_cash: false, enabled: false })).status, 200);
  const after = await data('/caisse/stores/1/payments');
  assert.deepEqual(after.methods.own, ['cash', 'card']);
  assert.equal(after.terminals.find((terminal) => terminal.id === 'trm-2').till, 'Caisse 2');
  assert.equal(after.cash_machines[0].host, '10.0.0.9');
});
