// The purchase invoice and expense routes of the sandbox: the list and its
// filters, the raw document and attachments, a refund and a lock; the
// expenses over two pages with their "meta", a new one, its payment and lock.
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
const json = (method, body) => ({ method, body: JSON.stringify(body ?? {}) });
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('lists the purchase documents, filtered by review status and locking', async () => {
  const all = await (await call('/purchase-invoices?page=1&per_page=30')).json();
  assert.equal(all.meta.total, 16);
  const review = await (await call('/purchase-invoices?status=review')).json();
  assert.ok(review.data.every((i) => i.status !== 'validated'));
  const note = review.data.find((i) => i.document_type === 'credit_note');
  assert.equal(note.locked, true);
  assert.equal(note.supplier_name, undefined);
  const unlocked = await (await call('/purchase-invoices?locked=0')).json();
  assert.ok(unlocked.data.every((i) => !i.locked));
  assert.ok((await (await call('/purchase-invoices?q=118')).json()).data.some((i) => i.id === 1));
});

test('answers the document and the attachments raw, then records a refund and a lock', async () => {
  const invoice = (await (await call('/purchase-invoices/1')).json()).data;
  assert.equal(invoice.attachments[1].filename, '../facture.xml');
  assert.ok(invoice.warnings.some((w) => !w.trim()));
  assert.ok(invoice.extraction_error);
  const pdf = await call('/purchase-invoices/1/document?format=pdf');
  assert.equal(pdf.headers.get('content-type'), 'application/pdf');
  assert.equal(Buffer.from(await pdf.arrayBuffer()).subarray(0, 4).toString(), '%PDF');
  const xml = await call('/purchase-invoices/1/attachments/1');
  assert.equal(xml.headers.get('content-type'), 'application/xml');
  assert.equal((await call('/purchase-invoices/1/attachments/9')).status, 404);

  const refund = await call('/purchase-invoices/2/payments', json('POST', { payment_date: '2026-12-15', method: 'transfer', amount: '60.50' }));
  assert.equal(refund.status, 201);
  assert.equal((await refund.json()).message, undefined);
  const settled = (await (await call('/purchase-invoices/2')).json()).data.settlement;
  assert.deepEqual([settled.paid_minor, settled.balance_minor, settled.can_pay], [6050, 0, false]);
  assert.equal((await call('/purchase-invoices/2/payments', json('POST', { payment_date: '2026-12-15', method: 'transfer', amount: '1.00' }))).status, 422);
  assert.equal((await call('/purchase-invoices/2/lock', json('POST'))).status, 200);
  assert.equal((await (await call('/purchase-invoices/2')).json()).data.can_lock, false);
});

test('lists 40 expenses of this year on two pages with categories, totals and the right to manage', async () => {
  const year = new Date().getFullYear();
  const first = await (await call(`/expenses?from=${year}-01-01&to=${year}-12-31&page=1&per_page=30`)).json();
  assert.equal(first.meta.total, 40);
  assert.equal(first.meta.last_page, 2);
  assert.equal(first.meta.can_manage, true);
  assert.ok(first.meta.categories.some((c) => !/^#?[0-9a-f]+$/i.test(c.color)));
  assert.ok(first.meta.totals.period_minor > first.meta.totals.pending_minor);
  const second = await (await call(`/expenses?from=${year}-01-01&to=${year}-12-31&page=2&per_page=30`)).json();
  assert.equal(second.data.length, 10);
  const overdue = await (await call('/expenses?status=overdue')).json();
  assert.ok(overdue.data.length >= 1 && overdue.data.every((e) => e.overdue && e.status_label === 'En retard'));
  assert.ok((await (await call('/expenses?status=paid')).json()).data.every((e) => e.payment_status === 'paid'));
  assert.ok((await (await call('/expenses?category=2')).json()).data.every((e) => e.category?.id === 2));
  const categories = await (await call('/expense-categories')).json();
  assert.equal(categories.data.length, 5);
});

test('stores a new expense, pays it and locks it', async () => {
  const refused = await call('/expenses', json('POST', { label: ' ', amount: 0, expense_date: '2026-12-15' }));
  assert.equal(refused.status, 422);
  const created = await call('/expenses', json('POST', { label: 'Taxi', expense_category_id: '4', expense_date: '2026-12-15', amount: 12.5, tax: 0.0,
    currency: 'EUR', payment_status: 'pending', recurrence: 'none' }));
  assert.equal(created.status, 201);
  const expense = (await created.json()).data;
  assert.deepEqual([expense.amount_minor, expense.category.name, expense.status_label], [1250, 'Télécom', 'À payer']);
  const paid = (await (await call(`/expenses/${expense.id}/pay`, json('POST'))).json()).data;
  assert.deepEqual([paid.payment_status, paid.status_label], ['paid', 'Payé']);
  const locked = (await (await call(`/expenses/${expense.id}/lock`, json('POST'))).json()).data;
  assert.deepEqual([locked.locked, locked.can_lock], [true, false]);
});
