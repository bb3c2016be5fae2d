// Starts the whole road on this machine and drives the real program over it:
// an Xvfb display, the local sandbox (identity provider + sample backends),
// a private session bus with its own unlocked keyring, the scripted browser
// in place of xdg-open, and the program with the driver plug-in loaded.
// The driver asks this runner, on a local socket, for what it cannot do from
// inside the program: a backend of the sandbox down or up, a check of what
// the sandbox received, the next answer of one of its routes, and its own
// restart (killed, started again on the same folders, bus, keyring and
// sandbox, from the next step), and for the crawl the sandbox's plans of the
// next write and its record of every request.
//
//   node tests/e2e/run.mjs --program build/bin/tiskrel --driver build/bin/e2e-plugins
//        [--scenario tour|FILE.steps|bench|crawl] [--rounds 15] [--out DIR] [--user marie.dupont]
//        [--time-limit 240] [--crawl-part K/N] [--crawl-companies a,b] [--crawl-budget S]
//
// A scenario is a file of steps (tests/e2e/scenarios/<name>.steps, or any
// path); "bench" is the timed road written in the driver, signed in as --user;
// "crawl" is the driver's crawl of every module of the dock, part K of N
// (default 1/1), for each company named, within S seconds when given.
// Screenshots and report.json land in --out (default $TISKREL_ARTIFACTS/e2e-<name>,
// e2e-crawl-K-of-N for the crawl), and the crawl's crawl.json beside them, with
// what only this runner sees added to its findings.
import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { frameOf, symbolise, withoutInProcessSymbols } from './sanitizer_stack.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const { values: args } = parseArgs({
  options: {
    program: { type: 'string' },
    driver: { type: 'string' },
    scenario: { type: 'string', default: 'tour' },
    rounds: { type: 'string', default: '15' },
    out: { type: 'string' },
    user: { type: 'string', default: 'marie.dupont' },
    'time-limit': { type: 'string' },
    'crawl-part': { type: 'string', default: '1/1' },
    'crawl-companies': { type: 'string', default: 'boulangerie-dupont,menuiserie-martin' },
    'crawl-budget': { type: 'string' },
  },
});
if (!args.program || !args.driver) {
  console.error('usage: run.mjs --program PATH --driver DIR [--scenario NAME|FILE.steps|bench]');
  process.exit(2);
}
const isBench = args.scenario === 'bench';
const isCrawl = args.scenario === 'crawl';
const scenarioFile = isBench || isCrawl ? null
  : resolve(/[/.]/.test(args.scenario) ? args.scenario : join(here, 'scenarios', `${args.scenario}.steps`));
if (scenarioFile && !existsSync(scenarioFile)) {
  console.error(`run: no scenario file ${scenarioFile}`);
  process.exit(2);
}
const name = scenarioFile ? basename(scenarioFile, '.steps') : args.scenario;
const crawlPart = /^(\d+)\/(\d+)$/.exec(args['crawl-part']);
if (isCrawl && (!crawlPart || Number(crawlPart[1]) < 1 || Number(crawlPart[1]) > Number(crawlPart[2]))) {
  console.error(`run: --crawl-part takes K/N with 1 ≤ K ≤ N, not « ${args['crawl-part']} »`);
  process.exit(2);
}
if (isCrawl && args['crawl-budget'] !== undefined && !/^\d+$/.test(args['crawl-budget'])) {
  console.error(`run: --crawl-budget takes whole seconds, not « ${args['crawl-budget']} »`);
  process.exit(2);
}
// The crawl stops itself within its budget; the limit leaves it room to end
// and write its report. Without a budget it goes as far as it takes.
const timeLimit = Number(args['time-limit']
  ?? (isCrawl ? (Number(args['crawl-budget'] ?? 0) > 0 ? Number(args['crawl-budget']) + 120 : 4 * 3600) : 240));

const artifacts = process.env.TISKREL_ARTIFACTS ?? join(tmpdir(), 'tiskrel-artifacts');
const out = resolve(args.out ?? join(artifacts, isCrawl ? `e2e-crawl-${crawlPart[1]}-of-${crawlPart[2]}` : `e2e-${name}`));
mkdirSync(out, { recursive: true });
// Only what an earlier run left: the folder may be one the caller named.
for (const name of readdirSync(out)) {
  if (/\.(png|xlsx|csv|pdf)$|^(report|crawl)\.json$|^browser\.log$/.test(name)) rmSync(join(out, name), { force: true });
}
const work = mkdtempSync(join(tmpdir(), 'tiskrel-e2e-'));
const children = [];
// Routes the program called that the sandbox lacks: the tour must not need any.
const unknownRoutes = new Set();
const say = (line) => console.log(`run: ${line}`);
// What the run is waiting for, named when the time limit is reached.
let phase = 'starting the display';
const reportPath = join(out, 'report.json');
const crawlPath = join(out, 'crawl.json');

