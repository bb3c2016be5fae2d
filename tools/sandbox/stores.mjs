// The company's stores on the management backend (data/stores.json): the
// list, the options both store dialogs choose from, a creation and a change
// that last for the run; a store's activity, closing days, users and products.
const storesOf = (ctx) => {
  ctx.state.stores ??= structuredClone(ctx.company.stores ?? []);
  return ctx.state.stores;
};
const plain = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const CODE = /^[A-Z0-9][A-Z0-9_-]*$/;

// One store's lists, copied once per run so changes last for it.
const storeList = (ctx, key, fallback) => {
  ctx.state[key] ??= structuredClone(ctx.company[key] ?? {});
  ctx.state[key][ctx.params.id] ??= structuredClone(fallback);
  return ctx.state[key][ctx.params.id];
};
const ACTIVITY_PER_PAGE = 3;
const PRODUCTS_PER_PAGE = 30;
const usersAnswer = (users) => ({ data: users });

export const storeRoutes = [
  ['GET', 'gestion', '/stores/options', (ctx) => ({ data: ctx.company.storeOptions ?? {} })],
  ['GET', 'gestion', '/stores', (ctx) => {
    const perPage = Math.max(1, Number(ctx.query.get('per_page') ?? 15) || 15);
    const stores = storesOf(ctx);
    return { data: stores.slice(0, perPage), meta: { current_page: 1, last_page: Math.max(1, Math.ceil(stores.length / perPage)), total: stores.length } };
  }],
  ['POST', 'gestion', '/stores', (ctx) => {
    const body = plain(ctx);
    const stores = storesOf(ctx);
    const code = String(body.code ?? '');
    if (!CODE.test(code)) return [422, { errors: { code: ['Code de magasin invalide.'] } }];
    if (stores.some((store) => store.code === code)) return [422, { errors: { code: ['Ce code est déjà utilisé.'] } }];
    if (!String(body.name ?? '').trim()) return [422, { errors: { name: ['Le nom est obligatoire.'] } }];
    const id = 1 + Math.max(0, ...stores.map((store) => Number(store.id) || 0));
    const warehouses = ctx.company.storeOptions?.warehouses ?? [];
    const store = {
      ...body,
      id,
      products_warehouse_id: body.create_warehouse ? 100 + id : body.products_warehouse_id ?? warehouses[0]?.id ?? null,
    };
    stores.push(store);
    return [201, { data: store }];
  }],
  ['GET', 'gestion', '/stores/:id/activity', (ctx) => {
    const type = ctx.query.get('type') === 'ticket' ? 'ticket' : 'order';
    const documents = (ctx.company.storeActivity?.[ctx.params.id] ?? {})[type] ?? [];
    const page = Math.max(1, Number(ctx.query.get('page') ?? 1) || 1);
    const answer = { data: documents.slice((page - 1) * ACTIVITY_PER_PAGE, page * ACTIVITY_PER_PAGE) };
    // The sales come on one page, without "last_page".
    if (type === 'order') answer.last_page = Math.max(1, Math.ceil(documents.length / ACTIVITY_PER_PAGE));
    return answer;
  }],
  ['GET', 'gestion', '/stores/:id/closures', (ctx) => ({ data: storeList(ctx, 'storeClosures', []) })],
  ['POST', 'gestion', '/stores/:id/closures', (ctx) => {
    const body = plain(ctx);
    const day = /^\d{4}-\d{2}-\d{2}$/;
    if (!day.test(String(body.starts_on ?? ''))) return [422, { errors: { starts_on: ['La date de début est invalide.'] } }];
    if (body.ends_on !== undefined && (!day.test(String(body.ends_on)) || body.ends_on < body.starts_on))
      return [422, { errors: { ends_on: ['La date de fin doit suivre la date de début.'] } }];
    const closures = storeList(ctx, 'storeClosures', []);
    const id = 1 + Math.max(0, ...closures.map((closure) => Number(closure.id) || 0));
    closures.push({ id, starts_on: body.starts_on, ends_on: body.ends_on ?? body.starts_on, reason: String(body.reason ?? '') });
    closures.sort((a, b) => a.starts_on.localeCompare(b.starts_on));
    return [201, { data: closures }];
  }],
  ['DELETE', 'gestion', '/stores/:id/closures/:closure', (ctx) => {
    const closures = storeList(ctx, 'storeClosures', []);
    const at = closures.findIndex((closure) => String(closure.id) === ctx.params.closure);
    if (at < 0) return [404, { message: 'Fermeture introuvable.' }];
    closures.splice(at, 1);
    return { data: closures };
  }],
  ['GET', 'gestion', '/stores/:id/users', (ctx) => usersAnswer(storeList(ctx, 'storeUsers', { users: [], candidates: [] }))],
  ['POST', 'gestion', '/stores/:id/users', (ctx) => {
    const lists = storeList(ctx, 'storeUsers', { users: [], candidates: [] });
    const at = lists.candidates.findIndex((user) => user.keycloak_id === plain(ctx).keycloak_id);
    if (at < 0) return [422, { errors: { keycloak_id: ['Utilisateur inconnu.'] } }];
    lists.users.push(...lists.candidates.splice(at, 1));
    return [201, usersAnswer(lists)];
  }],
  ['DELETE', 'gestion', '/stores/:id/users/:user', (ctx) => {
    const lists = storeList(ctx, 'storeUsers', { users: [], candidates: [] });
    const at = lists.users.findIndex((user) => user.keycloak_id === ctx.params.user);
    if (at < 0) return [404, { message: 'Utilisateur non rattaché.' }];
    lists.candidates.push(...lists.users.splice(at, 1));
    return usersAnswer(lists);
  }],
  ['GET', 'gestion', '/stores/:id/products', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const all = storeList(ctx, 'storeProducts', []).filter((product) =>
      !q || product.name.toLowerCase().includes(q) || String(product.reference ?? '').toLowerCase().includes(q));
    const page = Math.max(1, Number(ctx.query.get('page') ?? 1) || 1);
    const last = Math.max(1, Math.ceil(all.length / PRODUCTS_PER_PAGE));
    return { data: all.slice((page - 1) * PRODUCTS_PER_PAGE, page * PRODUCTS_PER_PAGE), meta: { current_page: page, last_page: last, total: all.length } };
  }],
  ['PUT', 'gestion', '/stores/:id/products/:uuid', (ctx) => {
    const product = storeList(ctx, 'storeProducts', []).find((item) => item.uuid === ctx.params.uuid);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    if ((ctx.company.storeProductsRefused ?? []).includes(product.uuid))
      return [422, { errors: { available: ['Ce produit est vendu dans tous les magasins.'] } }];
    const body = plain(ctx);
    product.available = body.available !== false;
    product.min_quantity = typeof body.min_quantity === 'number' ? body.min_quantity : null;
    return { data: product };
  }],
  ['PUT', 'gestion', '/stores/:id', (ctx) => {
    const store = storesOf(ctx).find((item) => String(item.id) === ctx.params.id);
    if (!store) return [404, { message: 'Magasin introuvable.' }];
    Object.assign(store, plain(ctx));
    return { data: store };
  }],
];
