// The crawl's judge: a finding not in known.txt fails, a known one does
// not, a known one of a module crawled again and not seen is said mended,
// and a part without its report fails.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { DETERMINISTIC, findingId, findingLine, judge, readKnown } from './judge.mjs';

const finding = (fields) => ({
  class: 'presses', company: 'boulangerie-dupont', module: 'clients', screen: 'clients', control: 'clients-new', field: '',
  received: 'POST /clients ×2', detail: 'two writes for one press', screenshot: 'crawl-0001.png', ...fields,
});
const part = (name, findings, visited = [{ company: 'boulangerie-dupont', module: 'clients', screen: 'clients' }]) => ({
  path: `/out/e2e-crawl-${name.replace('/', '-of-')}/crawl.json`, crawl: { part: name, visited, findings, counts: { screens: 3, presses: 10 } },
});

test('a finding is named by its class, company, module, screen, control and field, alike whatever the day and the counts', () => {
  assert.equal(findingId(finding({})), 'presses|boulangerie-dupont|clients|clients|clients-new|');
  assert.equal(findingId({ class: 'survival', screen: 'a | b' }), 'survival|||a   b||');
  // The driver's own ids read the same cases (crawl_test.cpp).
  const cases = JSON.parse(readFileSync(new URL('./finding_ids.json', import.meta.url), 'utf8'));
  for (const { finding: one, id } of cases) assert.equal(findingId(one), id);
});

test('new findings fail, known ones pass, and known ones of a screen crawled again unseen are mended', () => {
  const words = finding({ class: 'words', control: 'text:12.50 €', screenshot: '' });
  const visited = ['clients', 'clients > Fiche'].map((screen) => ({ company: 'boulangerie-dupont', module: 'clients', screen }));
  const parts = [part('1/2', [finding({}), finding({ received: 'POST /clients ×3' }), words], visited)];
  // A dialog the part's budget did not reach: not mended.
  const known = [findingId(words), 'typed|boulangerie-dupont|clients|clients > Fiche||client-name', 'typed|menuiserie-martin|stock|stock||qty',
    'survival|||(after the crawl)||', 'typed|boulangerie-dupont|clients|clients > Fiche > Nouveau contact|Escape|contact-name'];
  const { findings, fresh, mended } = judge(parts, known);
  // The same id twice in a part is one finding.
  assert.equal(findings.length, 2);
  assert.deepEqual(fresh.map((f) => f.id), ['presses|boulangerie-dupont|clients|clients|clients-new|']);
  assert.equal(findings[0].screenshot, '/out/e2e-crawl-1-of-2/crawl-0001.png');
  // Stock was not crawled in this part; a finding of no module waits for every part.
  assert.deepEqual(mended, ['typed|boulangerie-dupont|clients|clients > Fiche||client-name']);
  const whole = judge([...parts, part('2/2', [], [])], known);
  assert.deepEqual(whole.mended, ['typed|boulangerie-dupont|clients|clients > Fiche||client-name', 'survival|||(after the crawl)||']);
  assert.equal(findingLine(findings[1]), 'words\tboulangerie-dupont\tclients\tclients\ttext:12.50 €\tPOST /clients ×2\t-\ttwo writes for one press');
});

test('the command merges the parts, writes findings.json and findings.txt, and fails on a new finding or a missing part', (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'crawl-judge-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const one = join(dir, 'one.json');
  writeFileSync(one, JSON.stringify(part('1/1', [finding({})]).crawl));
  const known = join(dir, 'known.txt');
  const run = (...args) => {
    try {
      return { code: 0, out: execFileSync(process.execPath, [new URL('./judge.mjs', import.meta.url).pathname, ...args], { encoding: 'utf8', stdio: 'pipe' }) };
    } catch (error) {
      return { code: error.status, out: error.stdout, err: error.stderr };
    }
  };
  const missingKnown = run('--known', known, '--out', join(dir, 'merged'), one);
  assert.equal(missingKnown.code, 1);
  assert.match(missingKnown.out, /1 finding\(s\), 1 not in known\.txt/);
  assert.match(missingKnown.out, /by class:\n {2}presses\t1\nby module:\n {2}clients\t1/);
  const merged = JSON.parse(readFileSync(join(dir, 'merged', 'findings.json'), 'utf8'));
  assert.deepEqual(merged.fresh, [findingId(finding({}))]);
  assert.equal(readFileSync(join(dir, 'merged', 'findings.txt'), 'utf8').split('\n').length, 2);

  writeFileSync(known, `# the crawl's known findings\n\n${findingId(finding({}))}\npresses|menuiserie-martin|clients|clients|x|\n`);
  assert.equal(readKnown(known).length, 2);
  const passed = run('--known', known, one);
  assert.equal(passed.code, 0);
  assert.doesNotMatch(passed.out, /mended/);

  const missingPart = run('--known', known, one, join(dir, 'two.json'));
  assert.equal(missingPart.code, 1);
  assert.match(missingPart.err, /no .*two\.json: the part did not write its report/);
});

test('a stall of the event loop is said with its step but never fails the crawl', () => {
  const stall = finding({ class: 'survival', control: 'stall', received: '', detail: 'the event loop stood still 640 ms after « open clients »' });
  const verdict = judge([part('1/1', [stall])], []);
  assert.deepEqual(verdict.fresh, []);
  assert.deepEqual(verdict.stalls.map((f) => f.id), [findingId(stall)]);
});

test('in CI a new finding of a deterministic class fails, named; a new one of another class and a known one gone are only said', (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'crawl-judge-ci-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const kit = finding({ class: 'kit', control: 'PATCH /stock/moves/4', received: 'PATCH /stock/moves/4', detail: 'tiskrel: write outside the kit: PATCH /stock/moves/4' });
  const crash = finding({ class: 'survival', control: '', detail: 'AddressSanitizer: heap-use-after-free' });
  const stall = finding({ class: 'survival', control: 'stall' });
  const file = join(dir, 'crawl.json');
  const known = join(dir, 'known.txt');
  const gone = 'typed|boulangerie-dupont|clients|clients||client-name';
  writeFileSync(known, `${gone}\n`);
  const judgeCi = (findings) => {
    writeFileSync(file, JSON.stringify(part('1/4', findings).crawl));
    try {
      return { code: 0, out: execFileSync(process.execPath, [new URL('./judge.mjs', import.meta.url).pathname, '--judge', 'deterministic', '--known', known, file], { encoding: 'utf8', stdio: 'pipe' }), err: '' };
    } catch (error) {
      return { code: error.status, out: error.stdout, err: error.stderr };
    }
  };
  const said = judgeCi([crash, stall]);
  assert.equal(said.code, 0, said.err);
  assert.match(said.out, /new findings of classes not judged here \(said, not failed\):\n {2}survival\|/);
  assert.match(said.out, new RegExp(`mended, remove from known.txt:\n {2}${gone.replace(/[|]/g, '\\|')}`));
  const failed = judgeCi([crash, kit]);
  assert.equal(failed.code, 1);
  assert.match(failed.err, /crawl: FAILED: a new finding, not in known\.txt: kit\|boulangerie-dupont\|clients\|clients\|PATCH \/stock\/moves\/#\| \(tiskrel: write outside the kit/);
  assert.doesNotMatch(failed.err, /survival/);
  assert.deepEqual(judge([part('1/4', [kit, crash])], [], DETERMINISTIC).fresh.map((f) => f.class), ['kit']);
});
