// Reads a data: address with data-urls, the parser of the WHATWG URL rules,
// and writes what it holds: the media type on the first line of stdout's
// JSON and the bytes into a file.
//   node data_url.mjs <file holding the address> <bytes out>
//   -> {"mimeType": "image/jpeg", "size": 1234}
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const parseDataURL = createRequire(join(root, 'package.json'))('data-urls');
const [addressFile, bytesFile] = process.argv.slice(2);
const parsed = parseDataURL(readFileSync(addressFile, 'utf8'));
if (parsed === null) {
  process.stderr.write('not a data: address\n');
  process.exit(1);
}
writeFileSync(bytesFile, parsed.body);
process.stdout.write(JSON.stringify({ mimeType: parsed.mimeType.essence, size: parsed.body.length }) + '\n');
