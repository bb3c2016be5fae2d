// The terminal API of the till: its sellers, the unlock with a PIN, the
// tills of the company's stores and their claim by a device.
//
// The seller list and the unlock are device calls (the signed-in user's
// token and company header); every later call carries only the seller's
// token, which the sandbox maps to the company it was issued for. A seller's
// PIN is the one set through "/me/pin" for the company's first user (who
// stands for the one signed in), else the sample PIN of data/caisse.json.
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { samplePng } from './images.mjs';
import { file } from './router.mjs';
import { shiftRoutes, terminalSwitchRoutes, withTerminalSwitch } from './caisse_shift_routes.mjs';
import { orderRoutes, withTicketPrinter } from './caisse_order_routes.mjs';
import { withCashdro } from './cashdro.mjs';
import { tillPaymentRoutes } from './caisse_payment_routes.mjs';
import { salePrintRoutes } from './caisse_print_routes.mjs';

const sampleUsers = JSON.parse(readFileSync(new URL('./users.json', import.meta.url), 'utf8'));
const MAX_WRONG_PINS = 5;

// Per data set (one per sandbox run): seller tokens, wrong PINs in a row, claimed tills.
const terminals = new WeakMap();
export const terminalOf = (data) => {
  if (!terminals.has(data)) terminals.set(data, { tokens: new Map(), wrongPins: new Map(), claims: new Map(), clients: new Map(), loyalty: new Map(), stock: new Map() });
  return terminals.get(data);
};

const sellersOf = (company) => (company.companyUsers ?? []).map((entry) => {
  const user = sampleUsers.find((u) => u.username === entry.username) ?? {};
  return { username: entry.username, keycloak_id: user.id, prenom: user.given_name, nom: user.family_name };
});
const withoutAbsent = (object) => Object.fromEntries(Object.entries(object).filter(([, value]) => value !== undefined));
const bearerOf = (ctx) => (ctx.req.headers.authorization ?? '').replace(/^Bearer /, '');

// The company of a seller call, from its token; none when the token is not a seller's.
export const sellerCompany = (ctx) => {
  const slug = terminalOf(ctx.data).tokens.get(bearerOf(ctx));
  return slug === undefined ? null : { slug, company: ctx.data.byCompany?.[slug] ?? {} };
};
// The company a terminal call is for: the seller's when it carries a seller token.
export const terminalCompany = (ctx) => sellerCompany(ctx)?.company ?? ctx.company;
export const sellerGone = [401, { message: 'Session vendeur expirée. Déverrouille la caisse à nouveau.' }];
const tillsOf = (company) => {
  const stores = company.caisse?.stores ?? [];
  return (company.caisse?.tills ?? []).map((till) => ({ till, store: stores.find((s) => s.uuid === till.store_uuid) ?? {} }));
};
const claimKey = (slug, tillId) => `${slug}/${tillId}`;

// Clients created or completed at the till live for the sandbox run, over the sample ones.
const clientsOf = (ctx, seller) => {
  const { clients } = terminalOf(ctx.data);
  if (!clients.has(seller.slug)) clients.set(seller.slug, structuredClone(seller.company.caisse?.clients ?? []));
  return clients.get(seller.slug);
};
const loyaltyOf = (ctx, seller, id) => terminalOf(ctx.data).loyalty.get(claimKey(seller.slug, id))
  ?? seller.company.caisse?.loyalty?.[id] ?? seller.company.caisse?.loyalty?.default ?? { enrolled: false };
const savedClient = (client, body) => {
  const { address, phone_mobile: phone, store_uuid: _store, ...fields } = body;
  const saved = { ...client, ...fields };
  if (phone !== undefined) saved.phone = phone;
  if (address) saved.default_address = { id: address.id ?? Number(`9${saved.id}`), ...address };
  const name = saved.type === 'entreprise' ? saved.company_name : [saved.first_name, saved.last_name].filter(Boolean).join(' ');
  saved.display_name = name || saved.display_name || 'Client';
  return saved;
};

// The till a device holds in a company, from its claims; none when it holds none.
export const heldTill = (ctx, seller) => {
  const instance = String(ctx.req.headers['x-caisse-instance-id'] ?? '');
  const found = [...terminalOf(ctx.data).claims.entries()].find(([key, holder]) => holder === instance && key.startsWith(`${seller.slug}/`));
  return found ? found[0].slice(seller.slug.length + 1) : null;
};
// The catalog's version changes only with its content.
const catalogVersion = (catalog) => {
  let hash = 0;
  for (const char of JSON.stringify(catalog)) hash = (hash * 31 + char.charCodeAt(0)) | 0;
  return `cat-${(hash >>> 0).toString(16)}`;
};
const CATALOG_PAGE_SIZE = 20;
// Products with a "picture" colour get an address the till fetches without any token.
const PICTURES_PATH = '/main/api/v1/terminal/pictures/';
const withPictures = (ctx, catalog) => catalog.map(({ picture, ...product }) =>
  (picture ? { ...product, image_url: `${ctx.origin}${PICTURES_PATH}${product.uuid}.png` } : product));

