// The sandbox's own machinery: forms and files in, raw files out, public
// routes, body limits and the per-area data files. Runs the fake backends
// in this process on a port the system picks, over plain HTTP.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { file, loadData, samplePdf } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

const testRoutes = [
  ['POST', 'clients', '/sandbox-test/upload', (ctx) => ({
    body: ctx.body,
    fields: ctx.fields,
    files: ctx.files.map((f) => ({ field: f.field, filename: f.filename, mimeType: f.mimeType, size: f.data.length, sha256: sha256(f.data) })),
  })],
  ['GET', 'gestion', '/sandbox-test/documents/:id/pdf', (ctx) => file(samplePdf(`Facture ${ctx.params.id}`, 'Total : 12,50 € (l’acompte)'),
    'application/pdf', `Facture n°${ctx.params.id} – été.pdf`)],
  ['GET', null, '/sandbox-test/pictures/:name', () => file(png, 'image/png'), { public: true }],
];

async function startBackends(options = {}) {
  const server = createServer(createRouter(loadData(dataDir), { routes: testRoutes, ...options }));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const call = (path, { token = 'sandbox-test', ...init } = {}) => fetch(`${origin}${path}`, {
    ...init, headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), ...init.headers },
  });
  return { call, close: () => server.close() };
}
const prefix = (name) => Object.values(backends).find((b) => b.name === name).prefix;

let backendsUnderTest;
const call = (...args) => backendsUnderTest.call(...args);
before(async () => { backendsUnderTest = await startBackends(); });
after(() => backendsUnderTest.close());

