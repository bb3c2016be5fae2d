// The walk runner in crawl mode, around a stand-in for the program: what
// it passes to the program, the crawl's requests it passes to the sandbox,
// the findings only it sees added to crawl.json, each on the screen the
// driver stood on, and a run that passes once the crawl ran to its end whatever it
// found.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

// Asks the runner what the crawl asks, says on stderr what a program may
// say on one screen, and ends as told: its crawl at its end or not
// (STAND_IN_OK), that screen still its current step (STAND_IN_STAYS: the
// runner reads the lines whenever it may), and its exit code (STAND_IN_CODE).
const standIn = `#!${process.execPath}
import { connect } from 'node:net';
import { renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
const out = process.env.TISKREL_E2E_OUT;
const socket = connect(process.env.TISKREL_E2E_CONTROL);
const answers = [];
createInterface({ input: socket }).on('line', (line) => answers.shift()(JSON.parse(line)));
const ask = (request) => new Promise((resolve) => { answers.push(resolve); socket.write(JSON.stringify(request) + '\\n'); });
await new Promise((resolve) => socket.once('connect', resolve));
// Written whole at once: the runner reads it as each line comes.
const report = (current, ok) => {
  writeFileSync(join(out, 'report.json.new'), JSON.stringify({ scenario: 'crawl', ok, steps: [], ...(current ? { current } : {}) }));
  renameSync(join(out, 'report.json.new'), join(out, 'report.json'));
};
const screen = { number: 1, line: 0, step: 'crawl boulangerie-dupont clients « clients > Fiche »: press client-save', company: 'boulangerie-dupont', module: 'clients', screen: 'clients > Fiche' };
const said = (line) => new Promise((resolve) => process.stderr.write(line + '\\n', resolve));
report(screen, false);
const asked = {
  plan: await ask({ plan: 'hold', route: 'POST /clients' }),
  wrong: await ask({ plan: 'hold', route: 'POST /nowhere' }),
  unplan: await ask({ unplan: true }),
  release: await ask({ release: true }),
  requests: await ask({ requests: 0 }),
};
await said('tiskrel: write outside the kit: POST /clients');
await said('QObject::connect(QPushButton, Unknown): invalid nullptr parameter');
await said('tiskrel: write outside the kit: POST /clients');
await said('tiskrel: write outside the kit: PATCH /stock/moves/4');
writeFileSync(join(out, 'crawl.json'), JSON.stringify({ part: process.env.TISKREL_E2E_CRAWL_PART, visited: [], counts: { screens: 2 },
  findings: [{ class: 'words', company: 'boulangerie-dupont', module: 'clients', screen: 'clients', control: 'text:null', field: '', received: '', detail: 'raw value', screenshot: 'crawl-0001.png' }],
  env: Object.fromEntries(['SCENARIO', 'SCENARIO_FILE', 'CRAWL_PART', 'CRAWL_COMPANIES', 'CRAWL_BUDGET_S'].map((k) => [k, process.env['TISKREL_E2E_' + k] ?? null])),
  asked }));
report(process.env.STAND_IN_STAYS === '1' ? screen : null, process.env.STAND_IN_OK === '1');
socket.end();
process.exit(Number(process.env.STAND_IN_CODE));
`;

function crawl(t, { ok, code, stays = false, args = [] }) {
  const dir = mkdtempSync(join(tmpdir(), 'crawl-runner-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const program = join(dir, 'program.mjs');
  writeFileSync(program, standIn);
  chmodSync(program, 0o755);
  mkdirSync(join(dir, 'plugins'));
  const run = spawnSync(process.execPath, [new URL('../run.mjs', import.meta.url).pathname, '--program', program,
    '--driver', join(dir, 'plugins'), '--scenario', 'crawl', ...args], {
    encoding: 'utf8', timeout: 120_000,
    env: { ...process.env, TISKREL_ARTIFACTS: join(dir, 'artifacts'), STAND_IN_OK: ok ? '1' : '0', STAND_IN_STAYS: stays ? '1' : '0', STAND_IN_CODE: String(code) },
  });
  return { run, dir };
}

test('a crawl that ran to its end passes with what the runner saw added to its findings, each where the driver stood', { timeout: 150_000 }, (t) => {
  const { run, dir } = crawl(t, { ok: true, code: 0, stays: true, args: ['--crawl-part', '2/3', '--crawl-budget', '30'] });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const report = JSON.parse(readFileSync(join(dir, 'artifacts', 'e2e-crawl-2-of-3', 'crawl.json'), 'utf8'));
  assert.deepEqual(report.env, {
    SCENARIO: 'crawl', SCENARIO_FILE: '', CRAWL_PART: '2/3', CRAWL_COMPANIES: 'boulangerie-dupont,menuiserie-martin', CRAWL_BUDGET_S: '30',
  });
  assert.deepEqual(report.asked, {
    plan: { planned: true },
    wrong: { error: 'the sandbox has no write route « POST /nowhere » (a route is "METHOD /path" as its table declares it, GET excluded)' },
    unplan: { dropped: 1 },
    release: { released: 0 },
    requests: { total: 0, requests: [] },
  });
  // Placed on the crawl's screen, not its step (the step's action varies
  // with the budget), and a write outside the kit named by its route.
  const where = ({ class: kind, company, module, screen, control, received }) => [kind, company, module, screen, control, received];
  assert.deepEqual(report.findings.map(where), [
    ['words', 'boulangerie-dupont', 'clients', 'clients', 'text:null', ''],
    // Said twice on one screen: one finding.
    ['kit', 'boulangerie-dupont', 'clients', 'clients > Fiche', 'POST /clients', 'POST /clients'],
    ['survival', 'boulangerie-dupont', 'clients', 'clients > Fiche', '', ''],
    ['kit', 'boulangerie-dupont', 'clients', 'clients > Fiche', 'PATCH /stock/moves/4', 'PATCH /stock/moves/4'],
  ]);
  assert.match(report.findings[2].detail, /^Qt refused a connection: QObject::connect/);
});

test('an exit code after the crawl is a finding, and a crawl that did not end fails', { timeout: 150_000 }, (t) => {
  const ended = crawl(t, { ok: true, code: 3 });
  assert.equal(ended.run.status, 0, ended.run.stdout + ended.run.stderr);
  const report = JSON.parse(readFileSync(join(ended.dir, 'artifacts', 'e2e-crawl-1-of-1', 'crawl.json'), 'utf8'));
  assert.deepEqual(report.findings.at(-1), {
    class: 'survival', company: '', module: '', screen: '(after the crawl)', control: '', field: '', received: '',
    detail: 'the program ended with 3', screenshot: '',
  });

  const stopped = crawl(t, { ok: false, code: 0 });
  assert.equal(stopped.run.status, 1);
  assert.match(stopped.run.stderr, /the crawl did not run to its end/);
});
