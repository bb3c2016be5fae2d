// Reads a multipart/form-data body with busboy, the parser Node servers use,
// and prints what it found as one JSON line:
//   node parse_multipart.mjs "<content type>" <body file>
//   {"fields":[{"name","value"}],"files":[{"field","filename","mimeType","size","hex"}]}
import busboy from 'busboy';
import { readFileSync } from 'node:fs';

const [contentType, bodyFile] = process.argv.slice(2);
const fields = [];
const files = [];
const parser = busboy({ headers: { 'content-type': contentType }, preservePath: true, defParamCharset: 'utf8' });
parser.on('field', (name, value) => fields.push({ name, value }));
parser.on('file', (field, stream, { filename, mimeType }) => {
  const chunks = [];
  stream.on('data', (chunk) => chunks.push(chunk));
  stream.on('end', () => {
    const data = Buffer.concat(chunks);
    files.push({ field, filename, mimeType, size: data.length, hex: data.toString('hex') });
  });
});
parser.on('error', (error) => {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
});
parser.on('close', () => process.stdout.write(`${JSON.stringify({ fields, files })}\n`));
parser.end(readFileSync(bodyFile));
