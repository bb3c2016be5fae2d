// Reads a multipart/form-data body the way a server would (busboy) and
// prints what it holds as one JSON line:
//   node multipart_parts.mjs <body file> <content type>
//   -> {"fields":[[name, value]...], "files":[{"name", "filename", "mimeType", "base64"}...]}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const busboy = createRequire(join(root, 'package.json'))('busboy');
const [bodyFile, contentType] = process.argv.slice(2);
const fields = [];
const files = [];
const parser = busboy({ headers: { 'content-type': contentType }, defParamCharset: 'utf8' });
parser.on('field', (name, value) => fields.push([name, value]));
parser.on('file', (name, stream, info) => {
  const chunks = [];
  stream.on('data', (chunk) => chunks.push(chunk));
  stream.on('end', () =>
    files.push({ name, filename: info.filename, mimeType: info.mimeType, base64: Buffer.concat(chunks).toString('base64') }));
});
parser.on('close', () => process.stdout.write(JSON.stringify({ fields, files }) + '\n'));
parser.on('error', (error) => {
  process.stderr.write(String(error) + '\n');
  process.exit(1);
});
parser.end(readFileSync(bodyFile));
