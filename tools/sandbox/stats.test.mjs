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

// Cents from the euros the tables write, "10 147,62 €".
const centsOf = (text) => Number(text.replace(/[\u202f\u00a0 €]/g, '').replace(',', '.')) * 100;
const total = (values) => values.reduce((a, b) => a + b, 0);

test('the till writes its stores in euros that add up to its turnover', async () => {
  const all = await report('gestion', '/caisse/statistics', { from: '2025-03-01', to: '2025-03-31', granularity: 'day' });
  const [stores] = all.tables;
  assert.deepEqual(stores.rows.map((row) => row[2]), ['10\u202f147,62\u00a0€', '5\u202f535,06\u00a0€', '2\u202f767,53\u00a0€']);
  assert.equal(stores.rows[0][1], '55\u00a0%');
  // The stores shown add up to the turnover shown, 18 450,21 €.
  assert.equal(Math.round(total(stores.rows.map((row) => centsOf(row[2])))), Math.round(all.kpis[0].value));
});

test('a chart tied to a key figure sums to it at every granularity and for every store', async () => {
  const quarter = { from: '2025-01-01', to: '2025-03-31' };
  const cases = [['gestion', '/caisse/statistics', {}, 0, 0], ['gestion', '/caisse/statistics', { store: '3' }, 0, 0],
    ['clients', '/clients/statistics', {}, 1, 1], ['gestion', '/chantiers/statistics', {}, 0, 1],
    ['main', '/reminders/statistics', {}, 1, 1]];
  for (const granularity of ['day', 'week', 'month']) {
    for (const [backend, path, filter, line, kpi] of cases) {
      const body = await report(backend, path, { ...quarter, granularity, ...filter });
      assert.equal(total(body.series.lines[line].values), body.kpis[kpi].value, `${path} ${granularity} ${JSON.stringify(filter)}`);
      assert.equal(body.series.lines[line].values.length, body.series.labels.length);
    }
  }
  const weeks = await report('gestion', '/caisse/statistics', { from: '2025-03-01', to: '2025-03-31', granularity: 'week' });
  assert.deepEqual(weeks.series.labels, ['Sem. 01/03', 'Sem. 08/03', 'Sem. 15/03', 'Sem. 22/03', 'Sem. 29/03']);
  // Money keeps at most a half cent.
  assert.ok(weeks.series.lines[0].values.every((value) => Number.isInteger(value * 2)));
});

test('the HR statistics answer what the HR screen reads, narrowed by its filters', async () => {
  const month = { from: '2026-11-01', to: '2026-11-30', granularity: 'week' };
  const all = await report('rh', '/statistics', month);
  assert.ok(all.workers.length > 0);
  assert.ok(all.workers.every((row) => Number.isInteger(row.worker.id) && row.worker.first_name && row.days_worked > 0));
  assert.equal(all.workers[0].days_worked, 20);
  assert.deepEqual(all.options.establishments, ['Boulangerie', 'Magasin Ottignies', 'Magasin Wavre', 'Pâtisserie']);
  assert.ok(all.options.departments.includes('Fournil'));
  assert.ok(all.options.workers.every((worker) => worker.id && worker.first_name) && all.options.workers.length > 0);
  assert.equal(all.series.length, 5);
  assert.equal(total(all.series.map((point) => point.worked_seconds)), all.totals.worked_seconds);
  assert.equal(total(all.series.map((point) => point.overtime_seconds)), all.totals.overtime_seconds);
  for (const key of ['worked_seconds', 'overtime_seconds', 'late_seconds', 'anomalies'])
    assert.equal(total(all.workers.map((row) => row[key])), all.totals[key], key);
  assert.equal(Math.round(total(all.workers.map((row) => row.estimated_internal_cost)) * 100), Math.round(all.totals.estimated_internal_cost * 100));

  const one = await report('rh', '/statistics', { ...month, worker_id: String(all.workers[1].worker.id) });
  assert.deepEqual(one.workers.map((row) => row.worker.id), [all.workers[1].worker.id]);
  assert.equal(one.totals.worked_seconds, all.workers[1].worked_seconds);
  const fournil = await report('rh', '/statistics', { ...month, department: 'Fournil' });
  assert.deepEqual(fournil.workers.map((row) => row.worker.last_name), ['Martin', 'Lambert', 'Peeters']);
  assert.deepEqual(fournil.options, all.options);
});
