// The messaging engine's routes of the sandbox: the quotas, the journal's
// filters and pages, and one message with its body, events and replies.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { planNext } from './next_answers.mjs';
import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let router;
let origin;
const get = async (path) =>
  fetch(`${origin}${prefix}${path}`, { headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' } });
const json = async (path) => (await get(path)).json();

before(async () => {
  router = createRouter(loadData(dataDir));
  server = createServer(router);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('quotas: a warning on sms, peppol with its licence', async () => {
  const quotas = (await json('/communication/quotas')).data;
  assert.equal(quotas.find((q) => q.channel === 'sms').warning, true);
  assert.ok(quotas.find((q) => q.channel === 'email'));
  assert.ok(quotas.find((q) => q.channel === 'peppol').license);
});

test('the journal: every channel and status, filters, 30 to a page, no body in the rows', async () => {
  const all = await json('/communication/messages?per_page=100');
  assert.deepEqual(new Set(all.data.map((m) => m.channel)), new Set(['sms', 'whatsapp', 'email', 'peppol', 'courrier']));
  assert.equal(new Set(all.data.map((m) => m.status)).size, 7);
  assert.ok(all.data.every((m) => m.body === undefined && m.events === undefined));
  const first = await json('/communication/messages?page=1&per_page=30');
  assert.equal(first.data.length, 30);
  assert.equal(first.meta.last_page, 2);
  const failed = await json('/communication/messages?status=failed&channel=email&per_page=30');
  assert.ok(failed.data.length >= 2 && failed.data.every((m) => m.status === 'failed' && m.channel === 'email'));
  const found = await json('/communication/messages?q=FLEURISTE&per_page=30');
  assert.ok(found.data.length >= 2 && found.data.every((m) => m.recipient.toLowerCase().includes('fleuriste')));
});

test('one message: an HTML body, a plain body with tags, events and replies, one refused', async () => {
  const html = (await json('/communication/messages/1?with_body=1')).data;
  assert.match(html.body, /display:none/);
  assert.match(html.body, /<style>/);
  assert.match(html.body, /<title>/);
  assert.equal(html.replies.length, 2);
  assert.ok(html.events.length > 0);
  const text = (await json('/communication/messages/2?with_body=1')).data;
  assert.equal(text.format, 'text');
  assert.match(text.body, /<b>/);
  const refused = await get('/communication/messages/40?with_body=1');
  assert.equal(refused.status, 403);
});

const post = async (body) =>
  fetch(`${origin}${prefix}/communication/composer`, {
    method: 'POST',
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });

test('composer: methods per channel, the directory filtered by q', async () => {
  const data = (await json('/communication/composer')).data;
  const methods = Object.fromEntries(data.channels.map((c) => [c.value, c.methods.length]));
  assert.deepEqual(methods, { email: 1, sms: 2, whatsapp: 0 });
  assert.match(data.idempotency_key, /^manual-\d+$/);
  const clients = (await json('/communication/recipients?type=client&q=cl')).data;
  assert.deepEqual(clients.map((c) => c.name), ['Claire Lemaire', 'Clinique Saint-Luc']);
  assert.ok(clients.some((c) => !('portal_id' in c)) && clients.some((c) => 'portal_id' in c));
  assert.deepEqual((await json('/communication/recipients?type=supplier&q=lait')).data.map((c) => c.name), ['Laiterie des Prés']);
});

test('composer: a repeated key answers as before and adds one row', async () => {
  assert.equal((await post({})).status, 422);
  const before = (await json('/communication/messages?per_page=100')).meta.total;
  const body = { channel: 'email', recipient: 'claire.lemaire@example.test', subject: 'Essai', body_html: '<p>x</p>', idempotency_key: 'manual-42' };
  const first = await (await post(body)).json();
  const again = await (await post(body)).json();
  assert.equal(first.data.status, 'queued');
  assert.deepEqual(again, first);
  assert.equal((await json('/communication/messages?per_page=100')).meta.total, before + 1);
});

test('composer: a send planned lost is queued and cut unanswered; sent again under its key, answered once', async () => {
  const before = (await json('/communication/messages?per_page=100')).meta.total;
  const body = { channel: 'email', recipient: 'claire.lemaire@example.test', subject: 'Perdu', body_html: '<p>x</p>', idempotency_key: 'manual-77' };
  planNext(router.data, 'composer', 'lost');
  await assert.rejects(post(body), (error) => error instanceof TypeError);
  assert.equal((await json('/communication/messages?per_page=100')).meta.total, before + 1);
  const again = await (await post(body)).json();
  assert.equal(again.data.status, 'queued');
  assert.equal((await json('/communication/messages?per_page=100')).meta.total, before + 1);
});
