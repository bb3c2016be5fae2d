// The independent IBAN check the settings tests compare with: one IBAN per
// line on stdin (already normalised), "true" or "false" per line on stdout.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const { isValidIBAN } = createRequire(join(root, 'package.json'))('ibantools');
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => (input += chunk));
process.stdin.on('end', () => {
  const lines = input.split('\n').filter((line) => line.length > 0);
  process.stdout.write(lines.map((line) => String(isValidIBAN(line))).join('\n') + '\n');
});
