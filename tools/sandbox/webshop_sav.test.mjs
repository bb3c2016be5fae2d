// The after-sales lists and statistics, the actions moving the sample cases
// on, the admin actions under the shop header, the return label and the
// manual case form with its four creations.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'webshop').prefix;
let server;
let origin;
const call = (path, method = 'GET', body, headers = {}) => fetch(`${origin}${prefix}${path}`, {
  method,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', Accept: 'application/json',
    ...(body ? { 'Content-Type': 'application/json' } : {}), ...headers },
  body: body ? JSON.stringify(body) : undefined,
});
const json = async (...args) => (await call(...args)).json();
const shop1 = { 'X-Webshop-Integration': '1' };

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the lists by scope and shop, the statistics by period', async () => {
  const active = (await json('/pilotage/sav?scope=active')).data;
  assert.ok(active.some((c) => c.id === 704 && c.status === 'submitted' && c.order.order_number === 'WEB-1038'));
  assert.ok(active.every((c) => !['resolved', 'refused', 'cancelled'].includes(c.status)));
  const closed = (await json('/pilotage/sav?scope=closed')).data;
  assert.deepEqual(closed.map((c) => c.status).sort(), ['cancelled', 'refused', 'resolved']);
  assert.equal((await json('/pilotage/sav?scope=active&integration_id=2')).data.length, 0);
  const year = (await json('/pilotage/sav/statistiques?days=365')).data;
  assert.ok(year.by_reason.length > 2 && year.trend.some((row) => row.cases === 0) && year.by_shop.length === 2);
  assert.equal((await json('/pilotage/sav/statistiques?days=90&integration_id=1')).data.by_shop.length, 1);
  assert.equal((await call('/pilotage/sav/statistiques?days=7')).status, 422);
});

test('a complaint accepted with a voucher, then settled; a second review refused', async () => {
  const accepted = await json('/pilotage/sav/704/review', 'POST', { decision: 'accept', resolution: 'voucher' });
  assert.equal(accepted.data.status, 'decided');
  assert.equal((await call('/pilotage/sav/704/review', 'POST', { decision: 'refuse' })).status, 422);
  assert.equal((await json('/pilotage/sav/704/settle', 'POST')).data.status, 'resolved');
  assert.equal((await json('/pilotage/sav/704')).data.status, 'resolved');
});

test('the admin actions answer only under the case shop; the label is a PDF once made', async () => {
  assert.equal((await call('/admin/sav/703/retour/etiquette', 'POST', {})).status, 404);
  assert.equal((await call('/admin/sav/703/retour/etiquette')).status, 404);
  assert.equal((await call('/admin/sav/703/retour/etiquette', 'GET', undefined, shop1)).status, 404);
  assert.equal((await call('/admin/sav/703/retour/etiquette', 'POST', {}, shop1)).status, 200);
  const label = await call('/admin/sav/703/retour/etiquette', 'GET', undefined, shop1);
  assert.equal(label.headers.get('content-type'), 'application/pdf');
  assert.equal(Buffer.from(await label.arrayBuffer()).subarray(0, 5).toString(), '%PDF-');
  assert.equal((await call('/admin/sav/703/retour/articles', 'POST', { items: { 8101: 2 } }, shop1)).status, 422);
  const chosen = await json('/admin/sav/703/retour/articles', 'POST', { items: { 8101: 1, 8102: 0 } }, shop1);
  assert.deepEqual(chosen.data.issues.map((i) => i.product_name), ['Cramique au sucre']);
  assert.equal((await call('/admin/sav/703/email-banque', 'POST', {}, shop1)).status, 422);
  assert.equal((await json('/admin/sav/703/retour/annuler', 'POST', {}, shop1)).data.status, 'cancelled');
});

test('the manual form: one order, several matches, and the four creations', async () => {
  const form = (await json('/pilotage/sav/manuel?integration_id=1&reference=web-1038')).data;
  assert.equal(form.order.reference, 'WEB-1038');
  assert.equal(form.order.sav_enabled, true);
  assert.ok(form.lines.every((line) => Number.isInteger(line.id)) && 'other' in form.reasons && 'examine' in form.solutions);
  const several = (await json('/pilotage/sav/manuel?integration_id=1&reference=example.test')).data;
  assert.ok(several.matches.length > 1);
  assert.equal((await json('/pilotage/sav/manuel?integration_id=2&reference=MKT-88-2210')).data.order.sav_enabled, false);
  assert.equal((await call('/pilotage/sav/manuel?integration_id=1&reference=personne')).status, 404);

  const line = form.lines[0].id;
  const withdrawal = await json('/pilotage/sav/retractations', 'POST', { integration_id: 1, reference: 'WEB-1038', items: { [line]: 1 } });
  assert.equal(withdrawal.data.origin, 'withdrawal');
  assert.equal((await json(`/admin/sav/${withdrawal.data.id}`, 'GET', undefined, shop1)).data.case.order.lines.length, 2);
  assert.equal((await json('/pilotage/sav/retours', 'POST', { integration_id: 1, reference: 'WEB-1038', items: { [line]: 1 }, note: '' })).data.origin,
    'customer_return');
  assert.equal((await json('/pilotage/sav/complaints', 'POST', { integration_id: 1, reference: 'WEB-1038', ignore_deadline: false })).data.status,
    'awaiting_customer');
  assert.equal((await call('/pilotage/sav/manuel', 'POST', { integration_id: 1, reference: 'WEB-1038', reason: 'other', solution: 'examine',
    items: { [line]: 1 } })).status, 422);
  const plain = await json('/pilotage/sav/manuel', 'POST', { integration_id: 1, reference: 'WEB-1038', reason: 'damaged', solution: 'voucher',
    items: { [line]: 1 } });
  assert.equal(plain.data.reason_label, 'Produit abîmé');
  assert.equal((await call('/pilotage/sav/retours', 'POST', { integration_id: 1, reference: 'WEB-1038', items: {} })).status, 422);
});
