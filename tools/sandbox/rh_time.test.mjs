// Worked time, leave and payroll of the HR sandbox: corrections and leave
// requests in every status and their reviews, 30 days of clocked time with
// empty days, anomalies, overtime and validations, the absence types and
// balances, the payroll periods, profiles and exports with their bytes.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'rh').prefix;
let server;
let origin;
const call = async (method, path, body) => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: {
      Authorization: 'Bearer sandbox-test',
      'X-Vortan-Company-Slug': 'boulangerie-dupont',
      ...(body ? { 'Content-Type': 'application/json' } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: answer.status, type: answer.headers.get('content-type'), bytes: Buffer.from(await answer.arrayBuffer()) };
};
const json = async (method, path, body) => {
  const answer = await call(method, path, body);
  return { status: answer.status, body: JSON.parse(answer.bytes.toString('utf8')) };
};
before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('corrections come in three statuses; a review moves one and refuses a second', async () => {
  for (const status of ['pending', 'approved', 'rejected']) assert.ok((await json('GET', `/time-corrections?status=${status}`)).body.data.length > 0, status);
  const review = await json('POST', '/time-corrections/301/review', { decision: 'approve', comment: '' });
  assert.equal(review.status, 200);
  assert.equal(review.body.data.status, 'approved');
  assert.equal((await json('POST', '/time-corrections/301/review', { decision: 'reject', comment: '' })).status, 422);
});

test('the batch counts the clocked days of each worker and refuses more than 31 days', async () => {
  const batch = await json('POST', '/time-validations/batch', { worker_ids: ['1', '2'], from: '2026-12-07', to: '2026-12-13', comment: '', approve_overtime: false });
  assert.deepEqual(batch.body.summary, { validated: 6, rejected: 4 });
  const again = await json('POST', '/time-validations/batch', { worker_ids: ['1'], from: '2026-12-07', to: '2026-12-13', comment: '', approve_overtime: true });
  assert.deepEqual(again.body.summary, { validated: 0, rejected: 2 });
  assert.equal((await json('POST', '/time-validations/batch', { worker_ids: ['1'], from: '2026-12-01', to: '2027-01-01' })).status, 422);
});

test('the time history has empty days, anomalies, overtime and validated days', async () => {
  const { days, validations } = (await json('GET', '/workers/3/time-history?from=2026-11-16&to=2026-12-16')).body;
  assert.equal(days.length, 31);
  assert.ok(days.some((day) => day.events.length === 0) && days.some((day) => day.anomalies.length > 0));
  assert.ok(days.some((day) => day.overtime_seconds === 59) && days.some((day) => day.net_seconds === 27000));
  assert.equal(validations.length, 0);
  assert.equal((await json('POST', '/workers/3/time-validations', { work_date: '2026-12-14', comment: '', approve_overtime: false })).status, 200);
  assert.equal((await json('POST', '/workers/3/time-validations', { work_date: '2026-12-17', comment: '', approve_overtime: false })).status, 422);
  const later = (await json('GET', '/workers/3/time-history?from=2026-11-16&to=2026-12-16')).body;
  assert.deepEqual(later.validations.map((entry) => entry.work_date.slice(0, 10)), ['2026-12-14']);
});

test('leave requests in four statuses, one counted in hours, one with its evidence', async () => {
  for (const status of ['pending', 'approved', 'rejected', 'cancelled']) assert.ok((await json('GET', `/leave-requests?status=${status}`)).body.data.length > 0, status);
  const pending = (await json('GET', '/leave-requests?status=pending')).body.data;
  assert.ok(pending.some((entry) => 'duration_hours' in entry) && pending.some((entry) => !('absence_type' in entry)));
  const evidence = await call('GET', '/leave-requests/403/evidence');
  assert.equal(evidence.type, 'application/pdf');
  assert.equal(evidence.bytes.subarray(0, 5).toString(), '%PDF-');
  assert.equal((await json('POST', '/leave-requests/401/review', { decision: 'approve', comment: null })).body.data.status, 'approved');
});

test('absence types include an inactive one; a balance is set by year and its type id as text', async () => {
  const types = (await json('GET', '/absence-types/manage')).body.data;
  assert.ok(types.some((type) => type.active === false));
  const year = new Date().getFullYear();
  const balances = (await json('GET', `/workers/4/leave-balances?year=${year}`)).body.data;
  assert.ok(balances.some((balance) => typeof balance.absence_type_id === 'string'));
  assert.deepEqual((await json('GET', `/workers/4/leave-balances?year=${year - 1}`)).body.data, []);
  await json('PUT', '/workers/4/leave-balance', { absence_type_id: '2', year, allocated_days: 2.5, carried_days: 0 });
  const after = (await json('GET', `/workers/4/leave-balances?year=${year}`)).body.data;
  assert.equal(after.find((balance) => String(balance.absence_type_id) === '2').remaining_days, 2.5);
});

test('payroll: a closed period reopened, a profile generating an export whose bytes come back, a transmission', async () => {
  const periods = (await json('GET', '/payroll/periods')).body.data;
  assert.ok(periods.some((period) => period.status === 'closed'));
  assert.equal((await json('POST', '/payroll/periods/71/reopen', { justification: 'ab' })).status, 422);
  assert.equal((await json('POST', '/payroll/periods/71/reopen', { justification: 'Heures de novembre corrigées' })).body.data.status, 'reopened');
  assert.equal((await json('POST', '/payroll/periods/close', { starts_on: '2026-12-01', ends_on: '2026-12-31' })).status, 200);
  const profiles = (await json('GET', '/payroll/export-profiles')).body.data;
  assert.ok(profiles.some((profile) => profile.active === false));
  const exports = (await json('GET', '/payroll/exports')).body.data;
  assert.ok(exports.some((entry) => entry.status === 'transmitted') && exports.every((entry) => !('content' in entry)));
  const generated = await json('POST', '/payroll/export-profiles/81/generate', { starts_on: '2026-12-01', ends_on: '2026-12-31' });
  assert.equal(generated.status, 201);
  const bytes = await call('GET', `/payroll/exports/${generated.body.data.id}/download`);
  assert.match(bytes.type, /^text\/csv/);
  assert.equal(bytes.bytes.toString('utf8').split('\r\n')[0], 'Matricule;Nom;Prénom;Date;Heures;Heures normales;Heures supplémentaires;Pauses;Anomalies');
  assert.equal((await json('POST', `/payroll/exports/${generated.body.data.id}/transmitted`)).body.data.status, 'transmitted');
  const stats = (await json('GET', '/statistics?from=2026-12-01&to=2026-12-31')).body;
  assert.ok(stats.totals.worked_seconds > 0 && stats.workers.every((row) => row.worker?.first_name));
});
