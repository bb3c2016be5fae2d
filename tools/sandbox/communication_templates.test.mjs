// The sandbox's message templates and mailbox settings: versions saved and
// reset, previews filled, the mailbox samples with their test outcomes.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = async (method, path, body) => {
  const response = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
};

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('templates: three, the invoice customised for French e-mail; save, reset, preview and test', async () => {
  const list = (await call('GET', '/communication/templates')).body.data;
  assert.deepEqual(list.map((t) => t.key), ['invoice.issued', 'password_reset', 'newsletter']);
  assert.deepEqual(list[0].customized, ['email/fr']);
  assert.equal(list[2].priority, 'bulk');
  const one = (await call('GET', '/communication/templates/invoice.issued')).body.data;
  assert.ok(one.variables.client !== undefined);
  assert.equal(one.channels.email.fr.custom, true);

  assert.equal((await call('PUT', '/communication/templates/password_reset/sms/nl', { body: 'Link: {{lien}}' })).status, 200);
  const saved = (await call('GET', '/communication/templates/password_reset')).body.data.channels.sms.nl;
  assert.deepEqual([saved.custom, saved.version, saved.body], [true, 1, 'Link: {{lien}}']);
  await call('DELETE', '/communication/templates/password_reset/sms/nl', {});
  assert.equal((await call('GET', '/communication/templates/password_reset')).body.data.channels.sms.nl, undefined);

  const email = (await call('POST', '/communication/templates/invoice.issued/preview', { channel: 'email', locale: 'fr', draft: { subject: 'Facture {{numero}}', body: '<p>{{client}}</p>' } })).body.data;
  assert.equal(email.subject, 'Facture F-2026-0142');
  assert.match(email.body, /^<p>Mme Janssens<\/p>/);
  const sms = (await call('POST', '/communication/templates/invoice.issued/preview', { channel: 'sms', locale: 'fr', draft: { body: 'x'.repeat(161) } })).body.data;
  assert.deepEqual(sms.sms, { characters: 161, segments: 2 });
  assert.equal((await call('POST', '/communication/templates/invoice.issued/test', { channel: 'sms', locale: 'fr', recipient: '+32470000000' })).status, 200);
});

test('mailboxes: four samples, a failing test with errors, a password never sent back, collaborators by q', async () => {
  const list = (await call('GET', '/mail/settings/mailboxes')).body.data;
  assert.deepEqual(list.map((m) => m.label), ['Contact', 'Commandes', 'Facturation', 'Ancienne boîte']);
  const failed = await call('POST', '/mail/settings/mailboxes/2/test', {});
  assert.equal(failed.status, 422);
  assert.ok(failed.body.errors);
  assert.equal((await call('POST', '/mail/settings/mailboxes/1/test', {})).body.ok, true);

  const created = await call('POST', '/mail/settings/mailboxes', { label: 'Essai', email: 'essai@exemple.test', password: 'secret-123', imap_port: 993, smtp_port: 465, active: true });
  assert.equal(created.status, 201);
  const id = created.body.data.id;
  const detail = (await call('GET', `/mail/settings/mailboxes/${id}`)).body.data;
  assert.ok(!JSON.stringify(detail).includes('secret-123'));
  assert.equal(detail.users.length, 1);
  await call('PUT', `/mail/settings/mailboxes/${id}`, { label: 'Essai 2', email: 'essai@exemple.test', users: [], active: false });
  assert.deepEqual((await call('GET', `/mail/settings/mailboxes/${id}`)).body.data.users, []);
  await call('DELETE', `/mail/settings/mailboxes/${id}`, {});
  assert.equal((await call('GET', `/mail/settings/mailboxes/${id}`)).status, 404);

  const found = (await call('GET', '/mail/settings/collaborators?q=mar')).body.data;
  assert.deepEqual(found.map((c) => c.id), ['u-1', 'u-3', 'u-4']);
});
