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

test('a gift card sale is recorded once per sale uuid', async () => {
  const device = { 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': 'poste-b', 'X-Vortan-Company-Slug': 'boulangerie-dupont', Authorization: 'Bearer sandbox-test' };
  const sellers = (await (await fetch(`${origin}${caisse}/v1/terminal/users`, { headers: device })).json()).data;
  const unlocked = await fetch(`${origin}${caisse}/v1/terminal/unlock`, {
    method: 'POST', headers: device, body: JSON.stringify({ utilisateur_keycloak_id: sellers[1].keycloak_id, pin: '123456' }),
  });
  const seller = { 'Content-Type': 'application/json', Authorization: `Bearer ${(await unlocked.json()).data.access_token}` };
  const shops = (await (await fetch(`${origin}${caisse}/v1/terminal/gift-card-shops`, { headers: seller })).json()).data;
  const integration = shops.find((s) => s.integration_uuid).integration_uuid;
  const sell = (body) => fetch(`${origin}${caisse}/v1/terminal/gift-card-sales`, { method: 'POST', headers: seller, body: JSON.stringify(body) });
  const body = { sale_uuid: 'gs-1', cards: [{ amount_minor: 2500, integration_uuid: integration }], payments: [{ method: 'cash', amount_minor: 2500 }] };
  const first = await sell(body);
  assert.equal(first.status, 201);
  const sold = (await first.json()).data;
  assert.equal(sold.totals.total_minor, 2500);
  assert.match(sold.gift_cards[0].qr.png_data_uri, /^data:image\/png;base64,/);
  assert.deepEqual((await (await sell(body)).json()).data, sold);
  assert.equal((await sell({ ...body, sale_uuid: 'gs-2', payments: [] })).status, 422);
});

// The headers of a seller unlocked on a till of the company.
const sellerOf = async (slug, index, pin) => {
  const device = { 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': 'poste-c', 'X-Vortan-Company-Slug': slug, Authorization: 'Bearer sandbox-test' };
  const sellers = (await (await fetch(`${origin}${caisse}/v1/terminal/users`, { headers: device })).json()).data;
  const unlocked = await fetch(`${origin}${caisse}/v1/terminal/unlock`, {
    method: 'POST', headers: device, body: JSON.stringify({ utilisateur_keycloak_id: sellers[index].keycloak_id, pin }),
  });
  return { 'Content-Type': 'application/json', Authorization: `Bearer ${(await unlocked.json()).data.access_token}` };
};

test('a return is recorded once per return uuid, as a refund or a store credit', async () => {
  const seller = await sellerOf('boulangerie-dupont', 1, '123456');
  const post = (path, body) => fetch(`${origin}${caisse}${path}`, { method: 'POST', headers: seller, body: JSON.stringify(body) });
  const lines = [{ product_uuid: 'p-1', quantity: 1.0 }];
  const refund = await post('/v1/terminal/sales/s-1/returns', { return_uuid: 'r-1', lines });
  assert.equal(refund.status, 201);
  const outcome = (await refund.json()).data;
  assert.equal(outcome.state, 'completed');
  assert.deepEqual(outcome.response.refunds, [{ method: 'cashdro', amount_minor: 333 }]);
  assert.deepEqual((await (await post('/v1/terminal/sales/s-1/returns', { return_uuid: 'r-1', lines })).json()).data, outcome);
  const credit = (await (await post('/v1/terminal/sales/s-1/returns', {
    return_uuid: 'r-2', lines, refunds: [{ method: 'store_credit', amount_minor: 333, integration_uuid: 'i', valid_months: 12 }],
  })).json()).data;
  assert.equal(credit.response.gift_cards.length, 1);
  assert.equal((await (await post('/v1/terminal/sales/s-1/returns/preview', { lines })).json()).data.due_minor, 333);
  const pending = (await (await fetch(`${origin}${caisse}/v1/terminal/sales/returns/pending`, { headers: seller })).json()).data;
  assert.equal(pending.length, 1);
  const replayed = await (await fetch(`${origin}${caisse}/v1/terminal/returns/${pending[0].return_uuid}`, { headers: seller })).json();
  assert.equal(replayed.data.state, 'completed');
  assert.equal((await fetch(`${origin}${caisse}/v1/terminal/returns/r-1`, { headers: seller })).status, 200);
});

test('the sample ticket of three lines prices a unit back at its share of the line', async () => {
  const seller = await sellerOf('menuiserie-martin', 0, '654321');
  const found = (await (await fetch(`${origin}${caisse}/v1/terminal/sales/lookup?document_number=T-2026-0001`, { headers: seller })).json()).data;
  const lines = found.response.quote.lines;
  assert.equal(lines.length, 3);
  const back = [{ product_uuid: lines[0].product_uuid, quantity: 1.0 }];
  const preview = await fetch(`${origin}${caisse}/v1/terminal/sales/${found.sale_uuid}/returns/preview`, { method: 'POST', headers: seller, body: JSON.stringify({ lines: back }) });
  assert.equal((await preview.json()).data.due_minor, Math.round(lines[0].line_ttc_minor / lines[0].quantity));
});
