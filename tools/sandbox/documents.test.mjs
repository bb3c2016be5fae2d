// The commercial documents of the sandbox: the editor's creations and
// updates for its six kinds, with the version lock.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';
import { withTotals } from './documents.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = (path, init = {}) => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers },
});
const send = (method, path, body) => call(path, { method, body: JSON.stringify(body) });
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

const line = { line_type: 'service', description: 'Pose', quantity: 2, unit_price_minor: 5000, discount_rate: 0, tax_rule_uuid: 'be-21', position: 0 };

test('the tax rules carry an id and the editor creates every kind', async () => {
  const rules = (await (await call('/tax-rules')).json()).data;
  assert.deepEqual(rules.slice(0, 2).map((rule) => [rule.id, rule.rate]), [['be-21', 21], ['be-12', 12]]);
  for (const [path, prefix] of [['quotes', 'DEV'], ['orders', 'BC'], ['delivery-notes', 'BL'], ['proformas', 'PF'], ['invoices', 'FAC'], ['credit-notes', 'AV']]) {
    const created = await send('POST', `/${path}`, { client_uuid: 'c1', client_snapshot: { display_name: 'Claire' }, document_date: '2026-12-10', lines: [line] });
    assert.equal(created.status, 201, path);
    const doc = (await created.json()).data;
    assert.match(doc.document_number, new RegExp(`^${prefix}-2026-\\d{4}$`));
    assert.equal(doc.current_version, 1);
    assert.equal(doc.total_minor, 12100);
    assert.equal(doc.lines[0].id, 1);
  }
  const refused = await send('POST', '/orders', { client_uuid: '', lines: [line] });
  assert.equal(refused.status, 422);
});

test('an update with the stored version goes through once; the same version again gets a 409', async () => {
  const body = { expected_version: 2, client_uuid: 'c2', client_snapshot: { display_name: 'Café' }, global_discount_rate: 10, lines: [line] };
  const first = await send('PUT', '/orders/1', body);
  assert.equal(first.status, 200);
  const saved = (await first.json()).data;
  assert.equal(saved.current_version, 3);
  assert.equal(saved.total_minor, 10890);
  assert.equal(saved.expected_version, undefined);
  const stale = await send('PUT', '/orders/1', body);
  assert.equal(stale.status, 409);
  assert.match((await stale.json()).message, /modifié entre-temps/);
  assert.equal((await send('PUT', '/orders/999', body)).status, 404);
});

test('each listed kind filters and pages; a detail answer carries its blocks; the actions change the stored document', async () => {
  const list = async (query) => (await (await call(query)).json());
  assert.equal((await list('/orders?page=1&per_page=30')).meta.total >= 3, true);
  const drafts = (await list('/orders?status=draft')).data;
  assert.ok(drafts.every((d) => d.status === 'draft') && drafts.some((d) => d.document_number === 'BC-2026-0002'));
  assert.deepEqual((await list('/delivery-notes?from=2026-12-04&to=2026-12-04')).data.map((d) => d.id), [2]);
  assert.deepEqual((await list('/orders?q=WEB-1042')).data.map((d) => d.id), [3]);
  assert.equal((await list('/credit-notes?client_uuid=2&peppol=1&per_page=30')).data.length, 1);
  const credit = await list('/credit-notes/2');
  assert.equal(credit.peppol.status, 'failed');
  assert.match(credit.peppol.error, /Peppol/);
  assert.equal(credit.settlement.balance_minor, 2120);
  assert.equal(credit.postal.addresses[0].complete, true);
  assert.equal((await list('/tickets/2')).can_invoice_customer, false);

  assert.equal((await send('POST', '/orders/2/status', { status: 'shipped' })).status, 422);
  assert.equal((await send('POST', '/orders/2/status', { status: 'confirmed' })).status, 200);
  assert.equal((await list('/orders/2')).data.status, 'confirmed');
  assert.equal((await send('POST', '/credit-notes/1/issue', {})).status, 200);
  assert.equal((await list('/credit-notes/1')).data.status, 'issued');
  assert.equal((await send('POST', '/credit-notes/2/payments', { amount: '5.00', method: 'cash' })).status, 200);
  assert.equal((await list('/credit-notes/2')).settlement.balance_minor, 1620);
  const pdf = await call('/orders/1/pdf');
  assert.equal(pdf.headers.get('content-type'), 'application/pdf');
  assert.equal((await list('/caisse/stores/1/settings')).data.effective_settings.printer.enabled, false);
});

