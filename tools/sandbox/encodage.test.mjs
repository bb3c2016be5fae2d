// The encoding queue of the sandbox: the mode names the sign of the id, and
// processing a service takes it out of the list and its detail.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'interventions').prefix;
const headers = { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'menuiserie-martin' };
let server;
let origin;
const call = (path, method = 'GET') => fetch(`${origin}${prefix}${path}`, { method, headers });
const ids = async () => (await (await call('/daily-services/validated')).json()).client
  .flatMap((client) => client.prestation.map((service) => service.idPrestationJournaliere));

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('the work-site service is read in the mode chantier only, and processing removes it', async () => {
  assert.deepEqual(await ids(), [4105, 4101, -4102, 4103]);
  assert.equal((await call('/daily-services/validated/4102?encoding_mode=invoice')).status, 404);
  const detail = await (await call('/daily-services/validated/4102?encoding_mode=chantier')).json();
  assert.equal(detail.IdPrestationJournaliere, -4102);
  assert.equal((await call('/daily-services/validated/4102/process?encoding_mode=chantier', 'POST')).status, 200);
  assert.deepEqual(await ids(), [4105, 4101, 4103]);
  assert.equal((await call('/daily-services/validated/4102?encoding_mode=chantier')).status, 404);
  assert.equal((await call('/daily-services/validated/4102/process?encoding_mode=chantier', 'POST')).status, 404);
});

test('the report of a queued service is a PDF, the work-site one asked by its id without the sign', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'encodage-'));
  for (const [id, client] of [[4101, 'Bureau Delvaux'], [4102, 'Boulangerie Dupont']]) {
    const report = await call(`/daily-services/reports/${id}/pdf`);
    assert.equal(report.status, 200);
    assert.equal(report.headers.get('content-type'), 'application/pdf');
    writeFileSync(join(folder, `${id}.pdf`), Buffer.from(await report.arrayBuffer()));
    execFileSync('qpdf', ['--check', join(folder, `${id}.pdf`)], { stdio: 'ignore' });
    const text = execFileSync('pdftotext', [join(folder, `${id}.pdf`), '-'], { encoding: 'utf8' });
    assert.match(text, new RegExp(`Rapport de prestation n° ${id}`));
    assert.match(text, new RegExp(client));
  }
  assert.equal((await call('/daily-services/reports/4999/pdf')).status, 404);
});
