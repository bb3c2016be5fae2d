// An OpenID Connect provider on 127.0.0.1 for tests and the local sandbox,
// shaped like a Keycloak realm: the issuer is https://127.0.0.1:PORT/realms/REALM.
//
//   node provider.mjs --cert server.pem --key server.key [--port 0] [--realm tiskrel]
//        [--client-id tiskrel] [--redirect-uri http://127.0.0.1:43821/oauthredirect]
//        [--users users.json] [--access-ttl 300] [--exit-with-stdin]
//
// Prints one JSON line {"port": N, "issuer": "..."} on stdout once it listens.
// With --exit-with-stdin, a line "token-status N" on stdin makes the token
// endpoint answer N (a server failure, without an OAuth error body) until
// "token-status 0"; each such line is acknowledged with "ok" on stdout.
// The users file is a list of {id, username, password, given_name,
// family_name, email, app_user_id}. Passwords are checked; the consent page
// asks once per grant.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import Provider from 'oidc-provider';

const { values: args } = parseArgs({
  options: {
    cert: { type: 'string' },
    key: { type: 'string' },
    port: { type: 'string', default: '0' },
    realm: { type: 'string', default: 'tiskrel' },
    'client-id': { type: 'string', default: 'tiskrel' },
    'redirect-uri': { type: 'string', default: 'http://127.0.0.1:43821/oauthredirect' },
    users: { type: 'string', default: fileURLToPath(new URL('./users.json', import.meta.url)) },
    'access-ttl': { type: 'string', default: '300' },
    'exit-with-stdin': { type: 'boolean', default: false },
  },
});

const users = JSON.parse(readFileSync(args.users, 'utf8'));
const byId = new Map(users.map((user) => [user.id, user]));
const byUsername = new Map(users.map((user) => [user.username, user]));
const prefix = `/realms/${args.realm}`;

const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const page = (title, body) => `<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"><title>${escape(title)}</title></head>`
  + `<body><h1>${escape(title)}</h1>${body}</body></html>`;

function signingKeys() {
  const rsa = generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey.export({ format: 'jwk' });
  const ec = generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey.export({ format: 'jwk' });
  return { keys: [{ ...rsa, kid: 'rsa-1', use: 'sig', alg: 'RS256' }, { ...ec, kid: 'ec-1', use: 'sig', alg: 'ES256' }] };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    let data = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { data += chunk; if (data.length > 65536) reject(new Error('body too large')); });
    req.on('end', () => resolve(new URLSearchParams(data)));
    req.on('error', reject);
  });
}

let provider;

function html(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(body);
}

function loginForm(uid, error) {
  return page('Connexion TiskrelID', `${error ? `<p class="error">${escape(error)}</p>` : ''}`
    + `<form method="post" action="${prefix}/interaction/${uid}/login">`
    + '<label>Identifiant <input type="text" name="username" autocomplete="username" required></label>'
    + '<label>Mot de passe <input type="password" name="password" autocomplete="current-password" required></label>'
    + '<button type="submit">Se connecter</button></form>'
    + `<form method="post" action="${prefix}/interaction/${uid}/abort"><button type="submit">Annuler</button></form>`);
}

function consentForm(uid, clientId) {
  return page('Autorisation', `<p>${escape(clientId)} demande l’accès à votre compte.</p>`
    + `<form method="post" action="${prefix}/interaction/${uid}/confirm"><button type="submit">Autoriser</button></form>`
    + `<form method="post" action="${prefix}/interaction/${uid}/abort"><button type="submit">Refuser</button></form>`);
}

async function interaction(req, res, path) {
  const [uid, action] = path.split('/');
  const details = await provider.interactionDetails(req, res);
  if (details.uid !== uid) return html(res, 400, page('Erreur', '<p>Interaction inconnue.</p>'));
  const { prompt, params, session, grantId } = details;
  if (req.method === 'GET' && !action) {
    return html(res, 200, prompt.name === 'login' ? loginForm(uid) : consentForm(uid, params.client_id));
  }
  if (req.method !== 'POST') return html(res, 405, page('Erreur', '<p>Méthode refusée.</p>'));
  const form = await readBody(req);
  if (action === 'abort') {
    return provider.interactionFinished(req, res, { error: 'access_denied', error_description: 'aborted' },
      { mergeWithLastSubmission: false });
  }
  if (action === 'login') {
    const user = byUsername.get(form.get('username') ?? '');
    if (!user || user.password !== form.get('password')) {
      return html(res, 200, loginForm(uid, 'Identifiant ou mot de passe incorrect.'));
    }
    return provider.interactionFinished(req, res, { login: { accountId: user.id } }, { mergeWithLastSubmission: false });
  }
  if (action === 'confirm' && prompt.name === 'consent') {
    const grant = grantId ? await provider.Grant.find(grantId)
      : new provider.Grant({ accountId: session.accountId, clientId: params.client_id });
    const { missingOIDCScope, missingOIDCClaims } = prompt.details;
    if (missingOIDCScope) grant.addOIDCScope(missingOIDCScope.join(' '));
    if (missingOIDCClaims) grant.addOIDCClaims(missingOIDCClaims);
    return provider.interactionFinished(req, res, { consent: { grantId: await grant.save() } },
      { mergeWithLastSubmission: true });
  }
  return html(res, 400, page('Erreur', '<p>Action inconnue.</p>'));
}

