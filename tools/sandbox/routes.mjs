// The fake backends of the sandbox: one HTTPS server, one path prefix per
// backend (each key of `backends` is the ".env" key that points at it).
//
// Adding a module: its routes go in `routes`, its sample data in
// data/<area>.json, shaped like the whole set ({"byCompany": {slug: {...}}});
// the files are merged at start and no value may come from two files.
// A route is [method, backend, path, handler, {public: true}?]: ":name"
// captures a segment; only public routes (pictures) go without a bearer
// token; backend null roots the path at the server. The handler gets ctx
// {params, query, body (JSON), fields, files ([{field, filename, mimeType,
// data}]), origin, data, company, state (the company's changes for the run:
// ctx.state.x ??= structuredClone(ctx.company.x))} and returns a body or
// [status, body]; file(bytes, type, name) of router.mjs answers raw bytes,
// samplePdf(...lines) makes a PDF.
import { randomUUID } from 'node:crypto';

import { makeRouter } from './router.mjs';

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

// The terminal API's pricing of a cart's lines against the company's till
// catalog (data/caisse.json). The sandbox knows no promotion and no tax
// rule: a line costs its catalog price times its quantity, less its
// discount, rounded to the cent.
const quoteOf = (ctx) => {
  const catalog = ctx.company.caisse?.catalog ?? [];
  if (!Array.isArray(ctx.body?.lines)) {
    return [422, { message: 'Le panier est illisible.', errors: { lines: ['Les lignes du panier sont requises.'] } }];
  }
  const priced = [];
  const refused = [];
  ctx.body.lines.forEach((line, i) => {
    const product = catalog.find((p) => p.uuid === line?.product_uuid);
    const quantity = Number(line?.quantity);
    const rate = Number(line?.discount_rate ?? 0);
    if (!product || !(quantity > 0) || !(rate >= 0 && rate <= 100)) {
      refused.push(`Ligne ${i + 1} : produit inconnu, quantité ou remise invalide.`);
      return;
    }
    const kept = 1 - rate / 100;
    const full = Math.round(product.unit_ttc_minor * quantity);
    const ttc = Math.round(product.unit_ttc_minor * quantity * kept);
    const ht = Math.round(product.unit_ht_minor * quantity * kept);
    priced.push({
      full,
      line: {
        product_uuid: product.uuid, reference: product.reference ?? '', description: product.name, quantity,
        unit_ht_minor: product.unit_ht_minor, line_ht_minor: ht, line_ttc_minor: ttc, tax_minor: ttc - ht,
        vat_rate: product.vat_rate ?? 0, promo_minor: 0, free_qty: 0,
      },
    });
  });
  if (refused.length) return [422, { message: 'Certaines lignes ne peuvent pas être chiffrées.', errors: { lines: refused } }];
  const sum = (values) => values.reduce((a, b) => a + b, 0);
  const rates = [...new Set(priced.map((p) => p.line.vat_rate))].sort((a, b) => a - b);
  const subtotal = sum(priced.map((p) => p.full));
  const total = sum(priced.map((p) => p.line.line_ttc_minor));
  return {
    data: {
      quote_uuid: randomUUID(),
      version: '1',
      currency: 'EUR',
      totals: {
        subtotal_minor: subtotal,
        discount_minor: subtotal - total,
        tax_minor: sum(priced.map((p) => p.line.tax_minor)),
        total_minor: total,
        promo_minor: 0,
        tax_breakdown: rates.map((rate) => ({
          vat_rate: rate, tax_minor: sum(priced.filter((p) => p.line.vat_rate === rate).map((p) => p.line.tax_minor)),
        })),
      },
      lines: priced.map((p) => p.line),
      promotions: [],
    },
  };
};

// Every route answers for the company named in the request's company header
// (the till's seller calls name none: the first company of the set).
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

  ['POST', 'caisse', '/v1/terminal/sales/quote', quoteOf],
];

// The state each company starts the run with.
const freshState = (company) => ({ dock: null, pin: null, reminders: structuredClone(company.reminders ?? []) });

// `extra` routes come after the sandbox's own; the sandbox's own tests add
// theirs and shorten the body limit.
export function createRouter(data, { routes: extra = [], maxBodyBytes } = {}) {
  return makeRouter({ backends, routes: [...routes, ...extra], data, freshState, maxBodyBytes });
}
