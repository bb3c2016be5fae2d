// The business settings routes of the sandbox: the Peppol readiness that
// follows the company address, the access-point account write, and the
// legal mention of a tax rule, the document presentation and its preview.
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
const call = (path, init = {}) => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers },
}).then(async (answer) => ({ status: answer.status, body: await answer.json() }));
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the Peppol readiness follows the address, and the account write never answers the key', async () => {
  let readiness = (await call('/settings/peppol')).body.data;
  assert.equal(readiness.checks.find((c) => c.key === 'address').ok, false);
  assert.equal(readiness.can_fill_from_vat, true);
  assert.ok(readiness.account.participants.length > 0);
  assert.ok(readiness.account.webhooks.incoming && readiness.account.webhooks.outgoing);
  assert.equal((await call('/settings/address-from-vat', { method: 'POST' })).status, 200);
  readiness = (await call('/settings/peppol')).body.data;
  assert.equal(readiness.checks.find((c) => c.key === 'address').ok, true);
  assert.equal(readiness.can_fill_from_vat, false);

  const saved = await call('/settings/peppol/account', { method: 'PUT', body: JSON.stringify({ environment: 'production', api_key: 'k-123', active: false }) });
  assert.equal(saved.status, 200);
  assert.equal(saved.body.data.account.environment, 'production');
  assert.equal(saved.body.data.account.active, false);
  assert.ok(!JSON.stringify(saved.body).includes('k-123'));
});

test('a tax rule keeps its legal mention by id', async () => {
  const rules = (await call('/tax-rules')).body.data;
  assert.ok(rules.every((rule) => rule.id !== undefined));
  const { id } = rules[0];
  assert.equal((await call(`/settings/tax-rules/${id}`, { method: 'PUT', body: JSON.stringify({ legal_mention: 'Art. 39' }) })).status, 200);
  assert.equal((await call('/tax-rules')).body.data[0].legal_mention, 'Art. 39');
  assert.equal((await call('/settings/tax-rules/999', { method: 'PUT', body: '{"legal_mention":null}' })).status, 404);
});

test('the document presentation saves its choices as multipart and previews them as a PDF', async (t) => {
  const documents = (await call('/settings/documents')).body.data;
  assert.deepEqual(Object.keys(documents.templates), ['classique', 'moderne', 'epure']);
  assert.deepEqual(Object.keys(documents.fonts), ['inter', 'source_serif', 'dejavu']);
  assert.ok(documents.profiles.moderne && !documents.profiles.classique && documents.has_logo === true);

  const form = (fields) => {
    const body = new FormData();
    for (const [name, value] of Object.entries(fields)) body.append(name, value);
    return body;
  };
  const raw = (path, body) => fetch(`${origin}${base}${path}`, {
    method: 'POST', body, headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
  });
  const preview = await raw('/settings/documents/preview',
    form({ template: 'classique', primary: '#1F3A5F', secondary: '#7A8CA5', font: 'inter', document_type: 'quote' }));
  assert.equal(preview.headers.get('content-type'), 'application/pdf');
  const pdf = Buffer.from(await preview.arrayBuffer());
  const dir = mkdtempSync(join(tmpdir(), 'sandbox-preview-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'apercu.pdf'), pdf);
  assert.match(execFileSync('pdfinfo', [join(dir, 'apercu.pdf')], { encoding: 'utf8' }), /Pages:\s+1/);
  assert.match(execFileSync('pdftotext', [join(dir, 'apercu.pdf'), '-'], { encoding: 'utf8' }), /Devis n° 2026-0042/);

  const saved = await raw('/settings/documents', form({ template: 'classique', primary: '#112233', secondary: '#445566', font: 'inter', remove_logo: '1' }));
  assert.equal(saved.status, 200);
  const after = (await call('/settings/documents')).body.data;
  assert.equal(after.template, 'classique');
  assert.deepEqual(after.profiles.classique, { primary: '#112233', secondary: '#445566', font: 'inter' });
  assert.equal(after.has_logo, false);
});