export const caisseRoutes = withTerminalSwitch([
  ['GET', 'caisse', '/v1/terminal/users', (ctx) => {
    const storeUuid = ctx.query.get('store_uuid');
    const store = (ctx.company.caisse?.stores ?? []).find((s) => s.uuid === storeUuid);
    const sellers = sellersOf(ctx.company).filter((s) => !storeUuid || !store?.sellers || store.sellers.includes(s.username));
    return { data: sellers.map(({ username, ...seller }) => withoutAbsent(seller)) };
  }],
  ['POST', 'caisse', '/v1/terminal/unlock', (ctx) => {
    const slug = ctx.req.headers['x-vortan-company-slug'] ?? ctx.data.companies?.[0]?.slug;
    const id = String(ctx.body?.utilisateur_keycloak_id ?? '');
    const sellers = sellersOf(ctx.company);
    const seller = sellers.find((s) => s.keycloak_id === id);
    if (!seller) return [422, { message: 'Vendeur inconnu dans cette société.', errors: { utilisateur_keycloak_id: ['Vendeur inconnu.'] } }];
    const terminal = terminalOf(ctx.data);
    const key = `${slug}/${id}`;
    const wrong = terminal.wrongPins.get(key) ?? 0;
    if (wrong >= MAX_WRONG_PINS) return [429, { message: 'Trop d’essais. Réessaie plus tard.' }];
    const expected = seller === sellers[0] && ctx.state.pin ? ctx.state.pin : String(ctx.company.caisse?.samplePin ?? '');
    if (String(ctx.body?.pin ?? '') !== expected) {
      terminal.wrongPins.set(key, wrong + 1);
      return [422, { message: 'PIN incorrect.', errors: { pin: ['PIN incorrect.'] } }];
    }
    terminal.wrongPins.delete(key);
    const token = `vendeur-${randomUUID()}`;
    terminal.tokens.set(token, slug);
    const profile = ctx.data.companies?.find((c) => c.slug === slug) ?? {};
    return {
      data: {
        access_token: token,
        utilisateur: withoutAbsent({ keycloak_id: seller.keycloak_id, prenom: seller.prenom, nom: seller.nom }),
        societe: { slug, nom: profile.nom ?? slug },
      },
    };
  }],
  ['POST', 'caisse', '/v1/terminal/lock', (ctx) => {
    if (!terminalOf(ctx.data).tokens.delete(bearerOf(ctx))) return sellerGone;
    return { data: null };
  }],
  ['GET', 'caisse', '/v1/terminal/tills', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const instance = ctx.req.headers['x-caisse-instance-id'] ?? '';
    const { claims } = terminalOf(ctx.data);
    return {
      data: tillsOf(seller.company).map(({ till, store }) => withoutAbsent({
        id: till.id, name: till.name, store_uuid: till.store_uuid, store_name: store.name,
        store_latitude: store.latitude, store_longitude: store.longitude,
        bound_to_terminal: Boolean(instance) && claims.get(claimKey(seller.slug, till.id)) === instance,
      })),
    };
  }],
  ['POST', 'caisse', '/v1/terminal/tills/claim', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const tillId = String(ctx.body?.till_id ?? '');
    const found = tillsOf(seller.company).find(({ till }) => till.id === tillId);
    if (!found) return [404, { message: 'Caisse introuvable.' }];
    const instance = String(ctx.req.headers['x-caisse-instance-id'] ?? '');
    const { claims } = terminalOf(ctx.data);
    const holder = claims.get(claimKey(seller.slug, tillId));
    if (holder && holder !== instance) return [409, { message: 'Cette caisse est utilisée par un autre poste.' }];
    claims.set(claimKey(seller.slug, tillId), instance);
    return { data: { till_id: tillId, store_uuid: found.till.store_uuid } };
  }],
  // The sale screen: configuration, catalog, session, best sellers and unclaimed card payments.
  ['GET', 'caisse', '/v1/terminal/config', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: withTicketPrinter(ctx, withCashdro(ctx.data, seller.company.caisse?.config ?? { settings: { printer: { enabled: false } }, limits: { discount_max_percent: 10 } })) };
  }],
  ['GET', 'caisse', '/v1/terminal/catalog/snapshot', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const catalog = seller.company.caisse?.catalog ?? [];
    const version = catalogVersion(catalog);
    if ((ctx.req.headers['if-none-match'] ?? '') === `"${version}"`) return [304, undefined];
    return { data: withPictures(ctx, catalog), version };
  }],
  ['GET', 'caisse', '/v1/terminal/catalog', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const catalog = seller.company.caisse?.catalog ?? [];
    const page = Math.max(1, Number(ctx.query.get('page') ?? 1) || 1);
    const lastPage = Math.max(1, Math.ceil(catalog.length / CATALOG_PAGE_SIZE));
    return { data: withPictures(ctx, catalog.slice((page - 1) * CATALOG_PAGE_SIZE, page * CATALOG_PAGE_SIZE)), current_page: page, last_page: lastPage };
  }],
  ['GET', 'caisse', '/v1/terminal/pictures/:name', (ctx) => {
    const uuid = ctx.params.name.replace(/\.png$/, '');
    const product = Object.values(ctx.data.byCompany ?? {}).flatMap((c) => c.caisse?.catalog ?? []).find((p) => p.uuid === uuid);
    return product?.picture ? file(samplePng(product.picture), 'image/png') : [404, { message: 'Image introuvable.' }];
  }, { public: true }],
  ['GET', 'caisse', '/v1/terminal/shifts/current', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const tillId = heldTill(ctx, seller);
    const shift = (seller.company.caisse?.shifts ?? []).find((s) => s.till_uuid === tillId && !s.closed_at);
    return { data: shift ?? null };
  }],
  ['GET', 'caisse', '/v1/terminal/products/best-sellers', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: seller.company.caisse?.bestSellers ?? [] };
  }],
  // A product's sheet and its store stock, which a seller may correct.
  ['GET', 'caisse', '/v1/terminal/products/:uuid/sheet', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const product = (seller.company.caisse?.catalog ?? []).find((p) => p.uuid === ctx.params.uuid);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    return { data: seller.company.caisse?.sheets?.[product.uuid] ?? seller.company.caisse?.sheets?.default ?? {} };
  }],
  ['GET', 'caisse', '/v1/terminal/products/:uuid/stock', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const product = (seller.company.caisse?.catalog ?? []).find((p) => p.uuid === ctx.params.uuid);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const counted = terminalOf(ctx.data).stock.get(claimKey(seller.slug, product.uuid));
    const physical = counted ?? Number(product.available_qty ?? 0);
    return { data: { physical, available: Math.max(0, physical), can_adjust: true } };
  }],
  ['POST', 'caisse', '/v1/terminal/products/:uuid/stock-count', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const product = (seller.company.caisse?.catalog ?? []).find((p) => p.uuid === ctx.params.uuid);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const counted = Number(ctx.body?.counted_quantity);
    const reasons = ['Comptage', 'Réception', 'Casse', 'Démo / testeur'];
    if (!(counted >= 0) || !reasons.includes(ctx.body?.reason)) {
      return [422, { message: 'Comptage invalide.', errors: { counted_quantity: ['Quantité ou motif invalide.'] } }];
    }
    const { stock } = terminalOf(ctx.data);
    const key = claimKey(seller.slug, product.uuid);
    const before = stock.get(key) ?? Number(product.available_qty ?? 0);
    stock.set(key, counted);
    return { data: { physical: counted, available: counted, can_adjust: true, delta: counted - before } };
  }],
  // The checkout step, the client dialogs and the seller's read-only views.
  ['GET', 'caisse', '/v1/terminal/tax-rules', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: seller.company.caisse?.taxRules ?? [] };
  }],
  ['GET', 'caisse', '/v1/terminal/loyalty/:id', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: loyaltyOf(ctx, seller, ctx.params.id) };
  }],
  ['POST', 'caisse', '/v1/terminal/loyalty/:id/enroll', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const record = { ...loyaltyOf(ctx, seller, ctx.params.id), enrolled: true };
    terminalOf(ctx.data).loyalty.set(claimKey(seller.slug, ctx.params.id), record);
    return { data: record };
  }],
  ['GET', 'caisse', '/v1/terminal/clients/search', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const query = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const found = clientsOf(ctx, seller).filter((client) =>
      [client.display_name, client.email, client.phone].some((text) => String(text ?? '').toLowerCase().includes(query)));
    return { data: found };
  }],
  ['POST', 'caisse', '/v1/terminal/clients', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const clients = clientsOf(ctx, seller);
    const client = savedClient({ id: 500 + clients.length + 1 }, ctx.body ?? {});
    clients.push(client);
    return [201, { data: client }];
  }],
  ['PUT', 'caisse', '/v1/terminal/clients/:id', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const clients = clientsOf(ctx, seller);
    const at = clients.findIndex((client) => String(client.id) === ctx.params.id);
    if (at < 0) return [404, { message: 'Client introuvable.' }];
    clients[at] = savedClient(clients[at], ctx.body ?? {});
    return { data: clients[at] };
  }],
  ['GET', 'caisse', '/v1/terminal/promotions/active', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: seller.company.caisse?.promotions ?? [] };
  }],
  ['GET', 'caisse', '/v1/terminal/sales/mine', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: seller.company.caisse?.mySales ?? {} };
  }],
  ...shiftRoutes,
  ...orderRoutes,
  ...tillPaymentRoutes,
  ...salePrintRoutes,
  ...terminalSwitchRoutes,
]);