test('orders of one client are grouped into one order, or invoiced; orders of two clients are refused', async () => {
  const grouped = await send('POST', '/orders/group', { orders: ['1', '1'], mode: 'orders' });
  assert.equal(grouped.status, 201);
  assert.match((await grouped.json()).data.document_number, /^BC-/);
  const mixed = await send('POST', '/orders/invoice-selection', { orders: ['1', '2'], mode: 'period', period_from: '2026-12-01', period_to: '2026-12-31' });
  assert.equal(mixed.status, 422);
  const invoice = await send('POST', '/orders/invoice-selection', { orders: ['1'], mode: 'orders' });
  assert.match((await invoice.json()).data.document_number, /^FAC-/);
});

// The totals by the editor's rules: each line rounded to the cent, half away
// from zero, then summed; the discount and the VAT rounded once each.
test('the totals round each line as the editor does, then sum', () => {
  const ctx = { company: { taxRules: [{ id: 'be-21', rate: 21 }, { code: 'be-6', rate: '6' }] } };
  const service = (quantity, unit, extra = {}) => ({ line_type: 'service', quantity, unit_price_minor: unit, discount_rate: 0, tax_rule_uuid: 'be-21', ...extra });
  const cases = [
    // Two lines of 1,5 × 0,03 €: 0,05 € each, 0,10 € in all.
    { name: 'half cents per line', lines: [service(1.5, 3), service(1.5, 3)], totals: [10, 0, 2, 12], each: [5, 5] },
    { name: 'a discount with a half cent', lines: [service(1, 451, { discount_rate: 0.5 })], totals: [449, 0, 94, 543], each: [449] },
    { name: 'a discount rate beyond 100 takes all', lines: [service(2, 1000, { discount_rate: 150 })], totals: [0, 0, 0, 0], each: [0] },
    { name: 'a discount line takes off', lines: [service(2, 1000), { line_type: 'discount', quantity: 1, unit_price_minor: -500, discount_rate: 0, tax_rule_uuid: 'be-21' }],
      totals: [1500, 0, 315, 1815], each: [2000, -500] },
    { name: 'options and layout lines count for nothing',
      lines: [service(1, 1000), service(1, 999, { metadata: { is_option: '1' } }), service(1, 999, { metadata: { is_option: true } }),
        { line_type: 'subtotal', quantity: 1, unit_price_minor: 0 }, { line_type: 'text', quantity: 3, unit_price_minor: 700 }],
      totals: [1000, 0, 210, 1210], each: [1000] },
    { name: 'a global rate and amount, the VAT lowered in proportion', global: { global_discount_rate: 10, global_discount_fixed_minor: 50 },
      lines: [service(1, 1005)], totals: [1005, 151, 179, 1033], each: [1005] },
    { name: 'two rates, each rounded once', global: { global_discount_rate: 5 },
      lines: [service(1.5, 701), service(3, 333, { tax_rule_uuid: 'be-6' }), service(0.5, 1, { tax_rule_uuid: 'be-6' })],
      totals: [2052, 103, 267, 2216], each: [1052, 999, 1] },
    { name: 'a fixed discount beyond the net takes the net', global: { global_discount_fixed_minor: 99999 },
      lines: [service(1, 250)], totals: [250, 250, 0, 0], each: [250] },
    { name: 'a net below zero takes no discount', global: { global_discount_rate: 50 },
      lines: [{ line_type: 'discount', quantity: 1, unit_price_minor: -300, tax_rule_uuid: 'be-21' }], totals: [-300, 0, -63, -363], each: [-300] },
  ];
  for (const c of cases) {
    const doc = withTotals(ctx, { ...c.global, lines: structuredClone(c.lines) });
    assert.deepEqual([doc.subtotal_minor, doc.discount_minor, doc.tax_minor, doc.total_minor], c.totals, c.name);
    const counted = doc.lines.filter((line) => line.total_minor !== undefined).map((line) => line.total_minor);
    assert.deepEqual(counted, c.each, c.name);
  }
});

test('a saved document carries the totals the editor showed', async () => {
  const half = { ...line, quantity: 1.5, unit_price_minor: 3 };
  const created = await send('POST', '/invoices', { client_uuid: 'c1', client_snapshot: { display_name: 'Claire' }, document_date: '2026-12-10', lines: [half, half] });
  const doc = (await created.json()).data;
  assert.deepEqual([doc.subtotal_minor, doc.tax_minor, doc.total_minor], [10, 2, 12]);
});
