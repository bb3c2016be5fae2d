// The company's stores on the management backend (data/stores.json): the
// list, the options both store dialogs choose from, a creation and a change
// that last for the run.
const storesOf = (ctx) => {
  ctx.state.stores ??= structuredClone(ctx.company.stores ?? []);
  return ctx.state.stores;
};
const plain = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const CODE = /^[A-Z0-9][A-Z0-9_-]*$/;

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
  ['PUT', 'gestion', '/stores/:id', (ctx) => {
    const store = storesOf(ctx).find((item) => String(item.id) === ctx.params.id);
    if (!store) return [404, { message: 'Magasin introuvable.' }];
    Object.assign(store, plain(ctx));
    return { data: store };
  }],
];
