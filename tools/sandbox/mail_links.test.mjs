// The e-mails linked to records: the pre-linked message, suggestions with
// one already linked, the record search, linking by uid and by Message-ID,
// unlinking, the per-record list, details, bytes, copy and recipient.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
const headers = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' };
const claire = 'c0000000-0000-4000-8000-000000000001';
let server;
let origin;
const call = (path, init = {}) => fetch(`${origin}${prefix}/mail${path}`, { ...init, headers: { ...headers, ...(init.headers ?? {}) } });
const json = async (path, init) => (await call(path, init)).json();
const send = (method, path, body) => json(path, { method, body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } });

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('a message linked from the start, with suggestions of which one is linked', async () => {
  const links = (await json('/linked-emails/lookup?mailbox=1&folder=INBOX&uid=1001&message_id=%3Cdevis-1001%40lambert.example%3E')).data;
  assert.deepEqual(links[0].targets.map((t) => `${t.type}:${t.target_id}`), [`client:${claire}`, 'document:2']);
  const suggestions = (await json('/linked-suggestions?mailbox=1&folder=INBOX&uid=1001')).data;
  assert.deepEqual(Object.keys(suggestions), ['clients', 'chantiers', 'documents', 'purchases']);
  assert.equal(suggestions.clients[0].id, claire);
  assert.deepEqual((await json('/linked-emails/lookup?mailbox=1&folder=INBOX&uid=1003')).data, []);
});

test('the record search gives five groups filtered by the text', async () => {
  const found = (await json('/linked-targets?q=cla')).data;
  assert.deepEqual(Object.keys(found), ['clients', 'chantiers', 'documents', 'purchases', 'interventions']);
  assert.deepEqual(found.clients.map((r) => r.label), ['Claire Lambert']);
  assert.equal(found.clients[0].email, undefined);
  assert.equal(found.interventions[0].app, 'interventions');
  assert.deepEqual((await json('/linked-targets?q=c')).data.clients, []);
});

test('linking, listing, details, bytes, copy and unlinking', async () => {
  const made = (await send('POST', '/linked-emails', { mailbox: '1', folder: 'INBOX', uid: '1003',
    targets: [{ app: 'gestion', type: 'client', id: claire, label: 'Claire Lambert' }] })).data;
  // Linking the same record again adds nothing.
  await send('POST', '/linked-emails', { mailbox: '1', folder: 'INBOX', uid: '1003', targets: [{ type: 'client', id: claire }] });
  const list = (await json(`/linked-emails?app=gestion&type=client&id=${claire}`)).data;
  assert.deepEqual(list.map((e) => e.id), [40, made.id]);
  assert.equal(list[0].mailbox.label, 'Accueil');
  assert.deepEqual(list[0].attachments.map((a) => a.name), ['facade.png', 'plan-etage.webp', 'devis-2024-0117.pdf']);
  const details = (await json('/linked-emails/40')).data;
  assert.match(details.html, /https:\/\/images\.example\.test/);
  assert.deepEqual(details.skipped_attachments, [{ name: 'video-chantier.mp4' }]);
  const bytes = Buffer.from(await (await call('/linked-emails/40/attachments/2')).arrayBuffer());
  assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
  const copied = await send('POST', '/linked-emails/40/attachments/2/copy', { target: { app: 'gestion', type: 'document', id: '2' } });
  assert.match(copied.message, /devis-2024-0117\.pdf/);
  assert.equal((await json(`/linked-recipient?type=client&id=${claire}`)).data.email, 'claire.lambert@example.test');
  assert.equal((await json('/linked-recipient?type=chantier&id=1')).data, null);

  const target = made.targets[0].id;
  assert.deepEqual(await send('DELETE', `/linked-emails/${made.id}/targets/${target}`), { data: {} });
  assert.deepEqual((await json(`/linked-emails?app=gestion&type=client&id=${claire}`)).data.map((e) => e.id), [40]);
  assert.equal((await call(`/linked-emails/${made.id}/targets/${target}`, { method: 'DELETE' })).status, 404);
});

test('a sent copy is linked by its Message-ID', async () => {
  const answer = await send('POST', '/linked-emails/by-message', { mailbox: '1', folder: 'INBOX.Sent', message_id: '<devis-5001@sandbox.example>',
    targets: [{ app: 'gestion', type: 'chantier', id: '1' }] });
  assert.ok(answer.data.id);
  assert.deepEqual((await json('/linked-emails?app=gestion&type=chantier&id=1')).data.map((e) => e.subject), ['Devis châssis']);
  assert.equal((await call('/linked-emails/by-message', { method: 'POST', body: JSON.stringify({ mailbox: '1', message_id: '<x>' }),
    headers: { 'Content-Type': 'application/json' } })).status, 404);
});
