// The clients list routes of the sandbox: search, filters and pages, the
// clients to review, the settings and the Organilog import.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'clients').prefix;
let server;
let origin;
const call = (path, company, init = {}) => fetch(`${origin}${base}${path}`, {
  ...init, headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, ...init.headers },
});
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('lists the generated clients page by page, sorted, with their filters', async () => {
  const first = await (await call('/clients?main_list=1&page=1&per_page=100', 'menuiserie-martin')).json();
  assert.equal(first.meta.total, 152);
  assert.equal(first.meta.last_page, 2);
  assert.equal(first.data.length, 100);
  const names = first.data.map((c) => c.display_name);
  assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b, 'fr', { sensitivity: 'base' })));
  assert.ok(names.some((n) => /^\d/.test(n)) && names.some((n) => /^[ÉÇÖŒ]/.test(n)));

  const active = await (await call('/clients?status=active&per_page=200', 'menuiserie-martin')).json();
  const archived = await (await call('/clients?status=archived&per_page=200', 'menuiserie-martin')).json();
  assert.equal(active.meta.total + archived.meta.total, 152);
  const stores = await (await call('/clients?origin=stores&per_page=200', 'menuiserie-martin')).json();
  assert.ok(stores.data.length > 0 && stores.data.every((c) => c.origin === 'stores'));
  const resellers = await (await call('/clients?is_reseller=1&per_page=200', 'menuiserie-martin')).json();
  assert.ok(resellers.data.length > 0 && resellers.data.every((c) => c.is_reseller === true));
  // A search reads names, addresses and phones.
  const byCity = await (await call('/clients?q=namur&per_page=200', 'menuiserie-martin')).json();
  assert.ok(byCity.data.length > 0 && byCity.data.every((c) => c.addresses.some((a) => a.city === 'Namur')));
  const byPhone = await (await call(`/clients?q=${encodeURIComponent('470 101')}&per_page=200`, 'menuiserie-martin')).json();
  assert.ok(byPhone.data.length > 0);
  const review = await (await call('/clients/review', 'menuiserie-martin')).json();
  assert.ok(review.data.length > 0 && review.data.every((c) => c.needs_review === true));
});

test('gives and changes the clients settings of each company', async () => {
  assert.deepEqual(await (await call('/settings', 'boulangerie-dupont')).json(), { data: { show_store_customers: true } });
  const changed = await call('/settings', 'menuiserie-martin', {
    method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ show_store_customers: true }),
  });
  assert.deepEqual(await changed.json(), { data: { show_store_customers: true } });
  const stores = await (await call('/clients?origin=stores', 'boulangerie-dupont')).json();
  assert.deepEqual(stores.data.map((c) => c.id).sort(), [2, 3]);
});

test('imports an Organilog file: created, updated and skipped lines', async () => {
  const form = new FormData();
  form.append('source', 'organilog');
  form.append('file', new Blob(['nom;email\n"Nouveau; Client";n@exemple.test\nClaire Lambert;claire@exemple.test\n;x@y.z\n']), 'export.csv');
  const answer = await call('/clients/import', 'boulangerie-dupont', { method: 'POST', body: form });
  assert.equal(answer.status, 200);
  assert.deepEqual(await answer.json(), { created_count: 1, updated_count: 1, skipped_count: 1 });
  const found = await (await call('/clients?q=nouveau', 'boulangerie-dupont')).json();
  assert.deepEqual(found.data.map((c) => c.display_name), ['Nouveau; Client']);
});

test('looks companies up by VAT number', async () => {
  const lookup = async (vat) => (await (await call('/company-lookup', 'menuiserie-martin', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ vat_number: vat }),
  })).json()).data;
  const structured = await lookup('BE 0417.497.106');
  assert.equal(structured.valid, true);
  assert.equal(structured.city, 'Bruxelles');
  const oneLine = await lookup('0203201340');
  assert.equal(oneLine.valid, true);
  assert.equal(oneLine.street, undefined);
  assert.equal((await lookup('BE0999999970')).valid, false);
});
