// Quotes and invoices of the sandbox as their detail page uses them.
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
const send = async (method, path, body) => {
  const response = await call(path, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
  return [response.status, await response.json()];
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('invoices list, detail with its blocks, Peppol resend, payment and credit note', async () => {
  const [, list] = await send('GET', '/invoices?q=F-2026&page=1&per_page=30');
  assert.ok(list.data.some((doc) => doc.document_number === 'F-2026-0131'));
  const [, failed] = await send('GET', '/invoices/f-2026-0131');
  assert.deepEqual([failed.peppol.status, failed.peppol.can_send, failed.settlement.balance_minor], ['failed', true, 25000]);
  assert.equal(failed.capabilities.credit_view, true);
  assert.equal((await send('POST', '/invoices/f-2026-0131/peppol'))[1].message, 'Facture mise en file d’envoi sur le réseau Peppol.');
  assert.equal((await send('GET', '/invoices/f-2026-0131'))[1].peppol.can_send, false);
  assert.equal((await send('POST', '/invoices/f-2026-0131/payments', { payment_date: '2026-12-01', method: 'cash', amount: '300.00' }))[0], 422);
  assert.equal((await send('POST', '/invoices/f-2026-0131/payments', { payment_date: '2026-12-01', method: 'cash', amount: '50.00' }))[0], 200);
  const [status, credit] = await send('POST', '/invoices/f-2026-0131/credit-note');
  assert.equal(status, 201);
  assert.equal(credit.data.total_minor, 20000);
  assert.equal((await send('GET', `/credit-notes/${credit.data.id}`))[1].data.document_number, credit.data.document_number);
  assert.equal((await send('GET', '/invoices/f-2026-0131'))[1].settlement.balance_minor, 0);
  assert.equal((await send('POST', '/invoices/f-2026-0160/issue'))[0], 200);
  assert.equal((await send('POST', '/invoices/f-2026-0160/issue'))[0], 422);
});

test('a quote changes status, restores a version, links a work site and takes a joined file by its name', async () => {
  assert.equal((await send('POST', '/quotes/2/status', { status: 'sent' }))[0], 422);
  assert.equal((await send('POST', '/quotes/2/status', { status: 'to_validate' }))[0], 200);
  assert.equal((await send('POST', '/quotes/2/status', { status: 'draft' }))[0], 200);
  const [, versions] = await send('GET', '/quotes/2/versions');
  assert.deepEqual(versions.data.map((row) => row.current), [true]);
  assert.equal((await send('PUT', '/quotes/2/chantier', { chantier_id: 1 }))[1].data.chantier_id, 1);
  assert.equal((await send('PUT', '/quotes/2/chantier', { chantier_id: null }))[1].data.chantier_id, null);

  const form = new FormData();
  form.append('file', new Blob(['%PDF-1.4 plan']), 'devis.pdf');
  const upload = await fetch(`${origin}${base}/quotes/2/attachments`, {
    method: 'POST', body: form, headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
  });
  assert.equal(upload.status, 201);
  const { data } = await upload.json();
  const [, detail] = await send('GET', '/quotes/2');
  assert.deepEqual(detail.data.attachments.map((a) => [a.name, a.mime_type]), [['devis.pdf', 'application/pdf']]);
  const back = await call(`/quotes/2/attachments/${data.id}`);
  assert.equal(await back.text(), '%PDF-1.4 plan');
  assert.equal((await call('/quotes/41/attachments/a-1')).status, 200);
});

test('the reminders list, a level sent, a pause, an exclusion, a letter with its five options, and the proposed letter options', async () => {
  const [, list] = await send('GET', '/invoice-reminders');
  assert.equal(list.data.length, 4);
  assert.deepEqual(list.data.map((row) => row.excluded), [false, false, false, true]);
  assert.equal((await send('POST', '/invoice-reminders/f-2026-0131/send', { level_id: '2' }))[1].message, 'Deuxième rappel envoyée par e-mail.');
  assert.equal((await send('POST', '/invoice-reminders/f-2026-0150/send', { level_id: '3' }))[0], 422);
  assert.equal((await send('POST', '/invoice-reminders/f-2026-0142/pause', { paused: false }))[1].message, 'Relances reprises.');
  assert.equal((await send('POST', '/invoice-reminders/exclusions', { client_uuid: 'c0000000-0000-4000-8000-000000000004', excluded: false }))[0], 200);
  const options = { address_key: 'a3', delivery_product: 'registered', print_mode: 'duplex', print_spectrum: 'color', address_position: 'left' };
  assert.equal((await send('POST', '/invoice-reminders/f-2026-0131/postal', { ...options, address_key: 'a3b' }))[0], 422);
  assert.equal((await send('POST', '/invoice-reminders/f-2026-0131/postal', options))[0], 200);
  const [, after] = await send('GET', '/invoice-reminders');
  assert.deepEqual([after.data[0].next_level.id, after.data[2].paused, after.data[3].excluded, after.exclusions.length], [3, false, false, 1]);
  const [, first] = await send('POST', '/postal/price', { address_key: 'a3', document_id: 'f-2026-0131', kind: 'reminder' });
  assert.deepEqual([first.data.options.print_mode, first.data.options.print_spectrum, first.data.pages], ['duplex', 'color', 2]);
  const [, later] = await send('POST', '/postal/price', options);
  assert.equal(later.data.price, '7,30 €');
  assert.equal(later.data.options, undefined);
});
