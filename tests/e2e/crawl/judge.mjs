// The crawl's findings judged against the known ones: read the crawl.json
// of one or more parts, merge them, say them by class and by module, and
// fail on any finding whose id is not a line of known.txt. Known lines of
// the modules crawled that were not seen again are said as mended (to be
// removed from known.txt), which is not a failure.
//
//   node tests/e2e/crawl/judge.mjs [--known tests/e2e/crawl/known.txt] [--out DIR] [--judge deterministic|CLASS,...]
//                                  [--report-only] PART/crawl.json...
//
// With --out, writes DIR/findings.json (every finding with its id and part)
// and DIR/findings.txt (one line per finding). Exits 1 on a new finding
// (of the classes --judge names, "deterministic" for DETERMINISTIC; of
// every class but stalls without it), each named on stderr, or on a part
// without a readable crawl.json; with --report-only, says the same and
// exits 0.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));

// What names a finding from one crawl to the next: the screenshot, the
// detail and what the sandbox received may vary, these do not. Where it
// stands and what it names may show a count, a date or a row's number,
// which vary with the day and with what the crawl wrote before: each run
// of digits reads "#" and a month's name "<mois>" (as the driver's
// crawlFindingId), so an id is the same on every machine and budget.
export const ID_FIELDS = ['class', 'company', 'module', 'screen', 'control', 'field'];
const SHOWN_FIELDS = new Set(['screen', 'control', 'field']);
const MONTHS = /(?<!\p{L})(?:janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre)(?!\p{L})/giu;
const idPart = (key, value) => {
  const text = String(value ?? '').replace(/[|\n]/g, ' ');
  return SHOWN_FIELDS.has(key) ? text.replace(/[0-9]+/g, '#').replace(MONTHS, '<mois>') : text;
};
export const findingId = (finding) => ID_FIELDS.map((key) => idPart(key, finding[key])).join('|');

// The classes whose findings are the same on every run of the same tree,
// judged in CI: a stall of the event loop or the program's end is not.
export const DETERMINISTIC = ['presses', 'writes', 'dialogs', 'typed', 'numbers', 'words', 'kit'];

// A stall of the event loop is a timing of the machine the crawl ran on (a
// sanitized build, other work beside it): said with its screen and step,
// never judged, as timings belong in benchmarks.
export const isStall = (finding) => finding.class === 'survival' && finding.control === 'stall';

// known.txt: one id a line; blank lines and lines starting with # are left out.
export function readKnown(path) {
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split('\n').map((line) => line.trim()).filter((line) => line && !line.startsWith('#'));
}

// Each part's crawl.json, or why it cannot be read.
export function readParts(files) {
  return files.map((file) => {
    const path = resolve(file);
    try {
      const crawl = JSON.parse(readFileSync(path, 'utf8'));
      if (!Array.isArray(crawl.findings)) throw new Error('it has no findings list');
      return { path, crawl };
    } catch (error) {
      return { path, error: existsSync(path) ? `${path} does not read: ${error.message}` : `no ${path}: the part did not write its report` };
    }
  });
}

// parts: [{path, crawl}]; known: ids; judged: the classes whose new
// findings fail (every class but stalls when not given). The findings (each
// once per id and part), the new ones judged (fresh) and not (unjudged),
// and the known ids mended: of a screen some part visited (or of no
// module, once every part of the crawl is here) and not seen.
export function judge(parts, known, judged = null) {
  const findings = [];
  const seenInPart = new Set();
  const visited = new Set();
  const partNames = new Set();
  for (const { path, crawl } of parts) {
    const part = crawl.part ?? '';
    partNames.add(part);
    // As ids name them: a part's budget may reach a module's screens and
    // not the dialogs its presses open, whose findings are not mended then.
    for (const place of crawl.visited ?? []) visited.add(findingId({ company: place.company, module: place.module, screen: place.screen }));
    for (const finding of crawl.findings) {
      const id = findingId(finding);
      if (seenInPart.has(`${part}#${id}`)) continue;
      seenInPart.add(`${part}#${id}`);
      const screenshot = finding.screenshot ? join(dirname(path), finding.screenshot) : '';
      findings.push({ ...finding, id, part, screenshot });
    }
  }
  const whole = [...partNames].some((name) => {
    const [, n] = /^\d+\/(\d+)$/.exec(name) ?? [];
    return n && Array.from({ length: Number(n) }, (_, k) => `${k + 1}/${n}`).every((p) => partNames.has(p));
  });
  const knownIds = new Set(known);
  const seenIds = new Set(findings.map((f) => f.id));
  const stalls = findings.filter(isStall);
  const unknown = findings.filter((f) => !isStall(f) && !knownIds.has(f.id)).filter((f, i, all) => all.findIndex((g) => g.id === f.id) === i);
  const isJudged = (f) => !judged || judged.includes(f.class);
  const fresh = unknown.filter(isJudged);
  const unjudged = unknown.filter((f) => !isJudged(f));
  const mended = known.filter((id) => {
    if (seenIds.has(id)) return false;
    const [, company, module, screen] = id.split('|');
    return module ? visited.has(findingId({ company, module, screen })) : whole;
  });
  return { findings, fresh, unjudged, mended, stalls };
}

