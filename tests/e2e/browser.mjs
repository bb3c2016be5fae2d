// A scripted browser, started by the program in place of xdg-open: follows
// the address it is given, signs in on the provider's login form, accepts
// the consent and sign-out forms, and ends on the program's loopback page.
// Cookies are kept in a file between runs, as a browser would keep them.
//
//   xdg-open URL   with E2E_USER, E2E_BROWSER_USERS (a JSON file: user -> password),
//   E2E_BROWSER_STATE, E2E_BROWSER_LOG and NODE_EXTRA_CA_CERTS naming the sandbox's authority.
import { appendFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';

const start = process.argv[2];
const statePath = process.env.E2E_BROWSER_STATE;
const logPath = process.env.E2E_BROWSER_LOG;
const log = (line) => { if (logPath) appendFileSync(logPath, `${new Date().toISOString()} ${line}\n`); };
// Only the path: queries carry codes and tokens.
const shown = (url) => `${url.origin}${url.pathname}`;

const user = process.env.E2E_USER ?? '';
const passwords = process.env.E2E_BROWSER_USERS ? JSON.parse(readFileSync(process.env.E2E_BROWSER_USERS, 'utf8')) : {};

const jar = statePath && existsSync(statePath) ? JSON.parse(readFileSync(statePath, 'utf8')) : {};
const saveJar = () => { if (statePath) writeFileSync(statePath, JSON.stringify(jar), { mode: 0o600 }); };

function cookieHeader(url) {
  const cookies = jar[url.host] ?? {};
  return Object.entries(cookies)
    .filter(([, c]) => url.pathname.startsWith(c.path ?? '/'))
    .map(([name, c]) => `${name}=${c.value}`)
    .join('; ');
}

// Older runtimes have no getSetCookie: split the joined header between cookies.
const setCookies = (headers) => headers.getSetCookie?.()
  ?? (headers.get('set-cookie') ?? '').split(/,(?=\s*[^;,\s]+=)/).map((line) => line.trim()).filter(Boolean);

function keepCookies(url, response) {
  for (const line of setCookies(response.headers)) {
    const [pair, ...attributes] = line.split(';').map((part) => part.trim());
    const at = pair.indexOf('=');
    const name = pair.slice(0, at);
    const value = pair.slice(at + 1);
    const attribute = (key) => attributes.find((a) => a.toLowerCase().startsWith(`${key}=`))?.split('=')[1];
    const expires = attribute('expires');
    const maxAge = attribute('max-age');
    const gone = (maxAge !== undefined && Number(maxAge) <= 0) || (expires && Date.parse(expires) < Date.now());
    jar[url.host] ??= {};
    if (gone || value === '') delete jar[url.host][name];
    else jar[url.host][name] = { value, path: attribute('path') ?? '/' };
  }
}

const decode = (text) => text.replace(/&#(\d+);/g, (_, n) => String.fromCharCode(Number(n)))
  .replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
const attributesOf = (tag) => Object.fromEntries([...tag.matchAll(/([\w.:-]+)\s*=\s*"([^"]*)"/g)]
  .map(([, key, value]) => [key.toLowerCase(), decode(value)]));

function formsOf(html) {
  return [...html.matchAll(/<form\b([^>]*)>([\s\S]*?)<\/form>/gi)].map(([, head, body]) => {
    const inputs = [...body.matchAll(/<input\b[^>]*>/gi)].map(([tag]) => attributesOf(tag));
    return {
      action: attributesOf(head).action ?? '',
      inputs,
      hasPassword: inputs.some((input) => input.type === 'password'),
      isAbort: (attributesOf(head).action ?? '').endsWith('/abort'),
    };
  });
}

async function main() {
  let url = new URL(start);
  let method = 'GET';
  let body;
  for (let step = 0; step < 30; step += 1) {
    const headers = { Accept: 'text/html' };
    const cookies = cookieHeader(url);
    if (cookies) headers.Cookie = cookies;
    if (body) headers['Content-Type'] = 'application/x-www-form-urlencoded';
    const response = await fetch(url, { method, headers, body, redirect: 'manual', signal: AbortSignal.timeout(30000) });
    keepCookies(url, response);
    saveJar();
    log(`${method} ${shown(url)} -> ${response.status}`);
    const location = response.headers.get('location');
    if (response.status >= 300 && response.status < 400 && location) {
      url = new URL(location, url);
      method = 'GET';
      body = undefined;
      continue;
    }
    const html = await response.text();
    // The program's own page: the round trip is over.
    if (url.protocol === 'http:' && url.hostname === '127.0.0.1') return;
    const forms = formsOf(html).filter((form) => !form.isAbort);
    if (response.status !== 200 || forms.length === 0) {
      throw new Error(`page ${shown(url)} (${response.status}): ${html.slice(0, 300)}`);
    }
    const form = forms.find((f) => f.hasPassword) ?? forms[0];
    const fields = new URLSearchParams();
    for (const input of form.inputs) {
      if (!input.name) continue;
      if (input.name === 'username') fields.append('username', user);
      else if (input.name === 'password') fields.append('password', passwords[user] ?? '');
      else fields.append(input.name, input.value ?? '');
    }
    url = new URL(form.action || url.href, url);
    method = 'POST';
    body = fields.toString();
  }
  throw new Error('too many steps');
}

main().catch((error) => {
  log(`failed: ${error.message}`);
  process.exit(1);
});
