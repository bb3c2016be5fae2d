// The fake backends of the sandbox: one HTTPS server, one path prefix per
// backend (each key below is the ".env" key that points at it). Adding a
// route is one line in `routes`: method, backend, path (":name" captures a
// segment), and a handler that gets the request context and returns
// [status, body] or a body (status 200).
export const backends = {
  TISKREL_SERVER_API_URL: { name: 'main', prefix: '/main/api/v1' },
  VORTAN_API_BASE_URL: { name: 'comptes', prefix: '/comptes/api/v1' },
  DEVIS_API_BASE_URL: { name: 'gestion', prefix: '/gestion/api/v1' },
  CLIENTS_API_BASE_URL: { name: 'clients', prefix: '/clients/api/v1' },
  PRODUCTS_API_BASE_URL: { name: 'produits', prefix: '/produits/api/v1/produits' },
  RH_API_BASE_URL: { name: 'rh', prefix: '/rh/api/v1' },
  INTERVENTIONS_API_BASE_URL: { name: 'interventions', prefix: '/interventions/api/v1' },
  WEBSHOP_API_BASE_URL: { name: 'webshop', prefix: '/webshop/api/v1/webshop' },
  CAISSE_API_URL: { name: 'caisse', prefix: '/main/api' },
};

const matches = (text, query) => !query || text.toLowerCase().includes(query.toLowerCase());
const page = (items, ctx) => {
  const perPage = Number(ctx.query.get('per_page') ?? 30);
  const current = Number(ctx.query.get('page') ?? 1);
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), current, last, total: items.length };
};

// Every route answers for the company named in the request's company header.
const routes = [
  ['GET', 'comptes', '/me/companies', (ctx) => ({ data: ctx.data.companies })],

  ['GET', 'main', '/access', (ctx) => ({ data: ctx.company.access })],
  ['GET', 'main', '/dock-preferences', (ctx) => ({ data: ctx.state.dock ?? null })],
  ['PUT', 'main', '/dock-preferences', (ctx) => { ctx.state.dock = ctx.body; return { data: ctx.body }; }],
  ['DELETE', 'main', '/dock-preferences', (ctx) => { ctx.state.dock = null; return { data: null }; }],
  ['GET', 'main', '/me/pin', (ctx) => ({ data: { pin_enabled: Boolean(ctx.state.pin) } })],
  ['PUT', 'main', '/me/pin', (ctx) => {
    const pin = String(ctx.body?.pin ?? '');
    if (!/^\d{4,8}$/.test(pin) || pin !== String(ctx.body?.pin_confirmation ?? '')) {
      return [422, { message: 'Le code PIN est invalide.', errors: { pin: ['Le code PIN est invalide.'] } }];
    }
    ctx.state.pin = pin;
    return { data: { pin_enabled: true } };
  }],
  ['DELETE', 'main', '/me/pin', (ctx) => { ctx.state.pin = null; return { data: { pin_enabled: false } }; }],
  ['GET', 'main', '/reminders', (ctx) => ({ data: ctx.state.reminders.filter((r) => !r.done) })],
  ['POST', 'main', '/reminders/:id/:action', (ctx) => {
    const reminder = ctx.state.reminders.find((r) => String(r.id) === ctx.params.id);
    if (!reminder) return [404, { message: 'Ce rappel est introuvable ou appartient à une autre société.' }];
    if (ctx.params.action === 'complete') reminder.done = true;
    else if (ctx.params.action === 'seen') reminder.unread = false;
    else if (ctx.params.action === 'snooze') {
      reminder.due_at = new Date(Date.now() + Number(ctx.body?.minutes ?? 60) * 60000).toISOString();
    } else return [404, { message: 'Action inconnue.' }];
    return { data: reminder };
  }],
  ['GET', 'main', '/reminder-preferences', (ctx) => ({ data: ctx.data.reminderPreferences })],
  ['GET', 'main', '/reminders/statistics', () => ({ data: { total: 0, series: [] } })],

  ['GET', 'gestion', '/company/features', (ctx) => ({ data: ctx.company.features })],
  ['GET', 'gestion', '/quotes', (ctx) => {
    const q = ctx.query.get('q') ?? '';
    const found = ctx.company.quotes.filter((quote) => matches(`${quote.document_number} ${quote.client_snapshot?.display_name ?? ''}`, q));
    const { data, current, last, total } = page(found, ctx);
    return { data, meta: { current_page: current, last_page: last, total } };
  }],

  ['GET', 'clients', '/clients', (ctx) => {
    const q = ctx.query.get('q') ?? '';
    const found = ctx.company.clients.filter((client) => matches(`${client.display_name} ${client.email ?? ''}`, q));
    const { data, current, last, total } = page(found, ctx);
    return { data, meta: { current_page: current, last_page: last, total } };
  }],

  ['GET', 'produits', '/products', (ctx) => {
    const q = ctx.query.get('q') ?? '';
    const found = ctx.company.products.filter((product) => matches(`${product.name} ${product.internal_reference ?? ''}`, q));
    const { data, current, last, total } = page(found, ctx);
    return { data, current_page: current, last_page: last, total };
  }],
];

function compile([method, backend, path, handler]) {
  const prefix = Object.values(backends).find((b) => b.name === backend).prefix;
  const names = [];
  const pattern = (prefix + path).replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/:(\w+)/g, (_, name) => {
    names.push(name);
    return '([^/]+)';
  });
  return { method, regex: new RegExp(`^${pattern}$`), names, handler };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > 1 << 20) reject(new Error('body too large'));
      else chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export function createRouter(data) {
  const table = routes.map(compile);
  const states = new Map();
  const stateOf = (slug) => {
    if (!states.has(slug)) {
      const company = data.byCompany[slug] ?? {};
      states.set(slug, { dock: null, pin: null, reminders: structuredClone(company.reminders ?? []) });
    }
    return states.get(slug);
  };
  return async (req, res) => {
    const reply = (status, body) => {
      const text = body === undefined ? '' : JSON.stringify(body);
      res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(text);
    };
    try {
      const url = new URL(req.url, 'https://127.0.0.1');
      if (!/^Bearer .+/.test(req.headers.authorization ?? '')) return reply(401, { message: 'Non authentifié.' });
      for (const route of table) {
        const found = route.method === req.method && route.regex.exec(url.pathname);
        if (!found) continue;
        const params = Object.fromEntries(route.names.map((name, i) => [name, decodeURIComponent(found[i + 1])]));
        const slug = req.headers['x-vortan-company-slug'] ?? '';
        const text = await readBody(req);
        let body = null;
        if (text.trim()) {
          try { body = JSON.parse(text); } catch { return reply(400, { message: 'Corps JSON invalide.' }); }
        }
        const company = data.byCompany[slug] ?? data.byCompany[data.companies[0]?.slug] ?? {};
        const ctx = { req, params, query: url.searchParams, body, data, company, state: stateOf(slug) };
        const answer = await route.handler(ctx);
        return Array.isArray(answer) ? reply(answer[0], answer[1]) : reply(200, answer);
      }
      // Said aloud: a screen calls a route the sandbox does not have yet.
      console.error(`sandbox: unknown route ${req.method} ${url.pathname}`);
      return reply(404, { message: `Route inconnue du bac à sable : ${req.method} ${url.pathname}` });
    } catch (error) {
      return reply(500, { message: error.message });
    }
  };
}