// How many findings, by one of their fields, most first.
export function countBy(findings, key) {
  const counts = new Map();
  for (const finding of findings) {
    const name = key(finding) || '(none)';
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
}

// One line of findings.txt: class, company, module, screen, control or
// field, what the sandbox received, the screenshot.
export function findingLine(finding) {
  const what = finding.control || finding.field ? [finding.control, finding.field].filter(Boolean).join(' / ') : '-';
  return [finding.class, finding.company || '-', finding.module || '-', finding.screen || '-', what,
    finding.received || '-', finding.screenshot || '-'].join('\t') + (finding.detail ? `\t${finding.detail}` : '');
}

export function summary({ findings, fresh, unjudged = [], mended, stalls = [] }, parts) {
  const lines = [];
  const counts = {};
  for (const { crawl } of parts.filter((p) => p.crawl)) {
    for (const [key, value] of Object.entries(crawl.counts ?? {})) counts[key] = (counts[key] ?? 0) + (Number(value) || 0);
  }
  const countsText = Object.entries(counts).map(([key, value]) => `${value} ${key}`).join(', ');
  lines.push(`crawl: ${parts.length} part(s)${countsText ? `, ${countsText}` : ''}; ${findings.length - stalls.length} finding(s), ${fresh.length} not in known.txt; ${stalls.length} stall(s) measured`);
  if (findings.length) {
    lines.push('by class:');
    for (const [name, n] of countBy(findings, (f) => f.class)) lines.push(`  ${name}\t${n}`);
    lines.push('by module:');
    for (const [name, n] of countBy(findings, (f) => f.module)) lines.push(`  ${name}\t${n}`);
  }
  if (fresh.length) {
    lines.push('new findings (not in known.txt):');
    for (const finding of fresh) lines.push(`  ${finding.id}\n    ${findingLine(finding)}`);
  }
  if (unjudged.length) {
    lines.push('new findings of classes not judged here (said, not failed):');
    for (const finding of unjudged) lines.push(`  ${finding.id}\n    ${findingLine(finding)}`);
  }
  if (stalls.length) {
    lines.push('stalls of the event loop (measured, not judged):');
    for (const finding of stalls) lines.push(`  ${findingLine(finding)}`);
  }
  if (mended.length) {
    lines.push('mended, remove from known.txt:');
    for (const id of mended) lines.push(`  ${id}`);
  }
  return lines.join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { values: args, positionals: files } = parseArgs({
    allowPositionals: true,
    options: {
      known: { type: 'string', default: join(here, 'known.txt') }, out: { type: 'string' }, 'report-only': { type: 'boolean', default: false },
      judge: { type: 'string' },
    },
  });
  if (files.length === 0) {
    console.error('usage: judge.mjs [--known FILE] [--out DIR] [--judge deterministic|CLASS,...] [--report-only] PART/crawl.json...');
    process.exit(2);
  }
  const parts = readParts(files);
  const readable = parts.filter((p) => p.crawl);
  const judged = args.judge === undefined ? null : args.judge === 'deterministic' ? DETERMINISTIC : args.judge.split(',').filter(Boolean);
  const verdict = judge(readable, readKnown(args.known), judged);
  if (args.out) {
    mkdirSync(args.out, { recursive: true });
    writeFileSync(join(args.out, 'findings.json'), JSON.stringify({
      parts: parts.map((p) => ({ path: p.path, part: p.crawl?.part ?? null, counts: p.crawl?.counts ?? null, error: p.error ?? null })),
      findings: verdict.findings,
      fresh: verdict.fresh.map((f) => f.id),
      unjudged: verdict.unjudged.map((f) => f.id),
      mended: verdict.mended,
    }, null, 2));
    writeFileSync(join(args.out, 'findings.txt'), verdict.findings.map(findingLine).join('\n') + (verdict.findings.length ? '\n' : ''));
  }
  console.log(summary(verdict, parts));
  for (const { error } of parts.filter((p) => p.error)) console.error(`crawl: FAILED: ${error}`);
  if (args.out) console.log(`crawl: findings in ${join(resolve(args.out), 'findings.txt')}`);
  if (args['report-only']) process.exit(0);
  for (const finding of verdict.fresh) console.error(`crawl: FAILED: a new finding, not in known.txt: ${finding.id} (${finding.detail || 'no detail'})`);
  process.exit(verdict.fresh.length || parts.some((p) => p.error) ? 1 : 0);
}
