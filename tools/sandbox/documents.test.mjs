// The commercial documents of the sandbox: the editor's creations and
// updates for its six kinds, with the version lock.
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
