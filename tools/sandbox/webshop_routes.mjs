// The webshop back office's pilotage (data/webshop.json): the shops'
// overview, the web orders filtered as the orders tab asks (first page
// only), and the stock checks, each confirmed once (the confirmation
// removes it, with or without the real stock counted).
const PER_PAGE = 25;

const webshopOf = (ctx) => ctx.company.webshop ?? {};
const checksOf = (ctx) => (ctx.state.webshopStockChecks ??= structuredClone(webshopOf(ctx).stockChecks ?? []));
const shopFilter = (ctx) => ctx.query.get('integration_id');
const inShop = (ctx, record) => !shopFilter(ctx) || String(record.integration_id) === shopFilter(ctx);

// The preparation filters of the orders tab, by their word.
const statusFilters = {
  to_pick: (order) => order.status_internal === 'imported',
  picking: (order) => order.status_internal === 'picking',
  packed: (order) => order.status_internal === 'packed',
  shipped: (order) => order.status_internal === 'shipped',
  blocked: (order) => order.status_internal === 'blocked',
  sav: (order) => order.sav_status != null,
};

const searchText = (order) => [order.order_number, order.external_reference, order.customer_name, order.customer_email]
  .filter(Boolean).join(' ').toLowerCase();

export const webshopRoutes = [
  ['GET', 'webshop', '/pilotage/overview', (ctx) => ({
    data: (webshopOf(ctx).shops ?? []).map((shop) => ({
      ...shop,
      ...(shop.sav ? { sav: { ...shop.sav, stock_checks: checksOf(ctx).filter((check) => check.integration_id === shop.id).length } } : {}),
    })),
  })],
  ['GET', 'webshop', '/pilotage/orders', (ctx) => {
    const status = ctx.query.get('status') ?? '';
    if (status && !statusFilters[status]) return [422, { message: 'Filtre de statut inconnu.', errors: { status: ['Filtre de statut inconnu.'] } }];
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const shops = Object.fromEntries((webshopOf(ctx).shops ?? []).map((shop) => [shop.id, { id: shop.id, name: shop.name }]));
    const found = (webshopOf(ctx).orders ?? [])
      .filter((order) => inShop(ctx, order) && (!status || statusFilters[status](order)) && (!q || searchText(order).includes(q)))
      .map((order) => ({ ...order, integration: shops[order.integration_id] ?? null }));
    const page = Math.max(1, Number(ctx.query.get('page') ?? 1) || 1);
    return {
      data: found.slice((page - 1) * PER_PAGE, page * PER_PAGE),
      meta: { current_page: page, last_page: Math.max(1, Math.ceil(found.length / PER_PAGE)), total: found.length },
    };
  }],
  ['GET', 'webshop', '/pilotage/stock-checks', (ctx) => ({ data: checksOf(ctx).filter((check) => inShop(ctx, check)) })],
  ['POST', 'webshop', '/pilotage/stock-checks/:id', (ctx) => {
    const checks = checksOf(ctx);
    const index = checks.findIndex((check) => String(check.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Contrôle de stock introuvable.' }];
    const body = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
    if ('quantity' in body && !(Number.isInteger(body.quantity) && body.quantity >= 0))
      return [422, { message: 'Quantité invalide.', errors: { quantity: ['La quantité doit être un entier positif.'] } }];
    const [check] = checks.splice(index, 1);
    return { message: 'Stock contrôlé.', data: { id: check.id, quantity_found: body.quantity ?? check.quantity_found ?? null } };
  }],
];
