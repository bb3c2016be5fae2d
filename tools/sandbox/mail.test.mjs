// The shared mailboxes of the sandbox: mailboxes and folders, 25 messages to
// a page with search and the unread filter, attachments as raw bytes, the
// conversation with its sent entry, flags, preview and send (JSON and
// multipart).
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
const headers = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' };
let server;
let origin;
const call = (path, init = {}) => fetch(`${origin}${prefix}/mail${path}`, { ...init, headers: { ...headers, ...(init.headers ?? {}) } });
const json = async (path, init) => (await call(path, init)).json();
const post = (path, body) => json(path, { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } });

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('two mailboxes; four folders, one without a name', async () => {
  const boxes = (await json('/mailboxes')).data;
  assert.equal(boxes.length, 2);
  const folders = (await json('/mailboxes/1/folders')).data;
  assert.deepEqual(folders.map((f) => f.path), ['INBOX', 'INBOX.Sent', 'INBOX.Archives', 'INBOX.Brouillons']);
  assert.equal(folders[3].name, '');
});

test('40 messages, 25 to a page, with search and the unread filter', async () => {
  const first = await json('/mailboxes/1/messages?folder=INBOX&threads=1&per_page=25&page=1');
  assert.equal(first.meta.total, 40);
  assert.equal(first.data.length, 25);
  assert.equal((await json('/mailboxes/1/messages?folder=INBOX&per_page=25&page=2')).data.length, 15);
  const found = await json('/mailboxes/1/messages?folder=INBOX&q=ch%C3%A2ssis&per_page=25&page=1');
  assert.deepEqual(found.data.map((m) => m.uid), [1001]);
  const unread = await json('/mailboxes/1/messages?folder=INBOX&unseen=1&per_page=25&page=1');
  assert.ok(unread.data.length > 0 && unread.data.every((m) => m.seen === false));
});

test('a message from the corpus with a conversation and raw attachments', async () => {
  const message = (await json('/mailboxes/1/messages/1001?folder=INBOX&html=1')).data;
  assert.match(message.html, /Madame Lambert/);
  assert.deepEqual(message.attachments.map((a) => a.index), [0, 1, 2]);
  const thread = (await json('/mailboxes/1/messages/1001/conversation?folder=INBOX')).data;
  assert.deepEqual(thread.map((e) => e.folder), ['INBOX', 'INBOX.Sent']);
  const bytes = async (index) => Buffer.from(await (await call(`/mailboxes/1/messages/1001/attachments/${index}?folder=INBOX&inline=1`)).arrayBuffer());
  assert.equal((await bytes(0)).subarray(1, 4).toString('latin1'), 'PNG');
  const webp = await bytes(1);
  assert.equal(webp.subarray(8, 12).toString('latin1'), 'WEBP');
  assert.equal(webp.readUInt32LE(4) + 8, webp.length);
  assert.equal((await bytes(2)).subarray(0, 5).toString('latin1'), '%PDF-');
});

test('flags, preview and send, JSON and multipart', async () => {
  await post('/mailboxes/1/messages/flags', { folder: 'INBOX', uids: ['1001'], seen: true });
  assert.equal((await json('/mailboxes/1/messages/1001?folder=INBOX')).data.seen, true);
  const preview = (await post('/mailboxes/1/send/preview', { mode: 'reply', folder: 'INBOX', uid: '1001', body: '.' })).data;
  assert.deepEqual(preview.to, ['sophie@lambert.example']);
  assert.equal(preview.subject, 'RE : RE: Devis châssis');
  const sent = (await post('/mailboxes/1/send', { mode: 'new', folder: 'INBOX', to: ['a@x.example'], body: 'Bonjour', include_signature: true })).data;
  assert.equal(sent.sent_folder, 'INBOX.Sent');
  const form = new FormData();
  form.append('mode', 'new');
  form.append('to[0]', 'a@x.example');
  form.append('body', 'Avec pièce');
  form.append('include_signature', '0');
  form.append('attachments[]', new Blob(['%PDF-1.4']), 'plan.pdf');
  assert.equal((await call('/mailboxes/1/send', { method: 'POST', body: form })).status, 200);
  const pathForm = new FormData();
  pathForm.append('to[0]', 'a@x.example');
  pathForm.append('body', 'x');
  pathForm.append('attachments[]', new Blob(['x']), '/home/marie/plan.pdf');
  assert.equal((await call('/mailboxes/1/send', { method: 'POST', body: pathForm })).status, 422);
  const copies = await json('/mailboxes/1/messages?folder=INBOX.Sent&per_page=25&page=1');
  assert.equal(copies.meta.total, 3);
});