// Status the token endpoint answers instead of tokens (0: none).
let tokenFailureStatus = 0;

const handler = async (req, res) => {
  try {
    if (tokenFailureStatus && req.method === 'POST' && req.url.split('?')[0] === `${prefix}/token`) {
      return html(res, tokenFailureStatus, page('Service indisponible', ''));
    }
    if (req.url !== prefix && !req.url.startsWith(`${prefix}/`) && !req.url.startsWith(`${prefix}?`)) {
      return html(res, 404, page('Introuvable', ''));
    }
    const rest = req.url.slice(prefix.length);
    if (rest.startsWith('/interaction/')) {
      return await interaction(req, res, rest.slice('/interaction/'.length).split('?')[0]);
    }
    req.originalUrl = req.url;
    req.url = rest || '/';
    return await callback(req, res);
  } catch (error) {
    if (!res.headersSent) html(res, 400, page('Erreur', `<p>${escape(error.message)}</p>`));
    else res.end();
  }
};

let callback;
const server = createServer({ cert: readFileSync(args.cert), key: readFileSync(args.key) });
server.listen(Number(args.port), '127.0.0.1', () => {
  const { port } = server.address();
  const issuer = `https://127.0.0.1:${port}${prefix}`;
  const redirectUri = args['redirect-uri'];
  provider = new Provider(issuer, {
    clients: [{
      client_id: args['client-id'],
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
      redirect_uris: [redirectUri],
      post_logout_redirect_uris: [redirectUri],
    }],
    jwks: signingKeys(),
    cookies: { keys: [randomBytes(32).toString('hex')] },
    claims: {
      openid: ['sub'],
      profile: ['given_name', 'family_name', 'name', 'preferred_username', 'app_user_id'],
      email: ['email', 'email_verified'],
    },
    scopes: ['openid', 'offline_access', 'profile', 'email'],
    // Like Keycloak: the profile claims are in the ID token too.
    conformIdTokenClaims: false,
    // Refresh tokens for the desktop client whatever the prompt, kept after the browser session.
    issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
    expiresWithSession: async () => false,
    ttl: {
      AccessToken: Number(args['access-ttl']),
      IdToken: 3600,
      RefreshToken: 14 * 24 * 3600,
      Interaction: 600,
      Session: 3600,
      Grant: 14 * 24 * 3600,
      AuthorizationCode: 120,
    },
    features: {
      devInteractions: { enabled: false },
      rpInitiatedLogout: {
        enabled: true,
        logoutSource: async (ctx, form) => {
          ctx.type = 'html';
          ctx.body = page('Déconnexion TiskrelID', form.replace('</form>',
            '<input type="hidden" name="logout" value="yes"><button type="submit">Se déconnecter</button></form>'));
        },
        postLogoutSuccessSource: async (ctx) => {
          ctx.type = 'html';
          ctx.body = page('Déconnecté', '<p>Vous êtes déconnecté.</p>');
        },
      },
    },
    interactions: { url: (ctx, interaction) => `${prefix}/interaction/${interaction.uid}` },
    findAccount: async (ctx, id) => {
      const user = byId.get(id);
      if (!user) return undefined;
      return {
        accountId: id,
        claims: async () => ({
          sub: id,
          preferred_username: user.username,
          name: [user.given_name, user.family_name].filter(Boolean).join(' ') || undefined,
          given_name: user.given_name,
          family_name: user.family_name,
          email: user.email,
          email_verified: Boolean(user.email),
          app_user_id: user.app_user_id,
        }),
      };
    },
    renderError: async (ctx, out) => {
      ctx.type = 'html';
      ctx.body = page('Erreur TiskrelID', `<p>${escape(out.error)}: ${escape(out.error_description ?? '')}</p>`);
    },
  });
  callback = provider.callback();
  server.on('request', handler);
  process.stdout.write(`${JSON.stringify({ port, issuer })}\n`);
});

// With --exit-with-stdin it ends with its parent: a closed stdin means the test is gone.
if (args['exit-with-stdin']) {
  process.stdin.on('end', () => process.exit(0));
  let pending = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const [command, value] = pending.slice(0, end).trim().split(/\s+/);
      pending = pending.slice(end + 1);
      if (command === 'token-status') {
        tokenFailureStatus = Number(value) || 0;
        process.stdout.write('ok\n');
      }
    }
  });
  process.stdin.resume();
}
