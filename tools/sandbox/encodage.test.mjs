// The encoding queue of the sandbox: the mode names the sign of the id, and
// processing a service takes it out of the list and its detail.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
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