// What only the runner sees of a crawl (a sanitizer's report, the program's
// end, a connection Qt refused, a write outside the kit, a route the sandbox
// lacks), as findings added to the driver's crawl.json, each placed where
// the driver stood when it came (its report's current step).
const runnerFindings = [];
let lastWhere = { company: '', module: '', screen: '(start-up)' };
function whereNow() {
  try {
    const report = JSON.parse(readFileSync(reportPath, 'utf8'));
    const current = report.current;
    // The crawl's screen, not its step: the step says the action, which
    // varies with the budget, and a finding's id is where it stands.
    lastWhere = current
      ? { company: current.company ?? '', module: current.module ?? '', screen: current.screen ?? current.step ?? '' }
      : { company: '', module: '', screen: report.ok ? '(after the crawl)' : lastWhere.screen };
  } catch {
    // not written yet, or being written: where it stood last
  }
  return lastWhere;
}
// control: what the finding names on that screen (a write's route).
function runnerFinding(kind, received, detail, where = whereNow(), control = '') {
  const finding = { class: kind, ...where, control, field: '', received, detail, screenshot: '' };
  const same = (f) => ['class', 'company', 'module', 'screen', 'received', 'detail'].every((key) => f[key] === finding[key]);
  if (!runnerFindings.some(same)) runnerFindings.push(finding);
}
function writeCrawlFindings() {
  if (!isCrawl) return;
  let crawl = null;
  try {
    crawl = JSON.parse(readFileSync(crawlPath, 'utf8'));
  } catch (error) {
    if (existsSync(crawlPath)) runnerFinding('survival', '', `the driver's crawl.json does not read (${error.message})`);
  }
  if (!crawl || !Array.isArray(crawl.findings)) {
    crawl = { part: args['crawl-part'], visited: [], findings: [], counts: {}, ...(crawl ?? {}) };
    if (!Array.isArray(crawl.findings)) crawl.findings = [];
  }
  crawl.findings.push(...runnerFindings);
  writeFileSync(crawlPath, JSON.stringify(crawl, null, 2));
  say(`crawl: ${crawl.findings.length} finding(s), ${runnerFindings.length} of them seen by the runner, in ${crawlPath}`);
}

// The session (bus, keyring) and the program (with the browser it starts) run
// each in a process group of their own: stopped whole. The group is signalled
// even once its leader is gone: the browser or the bus may outlive it.
function stop(child, signal = 'SIGTERM') {
  const group = child.group === true;
  if (!group && (child.exitCode !== null || child.signalCode !== null)) return;
  try {
    if (group) process.kill(-child.pid, signal);
    else child.kill(signal);
  } catch {
    // already gone
  }
}

function cleanUp() {
  for (const child of children.reverse()) stop(child);
  rmSync(work, { recursive: true, force: true });
}
process.on('SIGINT', () => { cleanUp(); process.exit(130); });
process.on('SIGTERM', () => { cleanUp(); process.exit(143); });

// A sanitizer's report of the program (headline, frames), read as it
// comes, and said with its frames symbolised, once.
const sanitizerLines = [];
const sanitizerFrames = [];
let sanitizerReported = false;
let symbolisedFrames = null;
const symbolisedStack = () => (symbolisedFrames ??= symbolise(sanitizerFrames));
function reportSanitizer() {
  if (sanitizerReported || sanitizerLines.length === 0) return;
  sanitizerReported = true;
  say('the sanitizer\'s report, its stack symbolised:');
  for (const line of sanitizerLines) say(line);
  for (const line of symbolisedStack()) say(`  ${line}`);
}

