// The modules' statistics reports: top-level keys, one chart label per
// period asked, and the till's figures narrowed by the chosen store.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefixOf = (name) => Object.values(backends).find((b) => b.name === name).prefix;
let server;
let origin;
const report = async (backend, path, query) => {
  const answer = await fetch(`${origin}${prefixOf(backend)}${path}?${new URLSearchParams(query)}`, {
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont' },
  });
  assert.equal(answer.status, 200, path);
  return answer.json();
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('every module answers a whole report at the top level', async () => {
  const march = { from: '2025-03-01', to: '2025-03-31', granularity: 'day' };
  for (const [backend, path] of [['clients', '/clients/statistics'], ['gestion', '/caisse/statistics'],
    ['gestion', '/chantiers/statistics'], ['gestion', '/stock-statistics'], ['main', '/reminders/statistics']]) {
    const body = await report(backend, path, march);
    assert.ok(!('data' in body), path);
    assert.ok(body.kpis.length > 0 && body.tables.length > 0, path);
    assert.equal(body.series.labels.length, 31, path);
    assert.ok(body.series.lines.every((line) => line.values.length === 31), path);
  }
  const year = await report('clients', '/clients/statistics', { from: '2025-01-01', to: '2025-12-31', granularity: 'month' });
  assert.deepEqual([year.series.labels[0], year.series.labels.length], ['janv. 2025', 12]);
  const weeks = await report('clients', '/clients/statistics', { from: '2025-03-01', to: '2025-05-31', granularity: 'week' });
  assert.equal(weeks.series.labels.length, 14);
});

test('the till follows the chosen store', async () => {
  const query = { from: '2025-03-01', to: '2025-03-31', granularity: 'day' };
  const all = await report('gestion', '/caisse/statistics', query);
  const one = await report('gestion', '/caisse/statistics', { ...query, store: '2' });
  assert.deepEqual(Object.keys(all.filters[0].options), ['1', '2', '3']);
  assert.equal(all.tables[0].rows.length, 3);
  assert.deepEqual(one.tables[0].rows.map((row) => row[0]), ['Épicerie des Tilleuls']);
  assert.ok(one.kpis[0].value < all.kpis[0].value);
});
