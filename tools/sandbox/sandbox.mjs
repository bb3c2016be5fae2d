// The local sandbox: on 127.0.0.1, with ports chosen by the system, the
// OpenID Connect provider the sign-in tests use and fake backends serving a
// small sample company data set, each backend on a port of its own; writes
// a ".env" pointing at them and starts the program on it. What the program
// writes is kept for the life of the run.
//
//   node tools/sandbox/sandbox.mjs [--program build/bin/tiskrel] [--no-program]
//        [--redirect-port 43821] [--users users.json] [--data data/ or one .json]
//
// With --no-program it prints one JSON line {env, ca, issuer, users, backend,
// backends} once everything listens, and runs until stdin closes or it is
// stopped. Meanwhile it takes requests on stdin, one JSON line each, and
// answers each on stdout with its "id" ({id, ok} | {id, text} | {id, error}):
//   {"id": 1, "backend": "caisse", "down": true}   that backend stops answering (or answers again)
//   {"id": 2, "check": "inventory-scans"}          what the sandbox received (checks.mjs)
//   {"id": 3, "next": "checkout", "mode": "lost"}  the next answer of that route (next_answers.mjs)
//   {"id": 4, "plan": "hold", "route": "POST /clients"}
//                                                  the next write of that route, or of any route without
//                                                  one, held, refused, cut or late (write_plans.mjs)
//   {"id": 5, "release": true}                     every held write handled and answered, in order
//   {"id": 6, "unplan": true}                      the plans not taken yet dropped
//   {"id": 7, "requests": 0}                       every request received from that index on
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { loadData } from './router.mjs';
import { startTicketPrinter } from './documents.mjs';
import { startCashdro } from './cashdro.mjs';
import { startTillPrinters } from './caisse_printers.mjs';
import { backends, createRouter } from './routes.mjs';
import { startBackendListeners } from './backend_listeners.mjs';
import { runCheck } from './checks.mjs';
import { planNext } from './next_answers.mjs';
import { recordFrom } from './write_plans.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values: args } = parseArgs({
  options: {
    program: { type: 'string', default: join(root, 'build/bin/tiskrel') },
    'no-program': { type: 'boolean', default: false },
    users: { type: 'string', default: join(here, 'users.json') },
    data: { type: 'string', default: join(here, 'data') },
    // The program's sign-in listener; the tests take a free one.
    'redirect-port': { type: 'string', default: '43821' },
  },
});

const redirectUri = `http://127.0.0.1:${Number(args['redirect-port'])}/oauthredirect`;
const work = mkdtempSync(join(tmpdir(), 'tiskrel-sandbox-'));
const children = [];
let server;
let listeners;
let router;
// Where start-up stands, said if the sandbox is stopped before it is ready.
let stage = 'making the certificates';