// One limit for the whole run, start-up included: whatever hangs is stopped,
// killed if it does not go, and the run ends saying where it stood.
const limit = setTimeout(() => {
  say(`time limit reached while ${phase}`);
  // A program that hangs in its sanitizer's report still shows what it wrote.
  reportSanitizer();
  const report = existsSync(reportPath) ? JSON.parse(readFileSync(reportPath, 'utf8')) : null;
  if (report?.current) say(`the program stood in step ${report.current.number} (line ${report.current.line}) « ${report.current.step} »`);
  if (isCrawl) {
    addSanitizerFinding();
    runnerFinding('survival', '', `time limit of ${timeLimit} s reached while ${phase}`);
    writeCrawlFindings();
  }
  const running = [...children];
  for (const child of running) stop(child);
  setTimeout(() => {
    for (const child of running) stop(child, 'SIGKILL');
    rmSync(work, { recursive: true, force: true });
    console.error('run: FAILED: time limit reached');
    process.exit(1);
  }, 5000);
}, timeLimit * 1000);

// The program binds the redirect port only seconds later, so it is taken
// below the kernel's ephemeral range: there, the sandboxes and connections of
// the walks running alongside cannot be handed it in between.
function freePort() {
  const tryPort = (port) => new Promise((resolvePromise) => {
    const server = createServer();
    server.once('error', () => resolvePromise(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolvePromise(true)));
  });
  return (async () => {
    for (let attempt = 0; attempt < 200; ++attempt) {
      const port = 20000 + Math.floor(Math.random() * 12000);
      if (await tryPort(port)) return port;
    }
    throw new Error('no free port for the sign-in redirect');
  })();
}

