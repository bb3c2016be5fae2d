// What every fake route of the sandbox stands on: the route table, request
// bodies (JSON or multipart forms), the bearer check, JSON and file answers,
// and the sample data set read from one file per area.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import busboy from 'busboy';

import { makeWritePlans, REFUSAL } from './write_plans.mjs';

// The largest upload a screen lets through: a message with five attachments of
// 10 MiB each, sent as base64 inside a JSON body. A body may hold that much
// base64 plus room for the rest of its form.
export const LARGEST_UPLOAD_BYTES = 5 * 10 * 1024 * 1024;
export const MAX_BODY_BYTES = Math.ceil(LARGEST_UPLOAD_BYTES / 3) * 4 + (1 << 20);

const FILE_ANSWER = Symbol('file answer');

// A raw answer: the bytes (Buffer or text), their content type and, when
// given, the file name the client is offered.
export function file(bytes, type, name) {
  return { [FILE_ANSWER]: true, bytes: Buffer.from(bytes), type, name };
}

// RFC 6266: an ASCII stand-in for old readers, and the UTF-8 name in filename*.
function contentDisposition(name) {
  const ascii = name.replace(/[^\x20-\x7e]|["\\]/g, '_');
  const encoded = encodeURIComponent(name).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encoded}`;
}

// Characters the PDF's WinAnsi encoding places outside Latin-1.
const winAnsiExtras = { '€': 0x80, '…': 0x85, '–': 0x96, '—': 0x97, '‘': 0x91, '’': 0x92, '“': 0x93, '”': 0x94 };

// A one-page A4 PDF with one line of Helvetica per given text, for routes that
// answer a document.
export function samplePdf(...lines) {
  const pdfText = (text) => Buffer.from([...text].map((c) => {
    const code = winAnsiExtras[c] ?? c.codePointAt(0);
    return code < 256 ? code : 0x3f;
  })).toString('latin1').replace(/[\\()]/g, '\\$&');
  const content = ['BT', '/F1 12 Tf', '14 TL', '56 780 Td', ...lines.map((line) => `(${pdfText(line)}) '`), 'ET'].join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}\nendstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const offset = Buffer.byteLength(out, 'latin1');
    out += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  out += offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('');
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function mergeInto(target, source, origin, path) {
  for (const [key, value] of Object.entries(source)) {
    const here = path ? `${path}.${key}` : key;
    if (!(key in target.value)) {
      target.value[key] = value;
      target.origins.set(here, origin);
    } else if (isPlainObject(target.value[key]) && isPlainObject(value)) {
      mergeInto({ value: target.value[key], origins: target.origins }, value, origin, here);
    } else {
      const owner = [...target.origins.keys()].filter((p) => here === p || here.startsWith(`${p}.`))
        .reduce((a, b) => (b.length > a.length ? b : a), '');
      const first = target.origins.get(owner);
      throw new Error(`sandbox data: ${here} is given by both ${first} and ${origin}`);
    }
  }
}

// The sample data: one JSON file, or every JSON file of a folder merged key by
// key (objects merge; any other value may come from one file only).
export function loadData(path) {
  if (!statSync(path).isDirectory()) return JSON.parse(readFileSync(path, 'utf8'));
  const merged = { value: {}, origins: new Map() };
  for (const name of readdirSync(path).filter((n) => n.endsWith('.json')).sort()) {
    mergeInto(merged, JSON.parse(readFileSync(join(path, name), 'utf8')), name, '');
  }
  return merged.value;
}

class BodyError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    // An oversized body is drained before the answer, so the client reads it.
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
    });
    req.on('end', () => {
      if (size > limit) reject(new BodyError(413, 'Corps de requête trop volumineux.'));
      else resolve(Buffer.concat(chunks));
    });
    req.on('error', reject);
  });
}

// A repeated field name gives the list of its values; files keep their order.
// Fields and files may be as large as the body, already within its limit.
function parseMultipart(headers, bytes) {
  return new Promise((resolve, reject) => {
    const fields = {};
    const files = [];
    let parser;
    try {
      parser = busboy({ headers, preservePath: true, defParamCharset: 'utf8', limits: { fieldSize: Infinity } });
    } catch {
      reject(new BodyError(400, 'Corps multipart invalide.'));
      return;
    }
    parser.on('field', (name, value) => {
      if (!(name in fields)) fields[name] = value;
      else if (Array.isArray(fields[name])) fields[name].push(value);
      else fields[name] = [fields[name], value];
    });
    parser.on('file', (name, stream, { filename, mimeType }) => {
      const chunks = [];
      const entry = { field: name, filename, mimeType, data: null };
      files.push(entry);
      stream.on('data', (chunk) => chunks.push(chunk));
      stream.on('end', () => { entry.data = Buffer.concat(chunks); });
    });
    parser.on('error', () => reject(new BodyError(400, 'Corps multipart invalide.')));
    parser.on('close', () => resolve({ fields, files }));
    parser.end(bytes);
  });
}

