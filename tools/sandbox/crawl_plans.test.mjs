// What the crawl asks of the sandbox: the next write of any route (or of
// one route) held until released, refused, cut once handled or answered
// late, and the record of every request with how it was answered.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { runCheck } from './checks.mjs';
import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';
import { recordFrom } from './write_plans.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const prefix = (name) => Object.values(backends).find((b) => b.name === name).prefix;

// Two write routes that count what their handlers did, and a read of the counts.
const done = { things: 0, others: 0 };
const testRoutes = [
  ['POST', 'clients', '/crawl-test/things', (ctx) => [201, { n: ++done.things, name: ctx.body?.name ?? null }]],
  ['POST', 'gestion', '/crawl-test/others', () => [201, { n: ++done.others }]],
  ['GET', 'clients', '/crawl-test/things', () => ({ ...done })],
];

let router;
let server;
let origin;
before(async () => {
  router = createRouter(loadData(dataDir), { routes: testRoutes });
  server = createServer(router);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

// A request on a connection of its own: { status, body } once answered, or
// { error } when the connection ends without an answer.
const send = (backend, path, { method = 'POST', body = {}, query = '' } = {}) => fetch(`${origin}${prefix(backend)}${path}${query}`, {
  method,
  body: method === 'GET' ? undefined : JSON.stringify(body),
  headers: {
    Authorization: 'Bearer crawl-test', 'X-Vortan-Company-Slug': 'boulangerie-dupont', 'Content-Type': 'application/json', Connection: 'close',
  },
}).then(async (answer) => ({ status: answer.status, body: await answer.json() }), (error) => ({ error: error.cause?.code ?? error.message }));

// Until the condition holds, one turn of the event loop at a time.
async function until(condition) {
  while (!condition()) await new Promise((resolve) => { setImmediate(resolve); });
}
const settled = (promise) => {
  const seen = { done: false };
  promise.then(() => { seen.done = true; });
  return seen;
};
const lastRecord = () => router.received[router.received.length - 1];

describe('plans of the next write', () => {
  test('held writes wait unhandled, then a release answers each once, in the order they came', async () => {
    const start = { ...done };
    const from = router.received.length;
    router.plans.plan({ plan: 'hold' });
    router.plans.plan({ plan: 'hold' });
    const first = send('clients', '/crawl-test/things', { body: { name: 'premier' } });
    await until(() => router.received.length === from + 1 && router.received[from].answered === 'held');
    const second = send('gestion', '/crawl-test/others');
    await until(() => router.received.length === from + 2 && router.received[from + 1].answered === 'held');
    const firstSeen = settled(first);
    const read = await send('clients', '/crawl-test/things', { method: 'GET' });
    assert.deepEqual(read.body, start, 'no held write is handled before the release');
    assert.equal(firstSeen.done, false);

    assert.equal(await router.plans.release(), 2);
    assert.deepEqual(await first, { status: 201, body: { n: start.things + 1, name: 'premier' } });
    assert.deepEqual(await second, { status: 201, body: { n: start.others + 1 } });
    assert.deepEqual(router.received.slice(from).map((r) => [r.method, r.route, r.answered, r.status]), [
      ['POST', '/crawl-test/things', 'held', 201],
      ['POST', '/crawl-test/others', 'held', 201],
      ['GET', '/crawl-test/things', 'ok', 200],
    ]);
    // Released once: nothing more to answer, and the next write goes straight through.
    assert.equal(await router.plans.release(), 0);
    assert.equal((await send('clients', '/crawl-test/things')).status, 201);
    assert.equal(lastRecord().answered, 'ok');
  });

  test('a refused write is answered 422 in French and its handler never runs', async () => {
    const before = done.things;
    router.plans.plan({ plan: 'refuse' });
    assert.deepEqual(await send('clients', '/crawl-test/things'), { status: 422, body: { message: 'Refusé par le bac à sable.' } });
    assert.equal(done.things, before);
    assert.deepEqual([lastRecord().answered, lastRecord().status], ['refused', 422]);
  });

  test('a cut write is handled, then its connection closes with no answer', async () => {
    const before = done.things;
    router.plans.plan({ plan: 'cut' });
    const cut = await send('clients', '/crawl-test/things');
    assert.ok(cut.error, `no answer expected, got ${JSON.stringify(cut)}`);
    assert.equal(done.things, before + 1, 'the cut write keeps its effect');
    assert.deepEqual([lastRecord().answered, lastRecord().status], ['cut', 201]);
  });

  test('a late write is handled at once and answered no sooner than its delay', async () => {
    const before = done.things;
    router.plans.plan({ plan: 'late', delay_ms: 200 });
    const sent = performance.now();
    const late = await send('clients', '/crawl-test/things');
    // Timers keep whole milliseconds: one may fire a fraction early on the precise clock.
    assert.ok(performance.now() - sent >= 199, 'answered before its delay');
    assert.deepEqual(late, { status: 201, body: { n: before + 1, name: null } });
    assert.deepEqual([lastRecord().answered, lastRecord().status], ['late', 201]);
  });

  test('a plan of one route leaves the writes of the others alone, and reads are never planned', async () => {
    router.plans.plan({ plan: 'refuse', route: 'POST /crawl-test/others' });
    assert.equal((await send('clients', '/crawl-test/things', { method: 'GET' })).status, 200);
    assert.equal((await send('clients', '/crawl-test/things')).status, 201);
    assert.equal((await send('gestion', '/crawl-test/others')).status, 422);
    assert.equal((await send('gestion', '/crawl-test/others')).status, 201);
    router.plans.plan({ plan: 'refuse' });
    assert.equal((await send('clients', '/crawl-test/things', { method: 'GET' })).status, 200);
    assert.equal((await send('gestion', '/crawl-test/others')).status, 422);
  });

  test('plans not taken are dropped; a plan nothing could take is refused', async () => {
    router.plans.plan({ plan: 'refuse' });
    router.plans.plan({ plan: 'cut', route: 'POST /crawl-test/things' });
    assert.equal(router.plans.unplan(), 2);
    assert.equal((await send('clients', '/crawl-test/things')).status, 201);
    const refusals = [
      [{ plan: 'drop' }, /no plan « drop »/],
      [{ plan: 'hold', route: 'GET /crawl-test/things' }, /no write route « GET \/crawl-test\/things »/],
      [{ plan: 'hold', route: '/crawl-test/things' }, /no write route/],
      [{ plan: 'hold', route: 'POST /nowhere' }, /no write route/],
      [{ plan: 'hold', delay_ms: 10 }, /for a late plan only/],
      [{ plan: 'late', delay_ms: -1 }, /whole number/],
    ];
    for (const [plan, message] of refusals) assert.throws(() => router.plans.plan(plan), message, JSON.stringify(plan));
    assert.equal(router.plans.unplan(), 0);
  });
});

test('the record lists every request, reads and writes, unknown routes and refusals, with how each was answered', async () => {
  const from = router.received.length;
  await send('clients', '/crawl-test/things', { method: 'GET', query: '?q=pain&page=2' });
  await send('clients', '/crawl-test/things', { body: { name: 'Pain gris', photo: 'A'.repeat(5000) } });
  router.plans.plan({ plan: 'refuse', route: 'POST /crawl-test/others' });
  await send('gestion', '/crawl-test/others', { body: { price: 7 } });
  await send('clients', '/crawl-test/nowhere');
  const { total, requests } = recordFrom(router.received, from);
  assert.equal(total, from + 4);
  assert.deepEqual(requests.map(({ body, ...r }) => r), [
    { i: from, method: 'GET', route: '/crawl-test/things', path: `${prefix('clients')}/crawl-test/things`, slug: 'boulangerie-dupont', query: { q: 'pain', page: '2' }, answered: 'ok', status: 200 },
    { i: from + 1, method: 'POST', route: '/crawl-test/things', path: `${prefix('clients')}/crawl-test/things`, slug: 'boulangerie-dupont', query: {}, answered: 'ok', status: 201 },
    { i: from + 2, method: 'POST', route: '/crawl-test/others', path: `${prefix('gestion')}/crawl-test/others`, slug: 'boulangerie-dupont', query: {}, answered: 'refused', status: 422 },
    { i: from + 3, method: 'POST', route: null, path: `${prefix('clients')}/crawl-test/nowhere`, slug: 'boulangerie-dupont', query: {}, answered: 'error', status: 404 },
  ]);
  assert.equal(requests[0].body, null);
  // A long text goes back said by its length: the record travels as one line.
  assert.deepEqual(requests[1].body, { name: 'Pain gris', photo: `${'A'.repeat(80)}… (5000 caractères)` });
  assert.deepEqual(requests[2].body, { price: 7 });
  assert.deepEqual(recordFrom(router.received, total), { total, requests: [] });
  // The walks' `sent` check counts what a route took: not a request refused before it.
  const counted = runCheck('sent POST /crawl-test/things count', router.states, router.data, router.received);
  await fetch(`${origin}${prefix('clients')}/crawl-test/things`, { method: 'POST', body: '{}' });
  assert.equal(lastRecord().status, 401);
  assert.equal(runCheck('sent POST /crawl-test/things count', router.states, router.data, router.received), counted);
  assert.throws(() => recordFrom(router.received, -1), /whole number/);
});

// The same requests as the walk's runner sends them, one JSON line on the
// sandbox's stdin each, answered on its stdout by id.
test('the sandbox takes the plans, the release and the record on its control lines', { timeout: 60_000 }, async () => {
  const sandbox = spawn(process.execPath, [new URL('./sandbox.mjs', import.meta.url).pathname, '--no-program', '--redirect-port', '0'],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  try {
    const lines = createInterface({ input: sandbox.stdout });
    const waiting = new Map();
    let ready;
    const started = new Promise((resolve) => { ready = resolve; });
    lines.on('line', (line) => {
      const message = JSON.parse(line);
      if (message.env) ready(message);
      else waiting.get(message.id)?.(message);
    });
    let asked = 0;
    const ask = (request) => new Promise((resolve) => {
      const id = ++asked;
      waiting.set(id, ({ id: _id, ...answer }) => resolve(answer));
      sandbox.stdin.write(`${JSON.stringify({ ...request, id })}\n`);
    });
    const { ca, backends: origins } = await started;
    const post = (path) => new Promise((resolve) => {
      const url = new URL(`${origins.clients}${prefix('clients')}${path}`);
      const req = httpsRequest(url, {
        method: 'POST', ca: readFileSync(ca), headers: { Authorization: 'Bearer crawl-test', 'Content-Type': 'application/json' },
      }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      });
      req.on('error', (error) => resolve(error.code));
      req.end('{"company_name":"Dupont"}');
    });

    assert.deepEqual(await ask({ plan: 'hold', route: 'POST /clients' }), { planned: true });
    assert.deepEqual(await ask({ plan: 'cut', route: 'POST /nowhere' }), { error: 'the sandbox has no write route « POST /nowhere » (a route is "METHOD /path" as its table declares it, GET excluded)' });
    const held = post('/clients');
    let record;
    do record = await ask({ requests: 0 }); while (record.requests.at(-1)?.answered !== 'held');
    assert.deepEqual(record.requests.map((r) => [r.method, r.route, r.answered, r.status]), [['POST', '/clients', 'held', null]]);
    assert.deepEqual(await ask({ release: true }), { released: 1 });
    assert.equal(await held, 201);
    assert.deepEqual(await ask({ plan: 'refuse' }), { planned: true });
    assert.deepEqual(await ask({ unplan: true }), { dropped: 1 });
    const { total, requests } = await ask({ requests: 0 });
    assert.equal(total, 1);
    assert.equal(requests[0].answered, 'held');
    assert.equal(requests[0].status, 201);
    assert.match((await ask({ requests: 'x' })).error, /whole number/);
  } finally {
    sandbox.stdin.end();
    await new Promise((resolve) => { if (sandbox.exitCode === null) sandbox.once('exit', resolve); else resolve(); });
  }
});
