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
import { samplePng } from './images.mjs';
import { file, makeRouter } from './router.mjs';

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

// The stored picture paths ("produits/x.png") as addresses the program can fetch.
const withPictureUrls = (product, ctx) => ({
  ...product,
  images: (product.images ?? []).map((image) => ({
    ...image,
    url: image.url ?? `${ctx.origin}${backends.PRODUCTS_API_BASE_URL.prefix}/images/${image.path.split('/').pop()}`,
  })),
});

const matches = (text, query) => !query || text.toLowerCase().includes(query.toLowerCase());
const page = (items, ctx) => {
  const perPage = Number(ctx.query.get('per_page') ?? 30);
  const current = Number(ctx.query.get('page') ?? 1);
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), current, last, total: items.length };
};

// The company's products as this run changed them.
const productsOf = (ctx) => (ctx.state.products ??= structuredClone(ctx.company.products ?? []));

// The display order: the categories holding active products, each with its
// products; by name until an order is saved, then in the saved order.
const catalogOrder = (ctx) => {
  const saved = ctx.state.productOrder ?? { categories: {}, products: {} };
  const byName = (a, b) => a.name.localeCompare(b.name, 'fr');
  const rank = (table, id) => table[id] ?? Number.MAX_SAFE_INTEGER;
  const categories = new Map();
  for (const product of productsOf(ctx).filter((p) => p.active && !p.archived && p.category)) {
    if (!categories.has(product.category.id)) categories.set(product.category.id, { id: product.category.id, name: product.category.name, products: [] });
    categories.get(product.category.id).products.push({ id: product.id, name: product.name });
  }
  const ordered = [...categories.values()].sort((a, b) => rank(saved.categories, a.id) - rank(saved.categories, b.id) || byName(a, b));
  for (const category of ordered) category.products.sort((a, b) => rank(saved.products, a.id) - rank(saved.products, b.id) || byName(a, b));
  return ordered;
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
    const activeOnly = ctx.query.get('active') === '1';
    const weekday = Number(ctx.query.get('weekday') ?? 0);
    const found = productsOf(ctx)
      .filter((product) => matches(`${product.name} ${product.internal_reference ?? ''} ${product.ean ?? ''}`, q))
      .filter((product) => !activeOnly || (product.active && !product.archived))
      .filter((product) => !weekday || !product.available_weekdays?.length || product.available_weekdays.includes(weekday));
    const { data, current, last, total } = page(found, ctx);
    return { data: data.map((product) => withPictureUrls(product, ctx)), current_page: current, last_page: last, total };
  }],
  ['DELETE', 'produits', '/products/:id', (ctx) => {
    const product = productsOf(ctx).find((p) => String(p.id) === ctx.params.id);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    product.archived = true;
    return { data: product };
  }],
  // The points of sale of the company; a company without any is refused, as
  // the backend refuses a user without the right.
  ['GET', 'gestion', '/product-store-availability', (ctx) => {
    const stores = ctx.company.productStores;
    if (!stores) return [403, { message: 'Accès refusé.', permission: 'gestion.stores.view' }];
    const uuid = ctx.query.get('product_uuid');
    const chosen = uuid ? (ctx.company.productStoreAvailability?.[uuid] ?? {}) : {};
    const data = stores.map((store) => ({ ...store, ...(chosen[store.store_uuid] ?? {}) }));
    return { data, can_manage: true };
  }],
  ['GET', 'gestion', '/products/order', (ctx) => ({ data: catalogOrder(ctx) })],
  ['PUT', 'gestion', '/products/order', (ctx) => {
    const categories = ctx.body?.categories;
    const products = ctx.body?.products;
    if (!Array.isArray(categories) || !Array.isArray(products)) {
      return [422, { message: 'Ordre invalide.', errors: { categories: ['La liste des catégories est requise.'] } }];
    }
    ctx.state.productOrder = {
      categories: Object.fromEntries(categories.map((row) => [row.id, row.position])),
      products: Object.fromEntries(products.map((row) => [row.id, row.display_order])),
    };
    return { data: catalogOrder(ctx) };
  }],
  // Pictures are fetched without the sign-in token, as from any web address.
  ['GET', 'produits', '/images/:name', (ctx) => {
    const colour = ctx.data.productPictures?.[ctx.params.name];
    return colour ? file(samplePng(colour), 'image/png') : [404, { message: 'Image introuvable.' }];
  }, { public: true }],
];

// The state each company starts the run with.
const freshState = (company) => ({ dock: null, pin: null, reminders: structuredClone(company.reminders ?? []) });

// `extra` routes come after the sandbox's own; the sandbox's own tests add
// theirs and shorten the body limit.
export function createRouter(data, { routes: extra = [], maxBodyBytes } = {}) {
  return makeRouter({ backends, routes: [...routes, ...extra], data, freshState, maxBodyBytes });
}