async function decodeBody(req, limit) {
  const bytes = await readBody(req, limit);
  if (/^multipart\/form-data\b/i.test(req.headers['content-type'] ?? '')) {
    return { body: null, ...(await parseMultipart(req.headers, bytes)) };
  }
  const text = bytes.toString('utf8');
  if (!text.trim()) return { body: null, fields: {}, files: [] };
  try {
    return { body: JSON.parse(text), fields: {}, files: [] };
  } catch {
    throw new BodyError(400, 'Corps JSON invalide.');
  }
}

function compile(backends, [method, backend, path, handler, options = {}]) {
  const prefix = backend === null ? '' : Object.values(backends).find((b) => b.name === backend)?.prefix;
  if (prefix === undefined) throw new Error(`sandbox route ${method} ${path}: unknown backend ${backend}`);
  const names = [];
  const pattern = (prefix + path).replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/:(\w+)/g, (_, name) => {
    names.push(name);
    return '([^/]+)';
  });
  return { method, path, regex: new RegExp(`^${pattern}$`), names, handler, open: options.public === true };
}

// The request handler of the fake backends. `freshState(company)` makes a
// company's changeable state the first time a request names that company.
export function makeRouter({ backends, routes, data, freshState, maxBodyBytes = MAX_BODY_BYTES }) {
  const table = routes.map((route) => compile(backends, route));
  const states = new Map();
  // Every request, in order, GETs too: the route as declared (without its
  // backend's prefix, null for one the sandbox lacks), the path as received,
  // the company, the path's parameters, the query, the body and how it was
  // answered. `taken` marks those a route took (signed in, body read): the
  // walks' `sent` check reads only those.
  const received = [];
  const plans = makeWritePlans(table.map((route) => `${route.method} ${route.path}`));
  const stateOf = (slug) => {
    if (!states.has(slug)) states.set(slug, freshState(data.byCompany?.[slug] ?? {}));
    return states.get(slug);
  };
  const handler = async (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    const entry = {
      i: received.length, method: req.method, route: null, path: url.pathname, slug: req.headers['x-vortan-company-slug'] ?? '',
      params: {}, query: Object.fromEntries(url.searchParams), body: null, fields: {}, taken: false, answered: 'ok', status: null,
    };
    received.push(entry);
    const reply = (status, answer) => {
      entry.status = status;
      if (answer?.[FILE_ANSWER]) {
        const headers = { 'Content-Type': answer.type, 'Content-Length': answer.bytes.length, 'Cache-Control': 'no-store' };
        if (answer.name) headers['Content-Disposition'] = contentDisposition(answer.name);
        res.writeHead(status, headers);
        res.end(answer.bytes);
        return;
      }
      const text = answer === undefined ? '' : JSON.stringify(answer);
      res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(text);
    };
    const failed = (status, answer) => {
      entry.answered = 'error';
      reply(status, answer);
    };
    try {
      const signedIn = /^Bearer .+/.test(req.headers.authorization ?? '');
      for (const route of table) {
        const found = route.method === req.method && route.regex.exec(url.pathname);
        if (!found) continue;
        entry.route = route.path;
        if (!route.open && !signedIn) break;
        const params = Object.fromEntries(route.names.map((name, i) => [name, decodeURIComponent(found[i + 1])]));
        const { body, fields, files } = await decodeBody(req, maxBodyBytes);
        Object.assign(entry, { params, body, fields, taken: true });
        const plan = plans.take(route.method, route.path);
        if (plan?.plan === 'refuse') {
          entry.answered = 'refused';
          return reply(422, REFUSAL);
        }
        let released = null;
        if (plan?.plan === 'hold') {
          entry.answered = 'held';
          released = await plans.hold();
        }
        try {
          const company = data.byCompany?.[entry.slug] ?? data.byCompany?.[data.companies?.[0]?.slug] ?? {};
          const origin = `https://${req.headers.host ?? '127.0.0.1'}`;
          const ctx = { req, params, query: url.searchParams, body, fields, files, origin, data, company, state: stateOf(entry.slug) };
          const answer = await route.handler(ctx);
          const [status, content] = Array.isArray(answer) ? answer : [200, answer];
          if (req.socket.destroyed) {
            // The route cut the connection itself (a walk's `sandbox next … lost`).
            entry.answered = 'cut';
            return undefined;
          }
          if (plan?.plan === 'cut') {
            // Handled, its effect kept; the connection closed with no answer.
            entry.answered = 'cut';
            entry.status = status;
            req.socket.destroy();
            return undefined;
          }
          if (plan?.plan === 'late') {
            entry.answered = 'late';
            await new Promise((resolve) => { setTimeout(resolve, plan.delayMs); });
          }
          return reply(status, content);
        } finally {
          released?.();
        }
      }
      if (!signedIn) return failed(401, { message: 'Non authentifié.' });
      // Said aloud: a screen calls a route the sandbox does not have yet.
      console.error(`sandbox: unknown route ${req.method} ${url.pathname}`);
      return failed(404, { message: `Route inconnue du bac à sable : ${req.method} ${url.pathname}` });
    } catch (error) {
      return failed(error instanceof BodyError ? error.status : 500, { message: error.message });
    }
  };
  // What the run changed, by company slug, and the run's data set (the
  // routes keep some state beside it), for the sandbox's checks and plans.
  handler.states = states;
  handler.data = data;
  handler.received = received;
  handler.plans = plans;
  return handler;
}
