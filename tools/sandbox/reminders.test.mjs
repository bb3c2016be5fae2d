// The reminder preferences of the sandbox: one sample, then what each
// company saved, given back to that company only.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { runCheck } from './checks.mjs';
import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = Object.values(backends).find((b) => b.name === 'main').prefix;
let server;
let router;
let origin;
const call = async (company, method, body) => {
  const answer = await fetch(`${origin}${prefix}/reminder-preferences`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: answer.status, json: await answer.json() };
};
before(async () => {
  router = createRouter(loadData(dataDir));
  server = createServer(router);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('a saved body is given back to its company only', async () => {
  const sample = (await call('boulangerie-dupont', 'GET')).json.data;
  assert.deepEqual(sample.dashboard.sections, ['summary', 'urgent', 'automatic']);
  assert.deepEqual(sample.in_app.muted_modules, ['rh']);
  assert.equal(sample.quiet_hours_start, '22:15');

  const saved = await call('boulangerie-dupont', 'PUT', {
    dashboard: { sections: ['summary', 'automatic'], group_by: 'none', density: 'compact', period: 'today', show_completed: false },
    push_enabled: false, quiet_hours_enabled: false, quiet_hours_start: '21:00', quiet_hours_end: '06:30', timezone: 'Europe/Brussels',
    in_app_enabled: true, in_app_min_severity: 'urgent', in_app_sound: true, in_app_muted_modules: [],
  });
  assert.equal(saved.status, 200);
  const again = (await call('boulangerie-dupont', 'GET')).json.data;
  assert.deepEqual(again.dashboard.sections, ['summary', 'automatic']);
  assert.equal(again.in_app.min_severity, 'urgent');
  assert.deepEqual(again.in_app.modules, sample.in_app.modules);
  assert.deepEqual((await call('menuiserie-martin', 'GET')).json.data.dashboard.sections, ['summary', 'urgent', 'automatic']);
  assert.equal(runCheck('reminder-sections', router.states, loadData(dataDir)), 'summary, automatic');

  assert.equal((await call('boulangerie-dupont', 'PUT', [1])).status, 422);
});

const send = async (company, method, path, body) => {
  const answer = await fetch(`${origin}${prefix}${path}`, {
    method,
    headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  return { status: answer.status, json: text ? JSON.parse(text) : null };
};

test('rules are kept per company, switched, imported and shared', async () => {
  const rules = (await send('boulangerie-dupont', 'GET', '/reminder-rules')).json.data;
  assert.deepEqual(rules.map((r) => [r.type, r.active, r.pending_count]), [['automatic', true, 2], ['recurring', true, 0], ['recurring', false, 3]]);
  assert.equal((await send('boulangerie-dupont', 'PUT', '/reminder-rules/2', { active: false })).json.data.title, 'Relevé des compteurs');
  assert.equal((await send('menuiserie-martin', 'GET', '/reminder-rules')).json.data[1].active, true);
  assert.equal((await send('boulangerie-dupont', 'POST', '/reminder-rules', { type: 'recurring', title: ' ' })).status, 422);
  const made = await send('boulangerie-dupont', 'POST', '/reminder-rules', { type: 'recurring', title: 'Évènement', template_key: 'team-event' });
  assert.equal(made.status, 201);
  const library = (await send('boulangerie-dupont', 'GET', '/reminder-templates')).json;
  assert.ok(library.meta.imported.includes('team-event'));
  assert.equal((await send('boulangerie-dupont', 'POST', '/reminder-templates', { rule_id: 2, category: 'equipe' })).status, 201);
  assert.equal((await send('boulangerie-dupont', 'DELETE', `/reminder-rules/${made.json.data.id}`)).status, 204);
  assert.equal((await send('boulangerie-dupont', 'DELETE', '/reminder-templates/41')).status, 204);
  assert.equal((await send('boulangerie-dupont', 'DELETE', '/reminder-rules/99')).status, 404);
  assert.equal((await send('boulangerie-dupont', 'GET', '/reminder-sources')).json.can_view_company, true);
  assert.equal((await send('menuiserie-martin', 'GET', '/reminder-sources')).json.can_view_company, false);
});
