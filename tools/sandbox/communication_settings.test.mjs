// The messaging engine's settings routes of the sandbox: sending methods
// (secrets write-only, OAuth start on an https address), branding, quota
// caps and opt-outs, each change seen by the next read.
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

test('sending methods: the four samples, providers of every field type, the platform in use', async () => {
  const { body } = await call('GET', '/communication/sending-methods');
  assert.deepEqual(body.data.map((m) => `${m.channel}:${m.provider}`), ['email:gmail', 'email:smtp', 'sms:ovh', 'courrier:pingen']);
  assert.equal(body.data[0].oauth_connected, false);
  assert.ok(body.data[0].oauth);
  assert.equal(body.platform.in_use, true);
  const types = new Set(body.providers.flatMap((p) => Object.values(p.settings).map((s) => s.type)));
  for (const type of ['select', 'number', 'email', 'text']) assert.ok(types.has(type), type);
  assert.ok(body.providers.every((p) => Array.isArray(p.secrets)));
  assert.ok(!JSON.stringify(body).includes('mot-de-passe'));
});

test('sending methods: create, update, test, oauth start, delete; secrets only marked stored', async () => {
  const created = await call('POST', '/communication/sending-methods', {
    name: 'Secours', active: true, channel: 'email', provider: 'smtp',
    settings: { host: 'smtp.x.test', port: 25, encryption: 'tls', from_address: 'a@x.test' }, secrets: { password: 'mot-de-passe' },
  });
  assert.equal(created.status, 201);
  const id = created.body.data.id;
  assert.deepEqual(created.body.data.secrets, { password: true });
  assert.equal(created.body.data.provider_label, 'Serveur SMTP');
  const refused = await call('POST', '/communication/sending-methods', { name: 'X', channel: 'email', provider: 'smtp', settings: {}, secrets: {} });
  assert.equal(refused.status, 422);
  const updated = await call('PUT', `/communication/sending-methods/${id}`, {
    name: 'Secours 2', active: false, channel: 'email', provider: 'smtp',
    settings: { host: 'smtp.y.test', port: 587, from_address: 'a@x.test' }, secrets: {},
  });
  assert.equal(updated.body.data.name, 'Secours 2');
  assert.deepEqual(updated.body.data.secrets, { password: true });
  assert.equal((await call('POST', `/communication/sending-methods/${id}/test`, { recipient: 'b@x.test' })).status, 200);
  assert.equal((await call('POST', `/communication/sending-methods/${id}/test`, { recipient: ' ' })).status, 422);
  assert.equal((await call('POST', `/communication/sending-methods/${id}/oauth/start`)).status, 422);
  const start = await call('POST', '/communication/sending-methods/21/oauth/start');
  assert.match(start.body.data.url, /\/oauth\/consent\?method=21$/);
  assert.equal((await call('DELETE', `/communication/sending-methods/${id}`)).status, 200);
  const after = (await call('GET', '/communication/sending-methods')).body.data;
  assert.ok(!after.some((m) => m.id === id));
  assert.ok(!JSON.stringify(after).includes('mot-de-passe'));
});

test('branding, quota caps and opt-outs', async () => {
  assert.equal((await call('GET', '/communication/branding')).body.data.primary_color, '#B5542A');
  assert.equal((await call('PUT', '/communication/branding', { primary_color: 'rouge' })).status, 422);
  await call('PUT', '/communication/branding', { company_name: 'Dupont', primary_color: null });
  assert.deepEqual((await call('GET', '/communication/branding')).body.data,
    { company_name: 'Dupont', logo_url: null, primary_color: null, signature: null, footer: null });

  const quotas = (await call('GET', '/communication/quotas')).body.data;
  assert.equal(quotas.find((q) => q.channel === 'peppol').license.level, 'ok');
  assert.equal((await call('PUT', '/communication/quotas/sms', { per_minute: 5, per_day: 'x' })).status, 422);
  await call('PUT', '/communication/quotas/sms', { per_minute: 5, per_day: 50 });
  const sms = (await call('GET', '/communication/quotas')).body.data.find((q) => q.channel === 'sms');
  assert.deepEqual([sms.per_minute, sms.per_day], [5, 50]);

  assert.equal((await call('GET', '/communication/opt-outs?page=1')).body.data.length, 2);
  const added = await call('POST', '/communication/opt-outs', { channel: 'whatsapp', recipient: ' +32470999888 ' });
  assert.equal(added.body.data.recipient, '+32470999888');
  assert.equal((await call('DELETE', '/communication/opt-outs/1', {})).status, 200);
  assert.deepEqual((await call('GET', '/communication/opt-outs?page=1')).body.data.map((r) => r.recipient), ['+32470999888', '+32470555123']);
});