function cleanUp() {
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
  listeners?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
process.on('SIGINT', () => { cleanUp(); process.exit(130); });
process.on('SIGTERM', () => {
  if (stage) process.stderr.write(`sandbox: stopped while ${stage}\n`);
  cleanUp();
  process.exit(143);
});

// A certificate authority made for this run only, and a certificate for 127.0.0.1.
function makeCertificates() {
  const file = (name) => join(work, name);
  const openssl = (...argv) => execFileSync('openssl', argv, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Tiskrel sandbox CA',
    '-keyout', file('ca.key'), '-out', file('ca.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', file('server.key'),
    '-out', file('server.csr'));
  writeFileSync(file('server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n'
    + 'keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n');
  openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-days', '2', '-extfile', file('server.ext'), '-out', file('server.pem'));
  return { ca: file('ca.pem'), cert: file('server.pem'), key: file('server.key') };
}

function startProvider(certs) {
  const provider = spawn(process.execPath, [join(root, 'tests/support/oidc/provider.mjs'),
    '--cert', certs.cert, '--key', certs.key, '--users', args.users, '--redirect-uri', redirectUri], { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(provider);
  return new Promise((resolvePromise, reject) => {
    const lines = createInterface({ input: provider.stdout });
    lines.once('line', (line) => resolvePromise(JSON.parse(line)));
    provider.once('exit', (code) => reject(new Error(`the identity provider stopped (${code})`)));
  });
}

async function startBackends(certs) {
  const data = loadData(args.data);
  const printer = await startTicketPrinter();
  children.push({ exitCode: null, kill: () => printer.server.close() });
  data.ticketPrinter = { host: printer.host, port: printer.port };
  const cashdro = await startCashdro();
  children.push({ exitCode: null, kill: () => cashdro.server.close() });
  data.cashdro = { host: cashdro.host, port: cashdro.port };
  const tillPrinters = await startTillPrinters(work, data);
  children.push({ exitCode: null, kill: () => tillPrinters.close() });
  router = createRouter(data);
  server = createServer({ cert: readFileSync(certs.cert), key: readFileSync(certs.key) }, router);
  // Idle connections are kept as the company's servers keep them, not Node's
  // 5 s: at 5 s an idle till connection could close just as the till sent a
  // checkout on it, which the till then rightly refuses to send again.
  server.keepAliveTimeout = 65_000;
  server.headersTimeout = 66_000;
  listeners = await startBackendListeners(Object.values(backends).map((backend) => backend.name), server);
  return listeners.origins;
}

function writeEnv(issuer, origins) {
  const issuerUrl = new URL(issuer);
  const lines = [
    '# Written by the local sandbox for this run.',
    `KEYCLOAK_BASE_URL=${issuerUrl.origin}`,
    'KEYCLOAK_REALM=tiskrel',
    'KEYCLOAK_CLIENT_ID=tiskrel',
    `KEYCLOAK_DESKTOP_REDIRECT_URI=${redirectUri}`,
    ...Object.entries(backends).map(([key, backend]) => `${key}=${origins[backend.name]}${backend.prefix}`),
    // The map's tiles come from the interventions backend's port, which the sandbox's authority covers.
    `MAP_TILE_URL=${origins.interventions}${backends.INTERVENTIONS_API_BASE_URL.prefix}/tiles/{z}/{x}/{y}.png`,
  ];
  const path = join(work, '.env');
  writeFileSync(path, `${lines.join('\n')}\n`);
  return path;
}

// One request of the walk's runner; its answer (a promise for a release,
// answered once every held write is).
function answer(request) {
  const { id } = request;
  try {
    if (typeof request.backend === 'string' && typeof request.down === 'boolean') {
      listeners.setDown(request.backend, request.down);
      return { id, ok: true };
    }
    if (typeof request.check === 'string') return { id, text: runCheck(request.check, router.states, router.data, router.received) };
    if (typeof request.next === 'string' && typeof request.mode === 'string') {
      planNext(router.data, request.next, request.mode);
      return { id, ok: true };
    }
    if (typeof request.plan === 'string') {
      const { id: _id, ...plan } = request;
      router.plans.plan(plan);
      return { id, planned: true };
    }
    if (request.release === true) return router.plans.release().then((released) => ({ id, released }));
    if (request.unplan === true) return { id, dropped: router.plans.unplan() };
    if (request.requests !== undefined) return { id, ...recordFrom(router.received, request.requests) };
    return { id, error: `the sandbox does not understand ${JSON.stringify(request)}` };
  } catch (error) {
    return { id, error: error.message };
  }
}

const certs = makeCertificates();
stage = 'starting the identity provider';
const provider = await startProvider(certs);
stage = 'starting the backends';
const origins = await startBackends(certs);
stage = null;
const env = writeEnv(provider.issuer, origins);
const users = JSON.parse(readFileSync(args.users, 'utf8')).map(({ username, password }) => ({ username, password }));

if (args['no-program']) {
  console.log(JSON.stringify({ env, ca: certs.ca, issuer: provider.issuer, backend: origins.main, backends: origins, users }));
  const requests = createInterface({ input: process.stdin });
  requests.on('line', (line) => {
    let request;
    try {
      request = JSON.parse(line);
    } catch {
      request = { id: null, unreadable: line };
    }
    Promise.resolve(answer(request)).then((reply) => console.log(JSON.stringify(reply)));
  });
  requests.on('close', () => { cleanUp(); process.exit(0); });
} else {
  console.log(`Bac à sable prêt. Identifiants : ${users.map((u) => `${u.username} / ${u.password}`).join(', ')}`);
  const program = spawn(args.program, [], {
    stdio: 'inherit',
    env: { ...process.env, TISKREL_ENV_FILE: env, TISKREL_EXTRA_CA_FILE: certs.ca },
  });
  children.push(program);
  program.on('exit', (code) => { cleanUp(); process.exit(code ?? 1); });
}