test('uploads a form with files and downloads a PDF', async (t) => {
  // Both past the old 1 MiB limit of a body.
  const big = randomBytes(3 * 1024 * 1024);
  const note = 'é'.repeat(1024 * 1024);
  const form = new FormData();
  form.append('source', 'organilog');
  form.append('note', note);
  form.append('tags[]', 'a');
  form.append('tags[]', 'b');
  form.append('file', new Blob([big], { type: 'text/csv' }), 'clients été.csv');
  form.append('attachments[]', new Blob([png], { type: 'image/png' }), 'logo.png');
  const upload = await call(`${prefix('clients')}/sandbox-test/upload`, { method: 'POST', body: form });
  assert.equal(upload.status, 200);
  assert.deepEqual(await upload.json(), {
    body: null,
    fields: { source: 'organilog', note, 'tags[]': ['a', 'b'] },
    files: [
      { field: 'file', filename: 'clients été.csv', mimeType: 'text/csv', size: big.length, sha256: sha256(big) },
      { field: 'attachments[]', filename: 'logo.png', mimeType: 'image/png', size: png.length, sha256: sha256(png) },
    ],
  });

  const answer = await call(`${prefix('gestion')}/sandbox-test/documents/7/pdf`);
  assert.equal(answer.status, 200);
  assert.equal(answer.headers.get('content-type'), 'application/pdf');
  const disposition = answer.headers.get('content-disposition');
  assert.match(disposition, /^attachment; filename="Facture n_7 _ _t_.pdf"; /);
  assert.equal(decodeURIComponent(/filename\*=UTF-8''(.+)$/.exec(disposition)[1]), 'Facture n°7 – été.pdf');
  const pdf = Buffer.from(await answer.arrayBuffer());
  assert.equal(Number(answer.headers.get('content-length')), pdf.length);
  assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
  // Read back by independent readers: the structure checks out and the text is there.
  const dir = mkdtempSync(join(tmpdir(), 'sandbox-pdf-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'facture.pdf'), pdf);
  execFileSync('qpdf', ['--check', join(dir, 'facture.pdf')], { stdio: 'ignore' });
  assert.equal(execFileSync('pdftotext', [join(dir, 'facture.pdf'), '-'], { encoding: 'utf8' }).trim(),
    'Facture 7\nTotal : 12,50 € (l’acompte)');
});

describe('bearer token', () => {
  const cases = [
    ['a public picture without a token', '/sandbox-test/pictures/logo.png', null, 200],
    ['a route of a backend without a token', `${prefix('comptes')}/me/companies`, null, 401],
    ['an unknown route without a token', '/sandbox-test/nowhere', null, 401],
    ['a route of a backend with a token', `${prefix('comptes')}/me/companies`, 'sandbox-test', 200],
  ];
  for (const [name, path, token, status] of cases) {
    test(name, async () => {
      const answer = await call(path, { token });
      assert.equal(answer.status, status);
      if (status === 401) assert.deepEqual(await answer.json(), { message: 'Non authentifié.' });
    });
  }

  test('the picture comes as it is', async () => {
    const answer = await call('/sandbox-test/pictures/logo.png', { token: null });
    assert.equal(answer.headers.get('content-type'), 'image/png');
    assert.equal(answer.headers.get('content-disposition'), null);
    assert.deepEqual(Buffer.from(await answer.arrayBuffer()), png);
  });
});

describe('request bodies', () => {
  const limit = 4096;
  let limited;
  before(async () => { limited = await startBackends({ maxBodyBytes: limit }); });
  after(() => limited.close());
  const send = (type, body) => limited.call(`${prefix('clients')}/sandbox-test/upload`, { method: 'POST', body, headers: { 'Content-Type': type } });

  test('a body of exactly the limit goes through', async () => {
    const answer = await send('application/json', JSON.stringify({ text: 'x'.repeat(limit - 11) }));
    assert.equal(answer.status, 200);
    assert.equal((await answer.json()).body.text.length, limit - 11);
  });

  const refusals = [
    ['a body one byte over the limit', 'application/json', JSON.stringify({ text: 'x'.repeat(limit - 10) }), 413, 'Corps de requête trop volumineux.'],
    ['JSON that does not parse', 'application/json', '{"a":', 400, 'Corps JSON invalide.'],
    ['a form without a boundary', 'multipart/form-data', '--x\r\n', 400, 'Corps multipart invalide.'],
  ];
  for (const [name, type, body, status, message] of refusals) {
    test(`refuses ${name}`, async () => {
      const answer = await send(type, body);
      assert.equal(answer.status, status);
      assert.deepEqual(await answer.json(), { message });
    });
  }
});

describe('terminal API', () => {
  const quote = (body) => call(`${prefix('caisse')}/v1/terminal/sales/quote`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': 'sandbox-till' }, body: JSON.stringify(body),
  });

  test('prices a cart against the till catalog', async () => {
    const answer = await quote({ lines: [
      { product_uuid: 'p0000000-0000-4000-8000-000000000001', quantity: 2.0 },
      { product_uuid: 'p0000000-0000-4000-8000-000000000002', quantity: 1.5, discount_rate: 10.0 },
    ] });
    assert.equal(answer.status, 200);
    const { data } = await answer.json();
    assert.match(data.quote_uuid, /^[0-9a-f-]{36}$/);
    assert.deepEqual(data.lines.map((l) => l.line_ttc_minor), [700, 162]);
    // Without VAT, as the till reads them: 2 × 3,30 and 1,5 × 1,13 = 1,695 (half a cent, up),
    // less 10 % on the croissants (1,5255 → 1,53).
    assert.deepEqual(data.lines.map((l) => l.line_ht_minor), [660, 153]);
    assert.equal(data.totals.subtotal_minor, 830);
    assert.equal(data.totals.discount_minor, 17);
    assert.equal(data.totals.tax_minor, 49);
    assert.equal(data.totals.total_minor, 862);
    assert.equal(data.totals.subtotal_minor - data.totals.discount_minor + data.totals.tax_minor, data.totals.total_minor);
    assert.deepEqual(data.totals.tax_breakdown, [{ vat_rate: 6, tax_minor: data.totals.tax_minor }]);
    assert.deepEqual(data.promotions, []);
  });

  test('prices with the chosen VAT regime and the member discount of an enrolled client', async () => {
    const lines = [{ product_uuid: 'p0000000-0000-4000-8000-000000000001', quantity: 2.0 }];
    const ruled = (await (await quote({ lines, tax_rule_uuid: '7c0e5b1a-0000-4000-8000-000000000021' })).json()).data;
    assert.equal(ruled.lines[0].vat_rate, 21);
    assert.equal(ruled.totals.total_minor, 700);
    assert.equal(ruled.lines[0].line_ht_minor, 578);
    const member = (await (await quote({ lines, tax_rule_uuid: null, customer_id: 501 })).json()).data;
    assert.equal(member.totals.total_minor, 665);
    assert.equal(member.lines[0].vat_rate, 6);
    const unknown = await quote({ lines, tax_rule_uuid: 'nowhere' });
    assert.equal(unknown.status, 422);
  });

  test('refuses a line it cannot price', async () => {
    const answer = await quote({ lines: [{ product_uuid: 'nowhere', quantity: 1 }] });
    assert.equal(answer.status, 422);
    const body = await answer.json();
    assert.equal(body.message, 'Certaines lignes ne peuvent pas être chiffrées.');
    assert.equal(body.errors.lines.length, 1);
  });

  test('unlocks a seller with a PIN, lists and claims the tills, locks', async () => {
    const asDevice = (path, init = {}, instance = 'poste-a') => call(`${prefix('caisse')}${path}`, {
      ...init, headers: { 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': instance, 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
    });
    const asSeller = (path, token, init = {}, instance = 'poste-a') => call(`${prefix('caisse')}${path}`, {
      ...init, token, headers: { 'Content-Type': 'application/json', 'X-Caisse-Instance-Id': instance },
    });
    const sellers = (await (await asDevice('/v1/terminal/users')).json()).data;
    assert.deepEqual(sellers.map((s) => [s.prenom, s.nom]), [['Marie', 'Dupont'], [undefined, undefined], ['Jean', 'Martin']]);
    const unlock = (pin) => asDevice('/v1/terminal/unlock', { method: 'POST', body: JSON.stringify({ utilisateur_keycloak_id: sellers[1].keycloak_id, pin }) });
    assert.equal((await unlock('000000')).status, 422);
    const unlocked = await unlock('123456');
    assert.equal(unlocked.status, 200);
    const { data } = await unlocked.json();
    assert.equal(data.societe.slug, 'boulangerie-dupont');

    const tills = (await (await asSeller('/v1/terminal/tills', data.access_token)).json()).data;
    assert.equal(new Set(tills.map((t) => t.store_uuid)).size, 2);
    assert.ok(tills.every((t) => typeof t.store_latitude === 'number' && t.bound_to_terminal === false));
    const claim = (instance) => asSeller('/v1/terminal/tills/claim', data.access_token, { method: 'POST', body: JSON.stringify({ till_id: tills[0].id }) }, instance);
    assert.equal((await claim('poste-a')).status, 200);
    assert.equal((await claim('poste-b')).status, 409);
    const again = (await (await asSeller('/v1/terminal/tills', data.access_token)).json()).data;
    assert.equal(again[0].bound_to_terminal, true);

    // The sale screen: a session on the held till only, a snapshot unchanged by its version.
    const shiftOf = async (instance) => (await (await asSeller('/v1/terminal/shifts/current', data.access_token, {}, instance)).json()).data;
    assert.equal((await shiftOf('poste-a')).till_uuid, tills[0].id);
    assert.equal(await shiftOf('poste-b'), null);
    // The session: a movement sent twice with its id counts once; the report; the terminal switch.
    const held = await shiftOf('poste-a');
    const move = () => asSeller(`/v1/terminal/shifts/${held.id}/movements`, data.access_token, { method: 'POST', body: JSON.stringify({ id: 'm-1', type: 'in', amount_minor: 500, reason: 'Monnaie' }) });
    assert.equal((await move()).status, 201);
    assert.equal((await move()).status, 200);
    assert.equal((await shiftOf('poste-a')).expected_cash_minor, held.expected_cash_minor + 500);
    assert.equal((await (await asSeller(`/v1/terminal/shifts/${held.id}/report`, data.access_token)).json()).data.kind, 'X');
    assert.equal((await call('/sandbox/caisse/terminal-down', { method: 'POST' })).status, 200);
    assert.equal((await asSeller('/v1/terminal/shifts/current', data.access_token)).status, 503);
    assert.equal((await call('/sandbox/caisse/terminal-up', { method: 'POST' })).status, 200);
    assert.equal((await asSeller('/v1/terminal/shifts/current', data.access_token)).status, 200);
    const snapshot = await (await asSeller('/v1/terminal/catalog/snapshot', data.access_token)).json();
    assert.ok(snapshot.data.length > 0 && snapshot.version);
    const unchanged = await call(`${prefix('caisse')}/v1/terminal/catalog/snapshot`, {
      token: data.access_token, headers: { 'X-Caisse-Instance-Id': 'poste-a', 'If-None-Match': `"${snapshot.version}"` },
    });
    assert.equal(unchanged.status, 304);
    const paged = await (await asSeller('/v1/terminal/catalog?page=1', data.access_token)).json();
    assert.deepEqual(paged.data, snapshot.data.slice(0, 20));
    assert.equal(paged.last_page, 1);
    assert.equal((await (await asSeller('/v1/terminal/terminal-payments/unattached', data.access_token)).json()).data.length, 1);
    assert.equal((await (await asSeller('/v1/terminal/config', data.access_token)).json()).data.limits.discount_max_percent, 10);
    const product = snapshot.data[0].uuid;
    assert.ok(!('picture' in snapshot.data[0]));
    // A product picture needs no token.
    const anyPicture = await call(`${prefix('caisse')}/v1/terminal/pictures/p0000000-0000-4000-8000-000000000101.png`);
    assert.equal(anyPicture.status, 200);
    assert.equal(anyPicture.headers.get('content-type'), 'image/png');
    const stock = (await (await asSeller(`/v1/terminal/products/${product}/stock`, data.access_token)).json()).data;
    const count = (body) => asSeller(`/v1/terminal/products/${product}/stock-count`, data.access_token, { method: 'POST', body: JSON.stringify(body) });
    assert.equal((await (await count({ counted_quantity: stock.physical + 2, reason: 'Réception' })).json()).data.delta, 2);
    assert.equal((await count({ counted_quantity: -1, reason: 'Comptage' })).status, 422);
    assert.equal((await asSeller('/v1/terminal/lock', data.access_token, { method: 'POST' })).status, 200);
    assert.equal((await asSeller('/v1/terminal/tills', data.access_token)).status, 401);

    // Five wrong PINs in a row, then the seller must wait.
    for (let i = 0; i < 5; i += 1) assert.equal((await unlock('999999')).status, 422);
    assert.equal((await unlock('123456')).status, 429);
  });
});

describe('sample data', () => {
  test('every company of the set has its data from the area files', () => {
    const data = loadData(dataDir);
    assert.ok(data.companies.length > 0);
    for (const { slug } of data.companies) {
      assert.ok(Array.isArray(data.byCompany[slug].clients), slug);
      assert.ok(data.byCompany[slug].features, slug);
    }
  });

  test('area files merge, and a value given twice is refused with both files named', (t) => {
    const dir = mkdtempSync(join(tmpdir(), 'sandbox-data-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    writeFileSync(join(dir, 'a.json'), JSON.stringify({ byCompany: { x: { clients: [1] } } }));
    writeFileSync(join(dir, 'b.json'), JSON.stringify({ byCompany: { x: { products: [2] }, y: { products: [] } } }));
    assert.deepEqual(loadData(dir), { byCompany: { x: { clients: [1], products: [2] }, y: { products: [] } } });
    writeFileSync(join(dir, 'c.json'), JSON.stringify({ byCompany: { x: { products: [3] } } }));
    assert.throws(() => loadData(dir), { message: 'sandbox data: byCompany.x.products is given by both b.json and c.json' });
  });
});

describe('products', () => {
  const products = (query) => call(`${prefix('produits')}/products?${query}`, { headers: { 'X-Vortan-Company-Slug': 'boulangerie-dupont' } })
    .then((answer) => answer.json());

  test('the list reads the search, "active", "weekday" and the page', async () => {
    const all = await products('q=pain&page=1&per_page=100');
    assert.deepEqual(all.data.map((p) => p.name), ['Pain de campagne', 'Pain complet', 'Pain aux noix']);
    const active = await products('q=pain&active=1&page=1&per_page=100');
    assert.deepEqual(active.data.map((p) => p.name), ['Pain de campagne', 'Pain complet']);
    const monday = await products('active=1&weekday=1&page=1&per_page=100');
    assert.ok(!monday.data.some((p) => p.name === 'Tarte au sucre'));
    const saturday = await products('active=1&weekday=6&page=1&per_page=100');
    assert.ok(saturday.data.some((p) => p.name === 'Tarte au sucre'));
    const second = await products('active=1&page=2&per_page=2');
    assert.deepEqual([second.current_page, second.last_page, second.total, second.data.length], [2, 2, 4, 2]);
  });

  test('the pictures come without a token from the addresses the list gives', async () => {
    const [bread] = (await products('q=campagne&page=1&per_page=10')).data;
    assert.equal(bread.prices[0].amount, 3.5);
    assert.equal(bread.vat_rate.rate, 6);
    const address = new URL(bread.images[0].url);
    const picture = await call(address.pathname, { token: null });
    assert.equal(picture.status, 200);
    assert.equal(picture.headers.get('content-type'), 'image/png');
    const bytes = Buffer.from(await picture.arrayBuffer());
    assert.deepEqual([...bytes.subarray(1, 4)], [0x50, 0x4e, 0x47]);
    const missing = await call(`${prefix('produits')}/images/nowhere.png`, { token: null });
    assert.equal(missing.status, 404);
  });
  const as = (slug, init = {}) => ({ ...init, headers: { 'X-Vortan-Company-Slug': slug, 'Content-Type': 'application/json', ...init.headers } });

  test('the points of sale: two stores for one company, refused for the other', async () => {
    const all = await (await call(`${prefix('gestion')}/product-store-availability`, as('boulangerie-dupont'))).json();
    assert.equal(all.can_manage, true);
    assert.deepEqual(all.data.map((s) => s.reseller), [false, true]);
    const one = await call(`${prefix('gestion')}/product-store-availability?product_uuid=p0000000-0000-4000-8000-000000000001`,
      as('boulangerie-dupont'));
    assert.deepEqual((await one.json()).data[1], { ...all.data[1], available: true, min_quantity: 6 });
    const refused = await call(`${prefix('gestion')}/product-store-availability`, as('menuiserie-martin'));
    assert.equal(refused.status, 403);
  });

  test('the display order lists active categories and keeps a saved order', async () => {
    const path = `${prefix('gestion')}/products/order`;
    const before = (await (await call(path, as('menuiserie-martin'))).json()).data;
    assert.deepEqual(before.map((c) => [c.name, c.products.map((p) => p.name)]),
      [['Escaliers', ['Escalier quart tournant']], ['Portes', ['Porte intérieure chêne']]]);
    const body = { categories: [{ id: 21, position: 1 }, { id: 22, position: 2 }], products: [{ id: 11, display_order: 1 }, { id: 12, display_order: 1 }] };
    const saved = await call(path, as('menuiserie-martin', { method: 'PUT', body: JSON.stringify(body) }));
    assert.deepEqual((await saved.json()).data.map((c) => c.id), [21, 22]);
    assert.deepEqual((await (await call(path, as('menuiserie-martin'))).json()).data.map((c) => c.id), [21, 22]);
  });

  test('archiving a product marks it archived and leaves the active list', async () => {
    const archived = await call(`${prefix('produits')}/products/12`, as('menuiserie-martin', { method: 'DELETE' }));
    assert.equal((await archived.json()).data.archived, true);
    const list = (active) => call(`${prefix('produits')}/products?active=${active}&page=1&per_page=50`, as('menuiserie-martin'))
      .then((answer) => answer.json());
    assert.deepEqual((await list(1)).data.map((p) => p.id), [11]);
    assert.equal((await list(0)).data.find((p) => p.id === 12).archived, true);
    const order = (await (await call(`${prefix('gestion')}/products/order`, as('menuiserie-martin'))).json()).data;
    assert.deepEqual(order.map((c) => c.id), [21]);
    assert.equal((await call(`${prefix('produits')}/products/999`, as('menuiserie-martin', { method: 'DELETE' }))).status, 404);
  });
});

describe('client records', () => {
  const company = { 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' };
  const clients = (path, init = {}) => call(`${prefix('clients')}${path}`, { ...init, headers: { ...company, ...init.headers } });

  test('a change lasts for the run and archiving takes a client out of the active list', async () => {
    const first = await (await clients('/clients/2')).json();
    assert.equal(first.data.company_name, 'Café du Marché SRL');
    const saved = await clients('/clients/2', { method: 'PUT', body: JSON.stringify({ notes: 'Nouvelle note', id: 99 }) });
    assert.equal((await saved.json()).data.notes, 'Nouvelle note');
    assert.equal((await (await clients('/clients/2')).json()).data.id, 2);
    assert.equal((await (await clients('/clients/2')).json()).data.notes, 'Nouvelle note');

    const archived = await (await clients('/clients/2/archive', { method: 'POST' })).json();
    assert.equal(archived.data.status, 'archived');
    const active = await (await clients('/clients?status=active&per_page=50')).json();
    assert.ok(!active.data.some((client) => client.id === 2));
    assert.equal((await (await clients('/clients/2/restore', { method: 'POST' })).json()).data.status, 'active');

    assert.equal((await clients('/clients/999')).status, 404);
    assert.equal((await clients('/clients/2/merge', { method: 'POST' })).status, 404);
  });

  test('addresses and contacts are added, changed and archived on the stored client', async () => {
    const json = async (path, init) => (await clients(path, init)).json();
    const added = await clients('/clients/3/addresses', { method: 'POST', body: JSON.stringify({ street: 'Rue Neuve', is_default: true }) });
    assert.equal(added.status, 201);
    const address = (await added.json()).data;
    let record = (await json('/clients/3')).data;
    assert.deepEqual(record.addresses.filter((a) => a.is_default).map((a) => a.id), [address.id]);
    await json(`/client-addresses/${address.id}`, { method: 'PUT', body: JSON.stringify({ city: 'Namur' }) });
    assert.equal((await json('/clients/3')).data.addresses.find((a) => a.id === address.id).city, 'Namur');
    await json(`/client-addresses/${address.id}/archive`, { method: 'POST' });
    assert.ok(!(await json('/clients/3')).data.addresses.some((a) => a.id === address.id));
    assert.equal((await clients('/client-addresses/9999', { method: 'PUT', body: '{}' })).status, 404);

    const contact = (await json('/clients/3/contacts', { method: 'POST', body: JSON.stringify({ display_name: 'Jo' }) })).data;
    await json(`/client-contacts/${contact.id}`, { method: 'PUT', body: JSON.stringify({ email: 'jo@exemple.be' }) });
    record = (await json('/clients/3')).data;
    assert.equal(record.contacts.find((c) => c.id === contact.id).email, 'jo@exemple.be');
    await json(`/client-contacts/${contact.id}/archive`, { method: 'POST' });
    assert.equal((await json('/clients/3')).data.contacts.length, 0);
  });

  test('address suggestions, their details and the messages of a client', async () => {
    const suggestions = (await (await clients('/address-suggestions?q=rue%20de%20la')).json()).data;
    assert.ok(suggestions.length >= 2);
    const withId = suggestions.find((s) => s.place_id);
    assert.deepEqual(Object.keys(withId), ['label', 'place_id']);
    const details = (await (await clients(`/address-details?place_id=${withId.place_id}`)).json()).data;
    assert.equal(details.label, withId.label);
    assert.ok(details.postal_code && details.latitude);
    assert.ok((await (await clients('/address-suggestions?q=liège')).json()).data.every((s) => !s.place_id));

    const gestion = (path) => call(`${prefix('gestion')}${path}`, { headers: company }).then((answer) => answer.json());
    const first = await gestion('/communication/messages?client_id=2&page=1&per_page=30');
    assert.equal(first.data.length, 30);
    assert.deepEqual(first.meta, { current_page: 1, last_page: 2, total: first.meta.total });
    const sms = await gestion('/communication/messages?client_id=2&channel=sms&per_page=30');
    assert.ok(sms.data.length > 0 && sms.data.every((m) => m.channel === 'sms' && m.client_id === 2));
    const all = await gestion('/communication/messages?client_id=2&per_page=100');
    assert.equal(all.data.filter((m) => m.status === 'failed').length, 1);
  });

  test('billing references, the Peppol directory, its check and the documents sent over Peppol', async () => {
    const gestion = (path, init = {}) => call(`${prefix('gestion')}${path}`, { ...init, headers: { ...company, ...init.headers } })
      .then((answer) => answer.json());
    const rules = (await gestion('/tax-rules')).data;
    for (const country of ['be-', 'fr-', 'nl-']) assert.ok(rules.some((rule) => rule.code.startsWith(country)), country);
    assert.ok(rules.some((rule) => rule.rate === undefined));
    assert.ok((await (await clients('/client-references')).json()).data.payment_terms.length > 0);

    const search = (body) => gestion('/clients/peppol/search', { method: 'POST', body: JSON.stringify(body) });
    const byVat = (await search({ mode: 'vat', country: 'BE', vat_number: 'BE 0403.019.261' })).data;
    assert.deepEqual(byVat.map((match) => match.participant_id), ['0208:0403019261', '']);
    assert.ok((await search({ mode: 'name', country: 'BE', name: 'tilleuls' })).data.length === 1);
    assert.equal((await search({ mode: 'name', country: 'FR', name: 'tilleuls' })).data.length, 0);

    const verified = (await (await clients('/clients/4/peppol/verify', { method: 'POST' })).json()).data;
    assert.equal(verified.billing.peppol_status, 'registered');
    assert.equal(verified.billing.peppol_participant_id, '9925:be0202239951');
    assert.ok(verified.billing.peppol_checked_at);

    const invoices = await gestion('/invoices?client_uuid=2&peppol=1&per_page=30');
    assert.ok(invoices.data.length === 2 && invoices.data.every((d) => d.document_type === 'invoice'));
    assert.equal((await gestion('/credit-notes?client_uuid=2&peppol=1&per_page=30')).data.length, 1);
    const resellers = await (await clients('/clients?is_reseller=1&per_page=200')).json();
    assert.ok(resellers.data.every((client) => client.is_reseller === true));
  });
});

describe('company settings', () => {
  const headers = (slug) => ({ 'X-Vortan-Company-Slug': slug, 'Content-Type': 'application/json' });
  const main = (path, slug, init = {}) => call(`${prefix('main')}${path}`, { ...init, headers: { ...headers(slug), ...init.headers } });

  test('the profile keeps its changes and a logo of 2 MiB, served without a token', async () => {
    const first = await (await main('/company/profile', 'boulangerie-dupont')).json();
    assert.equal(first.data.nom, 'Boulangerie Dupont');
    assert.equal(first.meta.can_manage_company, true);
    assert.equal(first.meta.user.email, 'marie.dupont@example.test');
    const sample = await call(new URL(first.data.logo_url).pathname, { token: null });
    assert.equal(sample.headers.get('content-type'), 'image/png');

    // A 2 MiB logo is past the old 1 MiB body limit once in base64.
    const logo = Buffer.concat([png, randomBytes(2 * 1024 * 1024 - png.length)]);
    const body = { nom: 'Boulangerie Dupont SRL', ville: 'Ixelles', logo_base64: logo.toString('base64'), logo_filename: 'logo.png' };
    const saved = await (await main('/company/profile', 'boulangerie-dupont', { method: 'PUT', body: JSON.stringify(body) })).json();
    assert.equal(saved.data.nom, 'Boulangerie Dupont SRL');
    assert.equal(saved.data.numero_tva, 'BE0123456789');
    const served = await call(new URL(saved.data.logo_url).pathname, { token: null });
    assert.equal(sha256(Buffer.from(await served.arrayBuffer())), sha256(logo));

    const refused = await main('/company/profile', 'boulangerie-dupont', { method: 'PUT', body: JSON.stringify({ nom: ' ' }) });
    assert.equal(refused.status, 422);
    assert.equal((await refused.json()).message, 'Le nom de la société est obligatoire.');
    const removed = await (await main('/company/profile', 'boulangerie-dupont', { method: 'PUT', body: JSON.stringify({ nom: 'B', remove_logo: true }) })).json();
    assert.equal(removed.data.logo_url, null);
    // The other company is untouched.
    assert.equal((await (await main('/company/profile', 'menuiserie-martin')).json()).data.nom, 'Menuiserie Martin');
  });

  test('the users are the sample users, with their applications and roles', async () => {
    const access = (await (await main('/company/user-access', 'boulangerie-dupont')).json()).data;
    assert.deepEqual(access.utilisateurs.map((u) => u.email), ['marie.dupont@example.test', 'sophie@example.test', 'jean.martin@example.test']);
    assert.deepEqual(access.utilisateurs[0].applications, { gestion: ['admin'], interventions: ['manager'] });
    assert.equal(access.utilisateurs_desactives[0].prenom, 'Luc');
    assert.deepEqual(access.applications.map((a) => a.code), ['gestion', 'interventions', 'caisse']);
    const users = (await (await main('/company/users', 'boulangerie-dupont')).json()).data;
    assert.equal(users[0].keycloak_id, '0b6f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b');
    const settings = await (await call(`${prefix('interventions')}/settings/application`, { headers: headers('boulangerie-dupont') })).json();
    assert.equal(settings.data.lunch_break_minutes, 30);
  });

  test('the user writes answer the new user access, and an invitation tells its outcome', async () => {
    const send = async (method, path, body) => (await main(path, 'boulangerie-dupont', { method, body: body === undefined ? undefined : JSON.stringify(body) })).json();
    const jean = '7c8d9e0f-1a2b-4c3d-9e4f-5a6b7c8d9e0f';
    const created = await send('POST', '/company/users', { email: ' Zoe@Example.test ', prenom: 'Zoé', nom: '', telephone: '', roles: { gestion: ['vendeur'] } });
    assert.deepEqual([created.meta.status, created.meta.invitation_sent], ['created', true]);
    assert.equal(created.data.utilisateurs.at(-1).email, 'zoe@example.test');
    assert.equal((await send('POST', '/company/users', { email: 'sophie@example.test', roles: {} })).meta.status, 'already_member');
    const roles = await send('PUT', `/company/users/${jean}/applications/caisse/roles`, { roles: ['caissier'] });
    assert.deepEqual(roles.data.utilisateurs.find((u) => u.keycloak_id === jean).applications.caisse, ['caissier']);
    assert.equal((await send('PUT', `/company/users/${jean}/profile`, { telephone: '0470' })).data.utilisateurs.find((u) => u.keycloak_id === jean).telephone, '0470');
    assert.equal((await send('PUT', `/company/users/${jean}/pin`, { pin: '123456', pin_confirmation: '123456' })).data.pin_enabled, true);
    assert.equal((await send('GET', `/company/users/${jean}/pin`)).data.pin_enabled, true);
    assert.equal((await send('PUT', `/company/users/${jean}/pin`, { pin: null, pin_confirmation: null })).data.pin_enabled, false);
    assert.equal((await send('POST', `/company/users/${jean}/password-reset`)).email, 'jean.martin@example.test');
    const off = await send('PUT', `/company/users/${jean}/active`, { actif: false });
    assert.ok(off.data.utilisateurs_desactives.some((u) => u.keycloak_id === jean));
    const on = await send('PUT', `/company/users/${jean}/active`, { actif: true });
    assert.ok(on.data.utilisateurs.some((u) => u.keycloak_id === jean));
  });

  test('the rights card gives profiles, copies a colleague and sets roles', async () => {
    const send = async (method, path, body) => (await main(path, 'boulangerie-dupont', { method, body: JSON.stringify(body) })).json();
    const jean = '7c8d9e0f-1a2b-4c3d-9e4f-5a6b7c8d9e0f';
    const rightsOfJean = (answer) => answer.data.utilisateurs.find((u) => u.keycloak_id === jean);
    const given = await send('PUT', `/company/users/${jean}/profiles`, { profils: [2] });
    assert.deepEqual(rightsOfJean(given).profils, [2]);
    assert.deepEqual(rightsOfJean(given).roles.gestion, ['vendeur', 'caissier']);
    const copied = await send('POST', `/company/users/${jean}/copy-rights`, { copier_de: '0b6f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b' });
    assert.deepEqual(rightsOfJean(copied).roles, { gestion: ['admin'], interventions: ['manager'] });
    const set = await send('PUT', `/company/users/${jean}/roles`, { roles: { gestion: ['vendeur'] } });
    assert.deepEqual(rightsOfJean(set).roles, { gestion: ['vendeur'], interventions: [] });
    assert.equal(rightsOfJean(set).personnalise, true);
    const access = (await (await main('/company/user-access', 'boulangerie-dupont')).json()).data;
    assert.deepEqual(access.utilisateurs.find((u) => u.keycloak_id === jean).applications.gestion, ['vendeur']);
  });

  test('the field-service settings keep their changes for the run', async () => {
    const fieldService = (path, init = {}) => call(`${prefix('interventions')}${path}`, { ...init, headers: headers('boulangerie-dupont') });
    const saved = await (await fieldService('/settings/application', { method: 'PUT', body: JSON.stringify({ lunch_break_minutes: 45 }) })).json();
    assert.equal(saved.data.lunch_break_minutes, 45);
    assert.equal(saved.data.daily_target_minutes, 480);
    const created = await fieldService('/settings/mobile-config/job-subtype', { method: 'POST', body: JSON.stringify({ label: 'Vitrine', job_id: 2, active: true }) });
    assert.equal(created.status, 201);
    const { id } = (await created.json()).data;
    assert.equal((await fieldService(`/settings/mobile-config/job-subtype/${id}`, { method: 'PUT', body: JSON.stringify({ label: 'Vitrines', job_id: 1 }) })).status, 200);
    let config = (await (await fieldService('/settings/mobile-config')).json()).data;
    assert.deepEqual(config.jobs[1].sub_types, []);
    assert.equal(config.jobs[0].sub_types.at(-1).label, 'Vitrines');
    assert.equal((await fieldService('/settings/mobile-config/work-type/21', { method: 'DELETE' })).status, 200);
    assert.equal((await fieldService('/settings/mobile-config/work-type/21', { method: 'DELETE' })).status, 404);
    assert.equal((await fieldService('/settings/mobile-config/gadget', { method: 'POST', body: '{"label":"x"}' })).status, 404);
    config = (await (await fieldService('/settings/mobile-config')).json()).data;
    assert.equal(config.work_types.some((type) => type.id === 21), false);
    assert.equal(config.job_sheets.find((sheet) => sheet.job_id === 0).label, 'Remarques générales');
  });
});

describe('catalog reference entities', () => {
  const as = (init = {}) => ({ ...init, headers: { 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers } });
  const path = (kind) => `${prefix('produits')}/${kind}`;

  test('each kind lists, creates, changes and deletes; a used one is refused', async () => {
    const categories = (await (await call(`${path('categories')}?per_page=500&sort=name`, as())).json()).data;
    assert.equal(categories.find((c) => c.id === 11).products_count, 3);
    const created = await call(path('units'), as({ method: 'POST', body: JSON.stringify({ active: true, code: 'L', name: 'Litre', symbol: null }) }));
    assert.equal(created.status, 201);
    const { id } = (await created.json()).data;
    const changed = await call(`${path('units')}/${id}`, as({ method: 'PUT', body: JSON.stringify({ symbol: 'l' }) }));
    assert.equal((await changed.json()).data.symbol, 'l');
    assert.equal((await call(`${path('units')}/${id}`, as({ method: 'DELETE' }))).status, 200);
    const refused = await call(`${path('allergens')}/1`, as({ method: 'DELETE' }));
    assert.equal(refused.status, 422);
    assert.match((await refused.json()).message, /encore utilisé par 5 produits/);
  });

  test('allergens carry data pictograms and the standards say which are present', async () => {
    const register = (await (await call(path('allergens'), as())).json()).data;
    assert.ok(register.every((a) => a.image_url.startsWith('data:image/png;base64,')));
    const standards = (await (await call(`${prefix('produits')}/allergen-standards`, as())).json()).data;
    assert.equal(standards.length, 14);
    assert.equal(standards.filter((s) => s.present).length, 3);
  });
});

describe('work sites and after-sales', () => {
  const gestion = (path, init = {}) => call(`${prefix('gestion')}${path}`, {
    ...init, headers: { 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers },
  });
  const json = async (path, init) => (await gestion(path, init)).json();

  test('the list filters by "active", "status" and "q"; a status change and a creation last for the run', async () => {
    assert.deepEqual((await json('/chantiers?active=1&page=1')).data.map((s) => s.id), [1, 2]);
    assert.deepEqual((await json('/chantiers?page=1')).meta, { current_page: 1, last_page: 1, total: 4 });
    assert.deepEqual((await json('/chantiers?status=termine&page=1')).data.map((s) => s.title), ['Terrasse du salon de thé']);
    assert.deepEqual((await json('/chantiers?q=caf%C3%A9&page=1')).data.map((s) => s.id), [1, 4]);
    assert.equal((await json('/chantiers/1')).data.quotes.data.length, 1);
    const put = await gestion('/chantiers/2', { method: 'PUT', body: JSON.stringify({ status: 'en_cours' }) });
    assert.equal(put.status, 200);
    assert.equal((await json('/chantiers/2')).data.status, 'en_cours');
    const refused = await gestion('/chantiers', { method: 'POST', body: JSON.stringify({ title: ' ' }) });
    assert.equal(refused.status, 422);
    const created = await gestion('/chantiers', {
      method: 'POST', body: JSON.stringify({ client_uuid: 'u-1', client_snapshot: { display_name: 'Claire' }, title: ' Four ' }),
    });
    assert.equal(created.status, 201);
    assert.equal((await created.json()).data.title, 'Four');
    assert.equal((await json('/chantiers?page=1')).meta.total, 5);
  });

  test('the client search and the after-sales report by technician and period', async () => {
    assert.deepEqual((await json('/clients/search?q=march')).data.map((c) => c.display_name), ['Café du Marché']);
    assert.deepEqual((await json('/clients/search?q=c')).data, []);
    const all = await json('/sav');
    assert.equal(all.rows.length, 3);
    assert.equal(all.totals.count, 3);
    assert.equal(all.technicians.length, 2);
    assert.equal(all.rows[0].intervention_id, 12);
    assert.equal((await json('/sav?keycloak_id=kc-anne')).rows.length, 1);
    const today = all.rows[0].date;
    assert.equal((await json(`/sav?from=${today}&to=${today}`)).rows.length, 1);
  });
});

describe('client workspace', () => {
  const company = { 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' };
  const gestion = (path, init = {}) => call(`${prefix('gestion')}${path}`, { ...init, headers: { ...company, ...init.headers } });
  const json = async (path, init) => (await gestion(path, init)).json();

  test('the file of a client, its history page by page and its attachments as bytes', async () => {
    const workspace = (await json('/clients/2/workspace')).data;
    assert.equal(workspace.sections[0], 'surveys');
    assert.equal(workspace.statistics.due_minor, null);
    assert.ok(workspace.can_manage && workspace.can_create_gift_card && workspace.client.contacts.length > 0);
    const first = await json('/clients/2/history?section=invoices&page=1');
    assert.deepEqual(first.meta, { current_page: 1, last_page: 2, total: 4 });
    assert.equal((await json('/clients/2/history?section=invoices&page=2')).data.length, 1);
    assert.ok((await json('/clients/2/history?section=surveys&page=1')).data.some((row) => !row.id));
    const pdf = await gestion('/quotes/41/attachments/a-1');
    assert.equal(pdf.headers.get('content-type'), 'application/pdf');
    assert.equal(Buffer.from(await pdf.arrayBuffer()).subarray(0, 4).toString(), '%PDF');
    const text = await gestion('/quotes/41/attachments/a-2');
    assert.match(text.headers.get('content-type'), /^text\/plain/);
    assert.equal((await gestion('/quotes/42/attachments/a-2')).status, 404);
  });

  test('the client actions, one gift card a reference, and a merge into another client', async () => {
    const post = (path, body) => json(path, { method: 'POST', body: JSON.stringify(body ?? {}) });
    assert.equal((await post('/clients/2/vies')).data.status, 'valid');
    assert.match((await post('/clients/2/supplier')).message, /Café du Marché/);
    const contact = (await json('/clients/2/workspace')).data.client.contacts[0];
    assert.equal((await post(`/clients/2/contacts/${contact.id}/portal-invitation`, { email: 'a@b.be' })).data.sent, true);
    const [shop] = (await json('/clients/2/shops')).data;
    assert.match((await post('/clients/2/voucher', { integration_uuid: shop.uuid, amount: 10, valid_months: 12 })).data.code, /^PROMO-/);
    const card = { integration_uuid: (await json('/clients/2/gift-card-shops')).data[0].uuid, amount: 25, reference: 'r-1' };
    const once = (await post('/clients/2/gift-cards', card)).data;
    assert.deepEqual((await post('/clients/2/gift-cards', card)).data, once);
    assert.ok((await json('/clients/search?q=lambert')).data.some((client) => client.id === 1));
    assert.equal((await post('/clients/3/merge', { target_client_id: 1 })).data.target_client_id, 1);
    assert.ok(!(await json('/clients/search?q=peeters')).data.length);
  });
});

describe('vouchers', () => {
  const json = async (path, init = {}) => (await call(`${prefix('gestion')}${path}`, {
    ...init, headers: { 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', ...init.headers },
  })).json().then((body) => body);
  const post = (path, body) => call(`${prefix('gestion')}${path}`, {
    method: 'POST', body: JSON.stringify(body), headers: { 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' },
  });

  test('the register by kind and source, a debit within the balance, and a new card listed first', async () => {
    const cards = await json('/vouchers?kind=gift_card&page=1');
    assert.ok(cards.meta.total >= 3);
    assert.ok(cards.data.some((row) => !('integration_uuid' in row)));
    const promos = await json('/vouchers?kind=promo_code&page=1&provider=prestashop');
    assert.ok(promos.data.every((row) => row.provider_label === 'PrestaShop'));
    const first = cards.data.find((row) => row.code === 'CARTE-7Q2K-91LM');
    const refused = await post('/gift-cards/redeem', { integration_uuid: first.integration_uuid, code: first.code, amount: 1000 });
    assert.equal(refused.status, 422);
    assert.equal((await post('/gift-cards/redeem', { integration_uuid: '', code: first.code, amount: 1 })).status, 422);
    const debit = await (await post('/gift-cards/redeem', { integration_uuid: first.integration_uuid, code: first.code, amount: 5.5 })).json();
    assert.deepEqual(debit.data, { debited: 5.5, balance: 30 });

    const card = { source: 'tiskrel', amount: 50, reference: 'sandbox-voucher-1' };
    const made = await (await post('/clients/c0000000-0000-4000-8000-000000000002/gift-cards', card)).json();
    assert.match(made.data.invoice_number, /^FB-2026-/);
    assert.equal(made.data.provider, 'tiskrel');
    assert.deepEqual((await (await post('/clients/c0000000-0000-4000-8000-000000000002/gift-cards', card)).json()).data, made.data);
    const listed = (await json('/vouchers?kind=gift_card&page=1&provider=tiskrel')).data[0];
    assert.equal(listed.code, made.data.code);
    assert.equal(listed.customer_name, 'Café du Marché');
  });
});

describe('stores', () => {
  const send = (method, path, body) => call(`${prefix('gestion')}${path}`, {
    method, body: body ? JSON.stringify(body) : undefined,
    headers: { 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json' },
  });

  test('the list and its options, a creation and a change that last for the run', async () => {
    const list = await (await send('GET', '/stores?per_page=100')).json();
    assert.deepEqual(list.data.map((store) => store.code), ['PLACE', 'EPI-TILLEULS', 'GARE', 'MARCHE']);
    const options = (await (await send('GET', '/stores/options')).json()).data;
    assert.equal(options.warehouses.length, 2);
    assert.equal((await send('POST', '/stores', { kind: 'own', code: '-A', name: 'X' })).status, 422);
    const created = await send('POST', '/stores', { kind: 'own', code: 'AB-1', name: 'Atelier', create_warehouse: true, address: 'Rue 1' });
    assert.equal(created.status, 201);
    assert.equal((await send('PUT', '/stores/1', { order_cutoff_time: '18:00' })).status, 200);
    const after = (await (await send('GET', '/stores?per_page=100')).json()).data;
    assert.equal(after.find((store) => store.id === 1).order_cutoff_time, '18:00');
    assert.ok(after.some((store) => store.code === 'AB-1'));
  });

  test('a store\'s activity, closing days, users and products', async () => {
    const orders = await (await send('GET', '/stores/1/activity?type=order&page=3')).json();
    assert.equal(orders.last_page, 3);
    assert.equal(orders.data.length, 2);
    const first = await (await send('GET', '/stores/1/activity?type=order&page=1')).json();
    assert.equal(first.data[0].number, null);
    const tickets = await (await send('GET', '/stores/1/activity?type=ticket&page=1')).json();
    assert.equal(tickets.last_page, undefined);
    assert.ok(tickets.data.some((ticket) => ticket.currency === undefined));

    const added = await (await send('POST', '/stores/1/closures', { starts_on: '2027-03-02' })).json();
    assert.deepEqual(added.data.map((closure) => [closure.starts_on, closure.ends_on]).at(-1), ['2027-03-02', '2027-03-02']);
    assert.equal((await send('POST', '/stores/1/closures', { starts_on: '2027-03-05', ends_on: '2027-03-01' })).status, 422);
    const removed = await (await send('DELETE', `/stores/1/closures/${added.data.at(-1).id}`)).json();
    assert.equal(removed.data.length, 2);

    const attached = await (await send('POST', '/stores/1/users', { keycloak_id: 'kc-julien' })).json();
    assert.deepEqual(attached.data.users.map((user) => user.keycloak_id), ['kc-marie', 'kc-julien']);
    const detached = await (await send('DELETE', '/stores/1/users/kc-julien')).json();
    assert.ok(detached.data.candidates.some((user) => user.keycloak_id === 'kc-julien'));

    const page2 = await (await send('GET', '/stores/1/products?page=2')).json();
    assert.deepEqual([page2.data.length, page2.meta.current_page, page2.meta.last_page], [30, 2, 2]);
    assert.equal((await send('PUT', '/stores/1/products/prd-003', { available: false, min_quantity: null })).status, 422);
    assert.equal((await send('PUT', '/stores/1/products/prd-002', { available: false, min_quantity: null })).status, 200);
    const found = await (await send('GET', `/stores/1/products?q=${encodeURIComponent('REF-002')}`)).json();
    assert.equal(found.data[0].available, false);
  });
});

describe('product form', () => {
  const as = (init = {}) => ({ ...init, headers: { 'X-Vortan-Company-Slug': 'boulangerie-dupont', ...init.headers } });
  const json = (method, body) => as({ method, body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } });
  const base = () => prefix('produits');

  test('creates a product, then its picture, documents, store choices and first stock', async () => {
    const created = await call(`${base()}/products`, json('POST', { name: 'Éclair', sale_price: 2.5, vat_rate_id: 2, category_ids: [], image_url: null }));
    assert.equal(created.status, 201);
    const product = await created.json();
    assert.equal(product.name, 'Éclair');
    assert.deepEqual(product.prices.map((p) => [p.type, p.amount]), [['sale', 2.5]]);
    const refused = await call(`${base()}/products`, json('POST', { name: '  ' }));
    assert.equal(refused.status, 422);

    const photo = new FormData();
    photo.append('image_file', new Blob([png], { type: 'image/png' }), 'eclair.png');
    const pictured = await (await call(`${base()}/products/${product.id}/image`, as({ method: 'POST', body: photo }))).json();
    assert.equal(pictured.images[0].path, `products/${product.id}/eclair.png`);

    const pdfs = new FormData();
    pdfs.append('document_type', 'datasheet');
    pdfs.append('document_files[]', new Blob([Buffer.from('%PDF-1.4')], { type: 'application/pdf' }), 'fiche.pdf');
    pdfs.append('document_files[]', new Blob([Buffer.from('%PDF-1.4')], { type: 'application/pdf' }), 'notice.pdf');
    const added = await (await call(`${base()}/products/${product.id}/documents`, as({ method: 'POST', body: pdfs }))).json();
    assert.deepEqual(added.data.map((d) => [d.title, d.type]), [['fiche.pdf', 'datasheet'], ['notice.pdf', 'datasheet']]);
    const retyped = await (await call(`${base()}/product-documents/${added.data[1].id}`, json('PUT', { category: 'user_manual' }))).json();
    assert.equal(retyped.data.type, 'user_manual');
    assert.equal((await call(`${base()}/product-documents/${added.data[0].id}/file`, as({ method: 'DELETE' }))).status, 204);

    const stores = await call(`${prefix('gestion')}/product-store-availability/${product.uuid}`,
      json('PUT', { store_availability: [{ store_uuid: 's-x', available: true, min_quantity: 2 }] }));
    assert.equal(stores.status, 200);

    const warehouses = await (await call(`${base()}/warehouses?per_page=100`, as())).json();
    assert.ok(warehouses.data.length >= 2);
    const movement = { product_id: product.id, warehouse_id: 1, type: 'inventory_adjustment', quantity: 5, reference_id: `initial-stock:${product.uuid}:1` };
    assert.equal((await call(`${base()}/stock-movements`, json('POST', movement))).status, 201);
    assert.equal((await call(`${base()}/stock-movements`, json('POST', movement))).status, 200);
    assert.equal((await call(`${base()}/stock-movements`, json('POST', { ...movement, quantity: 0 }))).status, 422);

    const updated = await (await call(`${base()}/products/${product.id}`, json('PUT', { name: 'Éclair au café', category_ids: [] }))).json();
    assert.equal(updated.name, 'Éclair au café');
    const suppliers = await (await call(`${base()}/suppliers?active=1`, as())).json();
    assert.deepEqual(suppliers.data.map((s) => s.name), ['Moulins de Wavre', 'Laiterie du Brabant', 'Cebeo']);
  });
});
