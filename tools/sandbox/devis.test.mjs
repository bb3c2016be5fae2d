// The quotes and surveys routes of the sandbox: the quotes filtered by status
// and paged, the surveys by step, a copy, and a survey turned into a quote.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = (path, init = {}, company = 'boulangerie-dupont') => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, 'Content-Type': 'application/json', ...init.headers },
}).then(async (answer) => ({ status: answer.status, body: await answer.json() }));

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the quotes are filtered by status and paged', async () => {
  const all = await call('/quotes?page=1&per_page=30');
  assert.equal(all.body.meta.total, 7);
  const statuses = new Set(all.body.data.map((quote) => quote.status));
  for (const status of ['draft', 'to_validate', 'sent', 'accepted', 'rejected', 'expired']) assert.ok(statuses.has(status), status);
  const drafts = await call('/quotes?status=draft&page=1&per_page=30');
  assert.deepEqual(drafts.body.data.map((quote) => quote.document_number), ['DEV-2026-0042']);
  const second = await call('/quotes?page=2&per_page=3');
  assert.equal(second.body.data.length, 3);
  assert.equal(second.body.meta.last_page, 3);
});

test('a survey ready for pricing becomes a quote, and a copy starts in the field', async () => {
  const ready = await call('/surveys?workflow_status=ready_for_pricing&page=1&per_page=30');
  assert.deepEqual(ready.body.data.map((survey) => survey.id), [301]);
  assert.equal((await call('/surveys?q=REL-2026-0303&page=1&per_page=30')).body.meta.total, 1);
  const refused = await call('/surveys/302/convert-to-quote', { method: 'POST', body: JSON.stringify({ tax_rule_uuid: 'be-21' }) });
  assert.equal(refused.status, 422);
  const made = await call('/surveys/301/convert-to-quote', { method: 'POST', body: JSON.stringify({ tax_rule_uuid: 'be-21' }) });
  assert.equal(made.status, 201);
  assert.equal(made.body.data.document_number, 'DEV-2026-0108');
  assert.equal((await call('/surveys/301')).body.data.workflow_status, 'quote_created');
  assert.equal((await call('/quotes?q=DEV-2026-0108&page=1&per_page=30')).body.meta.total, 1);
  const copy = await call('/surveys/302/duplicate', { method: 'POST' });
  assert.equal(copy.body.data.workflow_status, 'field_draft');
  assert.equal((await call(`/surveys/${copy.body.data.id}`)).body.data.title, 'Relevé terrasse (copie)');
  assert.equal((await call('/surveys?page=1&per_page=30', {}, 'menuiserie-martin')).body.meta.total, 1);
});