// Xvfb picks a free display itself and writes its number on fd 3.
function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1440x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  children.push(xvfb);
  return new Promise((resolvePromise, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolvePromise(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb stopped (${code})`)));
  });
}

// The sandbox is up in seconds. One that stalls (seen once on a loaded
// machine, one walk among many) is stopped and started again.
// Once it listens, it takes requests on stdin (a backend down or up, a
// check), each answered by a line on stdout with the same id.
function startSandboxOnce(redirectPort, limitSeconds) {
  const sandbox = spawn(process.execPath, [join(root, 'tools/sandbox/sandbox.mjs'), '--no-program',
    '--redirect-port', String(redirectPort)], { stdio: ['pipe', 'pipe', 'pipe'] });
  children.push(sandbox);
  const waiting = new Map();
  let asked = 0;
  const ask = (request) => new Promise((resolvePromise) => {
    if (sandbox.exitCode !== null || sandbox.signalCode !== null) {
      resolvePromise({ error: 'the sandbox has stopped' });
      return;
    }
    const id = ++asked;
    waiting.set(id, resolvePromise);
    sandbox.stdin.write(`${JSON.stringify({ ...request, id })}\n`);
  });
  sandbox.once('exit', () => {
    for (const answer of waiting.values()) answer({ error: 'the sandbox has stopped' });
    waiting.clear();
  });
  createInterface({ input: sandbox.stderr }).on('line', (line) => {
    if (line.startsWith('sandbox: unknown route')) {
      const route = line.slice('sandbox: unknown route '.length);
      unknownRoutes.add(route);
      if (isCrawl) runnerFinding('survival', route, 'a route the sandbox lacks', whereNow(), route);
      console.error(`run: ${line}`);
    }
    else if (!line.startsWith('oidc-provider WARNING')) console.error(line);
  });
  let stalled = false;
  const timers = [setTimeout(() => { stalled = true; stop(sandbox); }, limitSeconds * 1000),
    setTimeout(() => stop(sandbox, 'SIGKILL'), (limitSeconds + 5) * 1000)];
  return new Promise((resolvePromise, reject) => {
    let ready = false;
    createInterface({ input: sandbox.stdout }).on('line', (line) => {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        console.log(line);
        return;
      }
      if (!ready) {
        ready = true;
        resolvePromise({ ...message, ask });
        return;
      }
      const { id, ...answer } = message;
      waiting.get(id)?.(answer);
      waiting.delete(id);
    });
    sandbox.once('exit', (code, signal) => reject(Object.assign(
      new Error(stalled ? `the sandbox did not start in ${limitSeconds} s` : `the sandbox stopped (${code ?? signal})`),
      { stalled })));
  }).finally(() => { for (const timer of timers) clearTimeout(timer); });
}

async function startSandbox(redirectPort) {
  try {
    return await startSandboxOnce(redirectPort, 40);
  } catch (error) {
    if (!error.stalled) throw error;
    say(`${error.message}, starting it again`);
    return startSandboxOnce(redirectPort, 40);
  }
}

const [display, redirectPort] = await Promise.all([startDisplay(), freePort()]);
phase = 'starting the sandbox';
const sandbox = await startSandbox(redirectPort);
say(`display ${display}, identity server ${sandbox.issuer}, backends ${sandbox.backend}`);

const bin = join(work, 'bin');
mkdirSync(bin);
writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nexec "${process.execPath}" "${join(here, 'browser.mjs')}" "$@"\n`);
chmodSync(join(bin, 'xdg-open'), 0o755);
const dirs = Object.fromEntries(['home', 'runtime', 'data', 'config', 'cache'].map((name) => {
  const path = join(work, name);
  mkdirSync(path, { mode: 0o700 });
  return [name, path];
}));
// The browser signs in as whichever user the driver names (E2E_USER in the
// program's environment when it starts the browser); passwords stay in this file.
const usersFile = join(work, 'users.json');
writeFileSync(usersFile, JSON.stringify(Object.fromEntries(sandbox.users.map((u) => [u.username, u.password]))),
  { mode: 0o600 });

const env = {
  ...process.env,
  DISPLAY: display,
  QT_QPA_PLATFORM: 'xcb',
  HOME: dirs.home,
  XDG_RUNTIME_DIR: dirs.runtime,
  XDG_DATA_HOME: dirs.data,
  XDG_CONFIG_HOME: dirs.config,
  XDG_CACHE_HOME: dirs.cache,
  PATH: `${bin}:${process.env.PATH}`,
  TISKREL_ENV_FILE: sandbox.env,
  TISKREL_EXTRA_CA_FILE: sandbox.ca,
  QT_PLUGIN_PATH: resolve(args.driver),
  QT_QPA_GENERIC_PLUGINS: 'tiskrel-e2e',
  TISKREL_E2E_OUT: out,
  TISKREL_E2E_SCENARIO: name,
  TISKREL_E2E_SCENARIO_FILE: scenarioFile ?? '',
  TISKREL_E2E_ROUNDS: args.rounds,
  ...(isCrawl ? {
    TISKREL_E2E_CRAWL_PART: args['crawl-part'],
    TISKREL_E2E_CRAWL_COMPANIES: args['crawl-companies'],
    ...(args['crawl-budget'] !== undefined ? { TISKREL_E2E_CRAWL_BUDGET_S: args['crawl-budget'] } : {}),
  } : {}),
  NODE_EXTRA_CA_CERTS: sandbox.ca,
  E2E_USER: args.user,
  E2E_USERS: sandbox.users.map((u) => u.username).join(','),
  E2E_BROWSER_USERS: usersFile,
  E2E_BROWSER_STATE: join(work, 'browser-cookies.json'),
  E2E_BROWSER_LOG: join(out, 'browser.log'),
};
delete env.DBUS_SESSION_BUS_ADDRESS;
delete env.BROWSER;

// The program keeps its session in a Secret Service: a private bus with a
// keyring of its own, never the developer's, alive for the whole run, so
// that a program started again finds the same keyring. It ends with the
// runner (its last process waits for the end of its stdin).
const inSession = 'echo -n tiskrel-e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; '
  + 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null';
phase = 'starting the session bus';
const session = spawn('dbus-run-session', ['--', 'sh', '-c', inSession], { env, stdio: ['pipe', 'pipe', 'inherit'], detached: true });
session.group = true;
children.push(session);
const bus = await new Promise((resolvePromise, reject) => {
  createInterface({ input: session.stdout }).once('line', resolvePromise);
  session.once('exit', (code) => reject(new Error(`the session bus stopped (${code})`)));
});

// The program ends the run, unless it is the one killed to be started again.
let program = null;
let ended;
const programEnded = new Promise((resolvePromise) => { ended = resolvePromise; });
const refusedConnections = [];
// The backend frame's own warning of a write that did not start from the kit.
const outsideTheKit = 'tiskrel: write outside the kit:';
let sanitizerWhere = null;
// One finding for the sanitizer's report: its first line and summary, and
// the first frame in the program's own sources.
function addSanitizerFinding() {
  if (sanitizerLines.length === 0) return;
  const headline = sanitizerLines.find((line) => /ERROR|runtime error|WARNING/.test(line)) ?? sanitizerLines[0];
  const summary = sanitizerLines.find((line) => line.startsWith('SUMMARY: '));
  const ours = symbolisedStack().find((frame) => frame.includes(`${root}/app/`));
  const detail = [headline, summary, ours].filter(Boolean).map((text) => text.replace(/^==\d+==/, '').trim()).join(' — ');
  runnerFinding('survival', '', detail, sanitizerWhere ?? whereNow());
}
function startProgram(firstStep) {
  // A sanitizer's stack is symbolised here once the program ended, never
  // inside it (see sanitizer_stack.mjs), so that the first run's log reads.
  const child = spawn(resolve(args.program), [], {
    env: { ...env, DBUS_SESSION_BUS_ADDRESS: bus, TISKREL_E2E_FIRST_STEP: String(firstStep),
      ASAN_OPTIONS: withoutInProcessSymbols(env.ASAN_OPTIONS), UBSAN_OPTIONS: withoutInProcessSymbols(env.UBSAN_OPTIONS) },
    stdio: ['ignore', 'inherit', 'pipe'], detached: true,
  });
  // Passed on as it comes; a connection Qt refused is a fault of the
  // program's, even when it comes as the program ends.
  child.stderr.on('data', (chunk) => process.stderr.write(chunk));
  createInterface({ input: child.stderr }).on('line', (line) => {
    if (/QObject::connect\b.*(invalid nullptr parameter|No such (signal|slot))/.test(line)) {
      refusedConnections.push(line.trim());
      if (isCrawl) runnerFinding('survival', '', `Qt refused a connection: ${line.trim()}`);
    }
    if (isCrawl && line.startsWith(outsideTheKit)) {
      const route = line.slice(outsideTheKit.length).trim();
      runnerFinding('kit', route, line.trim(), whereNow(), route);
    }
    if (/^(==\d+==|\S+: runtime error:|SUMMARY: )/.test(line)) {
      // Where the driver stood as the report began, not once it ended.
      if (sanitizerLines.length === 0) sanitizerWhere = whereNow();
      sanitizerLines.push(line);
    }
    const frame = frameOf(line);
    if (frame) sanitizerFrames.push(frame);
  });
  child.group = true;
  children.push(child);
  child.once('exit', (c, signal) => {
    if (child === program) ended(c ?? (signal ? 128 : 1));
  });
  program = child;
}

// The steps of the programs killed so far, with each restart as a step;
// the report of the last program comes after them.
const earlierSteps = [];
async function restartProgram() {
  const killed = program;
  const report = existsSync(reportPath) ? JSON.parse(readFileSync(reportPath, 'utf8')) : null;
  if (!report?.current) throw new Error('the program asked for a restart without saying its step in report.json');
  program = null;
  if (killed.exitCode === null && killed.signalCode === null) {
    const gone = new Promise((resolvePromise) => killed.once('exit', resolvePromise));
    stop(killed, 'SIGKILL');
    await gone;
  }
  const { number, line, step } = report.current;
  earlierSteps.push(...report.steps, { number, line, step, detail: `process ${killed.pid} killed (SIGKILL), started again` });
  rmSync(reportPath, { force: true });
  say(`step ${number}: the program (process ${killed.pid}) killed, started again from step ${number + 1}`);
  phase = `the program started again after step ${number}`;
  startProgram(number + 1);
}

// A file the walk saved into its folder, read by an outside reader: the
// text of one cell, "" for an empty one. One entry a format; the cell is
// written as the reader's documentation names it.
//   xlsx  <sheet>!<cell>  openpyxl (python3-openpyxl), the value as Python writes it
//   csv   <cell>          Python's csv module, the delimiter the most frequent of ; tab and comma, a BOM dropped
const fileReaders = {
  xlsx: `import sys, openpyxl
path, cell = sys.argv[1], sys.argv[2]
sheet, _, ref = cell.rpartition('!')
book = openpyxl.load_workbook(path, read_only=True, data_only=True)
value = (book[sheet] if sheet else book.active)[ref].value
sys.stdout.write('' if value is None else str(value))`,
  csv: `import csv, sys
from openpyxl.utils.cell import coordinate_from_string, column_index_from_string
path, cell = sys.argv[1], sys.argv[2]
letters, row = coordinate_from_string(cell)
with open(path, newline='', encoding='utf-8-sig') as file:
    text = file.read()
delimiter = max(';\t,', key=text.count)
rows = list(csv.reader(text.splitlines(), delimiter=delimiter))
line = rows[row - 1] if row <= len(rows) else []
column = column_index_from_string(letters)
sys.stdout.write(line[column - 1] if column <= len(line) else '')`,
};
// The distribution's Python, the one python3-openpyxl is installed for.
const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
function readFileCell({ file, format, cell }) {
  if (!/^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(file)) return Promise.resolve({ error: `« ${file} » is not a file of the walk's folder` });
  const reader = fileReaders[format];
  if (!reader) return Promise.resolve({ error: `no reader for « ${format} » files (${Object.keys(fileReaders).join(', ')})` });
  const path = join(out, file);
  if (!existsSync(path)) return Promise.resolve({ text: `(no file ${file})` });
  return new Promise((resolvePromise) => {
    execFile(python, ['-c', reader, path, String(cell ?? '')], { timeout: 20000 }, (error, stdout, stderr) => {
      resolvePromise(error ? { text: `(unreadable: ${(stderr || error.message).trim().split('\n').pop()})` } : { text: stdout });
    });
  });
}

// The driver's requests: one JSON line each way on a local socket.
//   {"backend": name, "down": bool}   {"check": name}   {"next": route, "mode": mode}
//   {"file": name, "format": format, "cell": cell}   {"restart": true} (answered only by an error)
//   {"plan": kind, "route"?: route, "delay_ms"?: ms}   {"release": true}   {"unplan": true}   {"requests": from}
async function answer(request) {
  if (request?.restart === true) {
    try {
      await restartProgram();
      return null;
    } catch (error) {
      return { error: error.message };
    }
  }
  if (typeof request?.file === 'string') return readFileCell(request);
  if (typeof request?.backend === 'string' || typeof request?.check === 'string' || typeof request?.next === 'string'
    || typeof request?.plan === 'string' || request?.release === true || request?.unplan === true || request?.requests !== undefined) {
    return sandbox.ask(request);
  }
  return { error: `the runner does not understand ${JSON.stringify(request)}` };
}
const controlPath = join(work, 'control.sock');
const control = createServer((socket) => {
  socket.on('error', () => {});
  createInterface({ input: socket }).on('line', async (line) => {
    let request = null;
    try {
      request = JSON.parse(line);
    } catch {
      // answered as not understood
    }
    const reply = await answer(request);
    if (reply && !socket.destroyed) socket.write(`${JSON.stringify(reply)}\n`);
  });
});
await new Promise((resolvePromise, reject) => {
  control.once('error', reject);
  control.listen(controlPath, resolvePromise);
});
children.push({ exitCode: null, signalCode: null, kill: () => control.close() });
env.TISKREL_E2E_CONTROL = controlPath;

phase = 'the program';
startProgram(1);
const code = await programEnded;
clearTimeout(limit);
reportSanitizer();

const report = existsSync(reportPath) ? JSON.parse(readFileSync(reportPath, 'utf8')) : null;
if (report && earlierSteps.length > 0) {
  report.steps = [...earlierSteps, ...report.steps];
  writeFileSync(reportPath, JSON.stringify(report, null, 2));
}
cleanUp();

if (isCrawl) {
  addSanitizerFinding();
  if (code !== 0 && sanitizerLines.length === 0) runnerFinding('survival', '', `the program ended with ${code}`, whereNow());
  writeCrawlFindings();
}
if (!report) {
  console.error(`run: the program ended (${code}) without a report`);
  process.exit(1);
}
for (const step of report.steps) say(`ok ${step.number ?? ''} ${step.step}${step.detail ? ` — ${step.detail}` : ''}`);
if (report.figures) console.log(JSON.stringify(report.figures, (k, v) => (k === 'samples_ms' ? undefined : v), 2));
// A crawl passes once it ran to its end: what it found is judged from
// crawl.json (tests/e2e/crawl/judge.mjs), not here.
if (isCrawl) {
  if (!report.ok) {
    console.error(`run: FAILED (exit ${code}): the crawl did not run to its end: ${report.failure ?? 'no failure said'}`);
    process.exit(1);
  }
  say(`the crawl ran to its end; its findings in ${crawlPath}`);
  process.exit(0);
}
if (unknownRoutes.size > 0) {
  console.error(`run: FAILED: routes the sandbox lacks: ${[...unknownRoutes].join(', ')}`);
  process.exit(1);
}
if (report.ok && refusedConnections.length > 0) {
  console.error(`run: FAILED: every step passed, but Qt refused a connection: ${refusedConnections[0]}`);
  process.exit(1);
}
if (report.ok && code !== 0) {
  console.error(`run: FAILED: every step passed, but the program ended with ${code} (a sanitizer's report above?)`);
  process.exit(1);
}
if (!report.ok || code !== 0) {
  const where = report.current && !report.failure
    ? `stopped in step ${report.current.number} (line ${report.current.line}) « ${report.current.step} »` : '';
  console.error(`run: FAILED (exit ${code}): ${report.failure ?? where}`);
  process.exit(1);
}
say(`passed; screenshots in ${out}`);
// Nothing left to wait for, even a child slow to go.
process.exit(0);
