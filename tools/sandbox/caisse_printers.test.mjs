// The till's sandbox printers and the sending of a receipt: every till
// points at the two raw TCP listeners, which keep each connection's bytes
// as a file; the delivery channels and the send route.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startTillPrinters } from './caisse_printers.mjs';
import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const caisse = Object.values(backends).find((b) => b.name === 'caisse').prefix;
const folder = mkdtempSync(join(tmpdir(), 'tiskrel-till-printers-'));
let data;
let printers;
let server;
let origin;
const streams = [];

before(async () => {
  data = loadData(dataDir);
  printers = await startTillPrinters(folder, data, (file, bytes) => streams.push({ file, bytes }));
  server = createServer(createRouter(data));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => {
  server.close();
  printers.close();
  rmSync(folder, { recursive: true, force: true });
});

const send = (port, bytes) => new Promise((resolve, reject) => {
  const socket = connect(port, '127.0.0.1', () => socket.end(bytes));
  socket.on('close', resolve);
  socket.on('error', reject);
});
const waitFor = async (condition) => {
  while (!condition()) await new Promise((resolve) => setTimeout(resolve, 10));
};

test('every till prints on the two listeners, which keep each stream', async () => {
  for (const company of Object.values(data.byCompany)) {
    const settings = company.caisse?.config?.settings;
    if (!settings) continue;
    assert.deepEqual({ ...settings.printer, host: undefined }, {
      ...settings.printer, host: undefined, enabled: true, port: printers.receipt.port, paper_mm: 80, open_drawer_on_cash: true,
    });
    assert.equal(settings.labels.port, printers.label.port);
  }
  const receipt = Buffer.from([0x1b, 0x40, 0x1b, 0x74, 0x10, 0x41, 0x0a, 0x1d, 0x56, 0x42, 0x00]);
  await send(printers.receipt.port, receipt);
  await send(printers.label.port, Buffer.from('^XA\n^XZ\n'));
  await waitFor(() => streams.length === 2);
  const byName = Object.fromEntries(streams.map((s) => [s.file.split('/').pop(), s.file]));
  assert.deepEqual(readFileSync(byName['imprimante-ticket-1.bin']), receipt);
  assert.equal(readFileSync(byName['imprimante-etiquettes-1.bin'], 'utf8'), '^XA\n^XZ\n');
});

test('a sale offers SMS and e-mail and sends to a checked recipient', async () => {
  const device = { 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': 'poste-a', 'X-Vortan-Company-Slug': 'boulangerie-dupont', Authorization: 'Bearer sandbox-test' };
  const sellers = (await (await fetch(`${origin}${caisse}/v1/terminal/users`, { headers: device })).json()).data;
  const unlocked = await fetch(`${origin}${caisse}/v1/terminal/unlock`, {
    method: 'POST', headers: device, body: JSON.stringify({ utilisateur_keycloak_id: sellers[1].keycloak_id, pin: '123456' }),
  });
  const token = (await unlocked.json()).data.access_token;
  const seller = { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` };
  const delivery = await (await fetch(`${origin}${caisse}/v1/terminal/sales/s-1/delivery`, { headers: seller })).json();
  assert.deepEqual(delivery.data.channels, {
    sms: { available: true }, whatsapp: { available: false }, email: { available: true, recipient: 'client@exemple.be' },
  });
  const post = (body) => fetch(`${origin}${caisse}/v1/terminal/sales/s-1/send`, { method: 'POST', headers: seller, body: JSON.stringify(body) });
  assert.equal((await post({ channel: 'sms', recipient: '  ' })).status, 422);
  assert.equal((await post({ channel: 'whatsapp', recipient: '+32470' })).status, 422);
  assert.equal((await post({ channel: 'email', recipient: 'pas-une-adresse' })).status, 422);
  assert.equal((await post({ channel: 'email', recipient: 'zoe@exemple.be' })).status, 200);
  assert.equal((await fetch(`${origin}${caisse}/v1/terminal/sales/s-1/delivery`)).status, 401);
});
