// The production routes of the sandbox: the plan changed cell by cell, the
// sheet's adjustment and its printed PDF, and the store orders of a period.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const fetchRaw = (path, init = {}) => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers },
});
const call = (path, init = {}) => fetchRaw(path, init).then(async (answer) => ({ status: answer.status, body: await answer.json() }));
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the plan takes a quantity and an emptied day, and finds products', async () => {
  const plan = (await call('/production/plan')).body.data;
  assert.equal(plan.can_manage, true);
  assert.equal(plan.groups.length, 2);
  assert.equal(plan.groups.flatMap((group) => group.rows).length, 5);
  let row = (await call('/production/plan/11', { method: 'PUT', body: JSON.stringify({ weekday: 1, quantity: 2.5 }) })).body.data;
  assert.equal(row.days['1'], 2.5);
  row = (await call('/production/plan/11', { method: 'PUT', body: JSON.stringify({ weekday: 2, quantity: null }) })).body.data;
  assert.equal(row.days['2'], undefined);
  assert.equal(row.week, 2.5 + 24 + 24 + 30 + 36);
  assert.deepEqual((await call('/production/plan/products?q=cou')).body.data.map((p) => p.name), ['Couque suisse']);
});

test('an adjustment shows on the sheet, and the sheet prints as a PDF', async () => {
  const date = '2026-03-10';
  await call('/production/adjustments', { method: 'PUT', body: JSON.stringify({ date, key: 'plan-12', quantity: 12 }) });
  let rows = (await call(`/production/sheet?date=${date}`)).body.data.categories.flatMap((c) => c.rows);
  assert.equal(rows.find((r) => r.key === 'plan-12').to_produce, 12);
  await call('/production/adjustments', { method: 'PUT', body: JSON.stringify({ date, key: 'plan-12', quantity: null }) });
  rows = (await call(`/production/sheet?date=${date}`)).body.data.categories.flatMap((c) => c.rows);
  assert.equal(rows.find((r) => r.key === 'plan-12').adjusted, false);
  const pdf = await fetchRaw(`/production/imprimer?date=${date}`, { headers: { Accept: 'application/pdf' } });
  assert.equal(pdf.headers.get('content-type'), 'application/pdf');
  const dir = mkdtempSync(join(tmpdir(), 'production-'));
  try {
    writeFileSync(join(dir, 'production.pdf'), Buffer.from(await pdf.arrayBuffer()));
    assert.match(execFileSync('pdfinfo', [join(dir, 'production.pdf')], { encoding: 'utf8' }), /Pages:\s+1/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the store orders of a period come by day, and an order opens', async () => {
  const answer = (await call('/production/orders?from=2026-03-10&to=2026-03-12')).body.data;
  assert.deepEqual(answer.days.map((day) => day.date), ['2026-03-10', '2026-03-11']);
  assert.equal(answer.days[0].stores.length, 2);
  const reseller = (await call('/production/orders?from=2026-03-10&to=2026-03-10&store_uuid=st-gare')).body.data;
  assert.deepEqual(reseller.days[0].stores.map((store) => store.name), ['Épi de la Gare']);
  assert.equal((await call('/orders/1')).status, 200);
});
