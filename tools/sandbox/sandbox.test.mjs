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
    assert.equal(data.totals.subtotal_minor, 880);
    assert.equal(data.totals.discount_minor, 18);
    assert.equal(data.totals.total_minor, 862);
    assert.deepEqual(data.totals.tax_breakdown, [{ vat_rate: 6, tax_minor: data.totals.tax_minor }]);
    assert.deepEqual(data.promotions, []);
  });

  test('refuses a line it cannot price', async () => {
    const answer = await quote({ lines: [{ product_uuid: 'nowhere', quantity: 1 }] });
    assert.equal(answer.status, 422);
    const body = await answer.json();
    assert.equal(body.message, 'Certaines lignes ne peuvent pas être chiffrées.');
    assert.equal(body.errors.lines.length, 1);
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
