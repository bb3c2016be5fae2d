// The discussions of the sandbox: eight over the statuses with counters,
// the 60-message thread whose first page holds 50, messages as JSON and as a
// multipart form, status changes, the PDF export, invitations and the
// colleague who answers for the poll.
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
const call = (path, init = {}) => fetch(`${origin}${prefix}/discussions${path}`, { ...init, headers: { ...headers, ...(init.headers ?? {}) } });
const json = async (path, init) => (await call(path, init)).json();
const post = (path, body) => call(path, { method: 'POST', body: JSON.stringify(body ?? {}), headers: { 'Content-Type': 'application/json' } });

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('eight discussions over the statuses, with counters', async () => {
  const all = await json('?status=all&page=1&per_page=30');
  assert.equal(all.meta.total, 8);
  assert.deepEqual([...new Set(all.data.map((d) => d.status))].sort(), ['archived', 'closed', 'open']);
  assert.ok(all.data.some((d) => d.participant === false));
  assert.ok(all.data.some((d) => d.subject?.label));
  assert.ok(all.data.some((d) => d.latest_message?.internal_note === true));
  assert.equal((await json('?page=1&per_page=30')).data.every((d) => d.status === 'open'), true);
  const badges = (await json('/badges')).data;
  assert.ok(badges.unread_total >= 5);
  assert.deepEqual((await json('/participants?q')).data, []);
  assert.equal((await json('/participants?q=je')).data[0].name, 'Jean Martin');
  assert.equal((await json('/objets?type=quote')).data.length, 1);
});

test('the long thread: 60 messages, the last 50 on the first page; read clears its count', async () => {
  const thread = await json('/1?page=1&per_page=50');
  assert.equal(thread.meta.total, 60);
  assert.equal(thread.messages.length, 50);
  assert.equal(thread.messages.at(-1).id, 'm60');
  assert.equal(new Set(thread.messages.map((m) => m.created_at.slice(0, 10))).size, 3);
  assert.equal((await post('/1/read')).status, 204);
  const first = (await json('?status=all&page=1&per_page=30')).data.find((d) => d.id === '1');
  assert.equal(first.unread_count, 0);
});

test('messages as JSON and as a multipart form; a path as file name is refused', async () => {
  assert.equal((await post('/2/messages', { body: 'Bonjour', internal_note: true })).status, 201);
  const form = new FormData();
  form.append('internal_note', 'true');
  form.append('attachments[]', new Blob(['%PDF-1.4\n']), 'plan.pdf');
  const sent = await call('/2/messages', { method: 'POST', body: form });
  assert.equal(sent.status, 201);
  assert.deepEqual((await sent.json()).data.attachments.map((a) => a.name), ['plan.pdf']);
  const bad = new FormData();
  bad.append('attachments[]', new Blob(['x']), 'C:\\Users\\marie\\plan.pdf');
  assert.equal((await call('/2/messages', { method: 'POST', body: bad })).status, 422);
  const messages = (await json('/2')).messages;
  assert.equal(messages.at(-1).internal_note, true);
  // The colleague answers: a new last message for the poll.
  assert.equal((await post('/2/colleague', { body: 'Reçu' })).status, 201);
  assert.equal((await json('/2')).messages.at(-1).body, 'Reçu');
});

test('status changes, export, invitations and deletion', async () => {
  assert.equal((await (await post('/4/close')).json()).data.status, 'closed');
  assert.equal((await post('/4/messages', { body: 'x' })).status, 422);
  assert.equal((await (await post('/4/reopen')).json()).data.status, 'open');
  const pdf = await call('/1/export.pdf');
  assert.equal(pdf.headers.get('content-type'), 'application/pdf');
  assert.equal(Buffer.from(await pdf.arrayBuffer()).subarray(0, 5).toString('latin1'), '%PDF-');
  assert.equal((await post('/1/externals', { email: 'nouveau@client.example', name: 'Nouveau' })).status, 201);
  const externals = (await json('/1/externals')).data;
  const added = externals.at(-1);
  assert.equal((await call(`/1/externals/${added.id}`, { method: 'DELETE' })).status, 204);
  assert.equal((await json('/1/externals')).data.at(-1).status, 'revoked');
  assert.ok((await json('/1/journal')).data.length >= 4);
  assert.equal((await call('/8', { method: 'DELETE' })).status, 204);
  assert.equal((await call('/8')).status, 404);
});
