// The till's payment routes of the sandbox: a terminal payment completed
// after two polls or cancelled, a gift card debited and credited back once
// per payment uuid, the unattached card payment finished by a checkout,
// the pending sale confirmed on replay, the ticket lookup and its invoice.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { planNext } from './next_answers.mjs';
import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'caisse').prefix;
let server;
let router;
let origin;
let token;
const call = (path, init = {}, auth = token) => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: `Bearer ${auth}`, 'X-Caisse-Instance-Id': 'poste-p', 'X-Vortan-Company-Slug': 'menuiserie-martin', 'Content-Type': 'application/json' },
});
const post = (path, body) => call(path, { method: 'POST', body: JSON.stringify(body ?? {}) });
const data = async (answer) => (await answer).json().then((j) => j.data);

before(async () => {
  router = createRouter(loadData(dataDir));
  server = createServer(router);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const sellers = await data(call('/v1/terminal/users', {}, 'sandbox-test'));
  const unlocked = await data(call('/v1/terminal/unlock', { method: 'POST', body: JSON.stringify({ utilisateur_keycloak_id: sellers[0].keycloak_id, pin: '654321' }) }, 'sandbox-test'));
  token = unlocked.access_token;
});
after(() => server.close());

test('a terminal payment completes after two polls; a cancelled one stays cancelled', async () => {
  const created = await post('/v1/terminal/terminal-payments', { payment_uuid: 'tp-x', quote_uuid: 'q', amount_minor: 1200 });
  assert.equal(created.status, 201);
  assert.equal((await created.json()).data.state, 'pending');
  assert.equal((await data(call('/v1/terminal/terminal-payments/tp-x'))).state, 'processing');
  const done = await data(call('/v1/terminal/terminal-payments/tp-x'));
  assert.deepEqual(done, { state: 'completed', message: 'Paiement accepté.', amount_minor: 1200 });
  assert.equal((await data(post('/v1/terminal/terminal-payments/tp-x/cancel'))).state, 'completed');

  await post('/v1/terminal/terminal-payments', { payment_uuid: 'tp-y', quote_uuid: 'q', amount_minor: 500 });
  assert.equal((await data(post('/v1/terminal/terminal-payments/tp-y/cancel'))).state, 'cancelled');
  assert.equal((await data(call('/v1/terminal/terminal-payments/tp-y'))).state, 'cancelled');
});

test('a terminal payment whose create answer is lost exists all the same, once', async () => {
  planNext(router.data, 'terminal-payment', 'lost');
  await assert.rejects(post('/v1/terminal/terminal-payments', { payment_uuid: 'tp-lost', quote_uuid: 'q', amount_minor: 390 }));
  // Followed up under its uuid, it goes through; sent again, it is the same payment.
  assert.equal((await data(call('/v1/terminal/terminal-payments/tp-lost'))).state, 'processing');
  const again = await post('/v1/terminal/terminal-payments', { payment_uuid: 'tp-lost', quote_uuid: 'q', amount_minor: 390 });
  assert.equal(again.status, 201);
  assert.deepEqual((await again.json()).data, { state: 'processing', message: 'Saisie du code sur le terminal…', amount_minor: 390 });
  assert.throws(() => planNext(router.data, 'terminal-payment', 'pending'), /no mode/);
});

test('a gift card is debited once per payment uuid and credited back once', async () => {
  const card = await data(call('/v1/terminal/gift-cards/mm-cadeau-25'));
  assert.equal(card.balance_minor, 2500);
  assert.equal((await call('/v1/terminal/gift-cards/NOPE')).status, 404);
  const debit = () => data(post('/v1/terminal/gift-cards/MM-CADEAU-25/redeem', { amount_minor: 3000, payment_uuid: 'pay-1' }));
  assert.deepEqual(await debit(), { debited_minor: 2500, balance_minor: 0 });
  assert.deepEqual(await debit(), { debited_minor: 2500, balance_minor: 0 });
  const credit = () => data(post('/v1/terminal/gift-cards/MM-CADEAU-25/credit', { integration_uuid: card.integration_uuid, payment_uuid: 'pay-1' }));
  assert.equal((await credit()).balance_minor, 2500);
  assert.equal((await credit()).balance_minor, 2500);
  assert.equal((await post('/v1/terminal/gift-cards/MM-CADEAU-OLD/redeem', { amount_minor: 100, payment_uuid: 'pay-2' })).status, 422);
});

test('the unattached payment becomes a sale, which the lookup then finds and invoices', async () => {
  const [payment] = await data(call('/v1/terminal/terminal-payments/unattached'));
  const body = { sale_uuid: 's-u1', quote_uuid: payment.quote_uuid, payments: [{ method: 'card', amount_minor: payment.amount_minor, terminal_payment_id: payment.id }] };
  const sale = await data(post('/v1/terminal/sales/checkout', body));
  assert.equal(sale.state, 'completed');
  assert.match(sale.response.receipt_identity.logo_data_uri, /^data:image\/png;base64,/);
  assert.equal((await data(call('/v1/terminal/gift-card-shops'))).length, 1);
  assert.equal((await data(post('/v1/terminal/sales/checkout', body))).response.document_number, sale.response.document_number);
  assert.deepEqual(await data(call('/v1/terminal/terminal-payments/unattached')), []);

  const found = await data(call(`/v1/terminal/sales/lookup?document_number=${encodeURIComponent(` ${sale.response.document_number} `)}`));
  assert.equal(found.sale_uuid, 's-u1');
  assert.equal((await call('/v1/terminal/sales/lookup?document_number=T-0')).status, 404);
  const issued = await data(post('/v1/terminal/sales/s-u1/invoice-customer', { client_uuid: '601' }));
  assert.equal(issued.client_name, 'Luc Renard');
  assert.equal(issued.emailed, true);
  assert.equal((await post('/v1/terminal/sales/s-u1/invoice-customer', { client_uuid: '999' })).status, 422);
});

test('a pending sale is confirmed on replay and leaves the list', async () => {
  const [pending] = await data(call('/v1/terminal/sales/pending'));
  const replayed = await data(call(`/v1/terminal/sales/${pending.sale_uuid}`));
  assert.equal(replayed.state, 'completed');
  assert.equal(replayed.response.document_number, 'T-2026-0040');
  assert.deepEqual(await data(call('/v1/terminal/sales/pending')), []);
});

test('a checkout carries the lines and totals of the quote it settles', async () => {
  const quote = await data(post('/v1/terminal/sales/quote', { lines: [{ product_uuid: 'p0000000-0000-4000-8000-000000000104', quantity: 2 }] }));
  const sale = await data(post('/v1/terminal/sales/checkout', { sale_uuid: 's-q1', quote_uuid: quote.quote_uuid, payments: [{ method: 'cash', amount_minor: quote.totals.total_minor }] }));
  assert.equal(sale.response.quote.lines.length, 1);
  assert.equal(sale.response.totals.total_minor, 780);
  assert.equal(sale.response.totals.tax_breakdown.length, 1);
  assert.deepEqual(sale.response.payments, [{ method: 'cash', amount_minor: 780 }]);
});
