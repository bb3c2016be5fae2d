import { file, samplePdf } from './router.mjs';

// The production plan on the management backend (data/production.json): the
// standard week per product, changed cell by cell for the run, and the
// catalogue search used to add a product.
const planOf = (ctx) => {
  ctx.state.productionPlan ??= structuredClone(ctx.company.productionPlan ?? { can_manage: false, groups: [] });
  return ctx.state.productionPlan;
};
const planRow = (plan, id) => {
  for (const group of plan.groups ?? []) {
    const row = (group.rows ?? []).find((entry) => String(entry.id) === String(id));
    if (row) return row;
  }
  return null;
};
const weekOf = (days) => Object.values(days).reduce((sum, value) => sum + (typeof value === 'number' ? value : 0), 0);
const plain = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

export const productionRoutes = [
  ['GET', 'gestion', '/production/plan/products', (ctx) => {
    const q = String(ctx.query.get('q') ?? '').trim().toLowerCase();
    const found = (ctx.company.productionCatalog ?? []).filter((product) => product.name.toLowerCase().includes(q));
    return { data: found };
  }],
  ['GET', 'gestion', '/production/plan', (ctx) => ({ data: planOf(ctx) })],
  ['PUT', 'gestion', '/production/plan/:id', (ctx) => {
    const plan = planOf(ctx);
    if (!plan.can_manage) return [403, { message: 'Vous ne pouvez pas modifier la production type.' }];
    const row = planRow(plan, ctx.params.id);
    if (!row) return [404, { message: 'Produit introuvable dans la production type.' }];
    const body = plain(ctx);
    const weekday = Number(body.weekday);
    if (!Number.isInteger(weekday) || weekday < 1 || weekday > 7) return [422, { errors: { weekday: ['Jour invalide.'] } }];
    const quantity = body.quantity;
    if (quantity !== null && (typeof quantity !== 'number' || !(quantity >= 0)))
      return [422, { errors: { quantity: ['La quantité doit être positive.'] } }];
    row.days ??= {};
    if (quantity === null) delete row.days[String(weekday)];
    else row.days[String(weekday)] = quantity;
    row.week = weekOf(row.days);
    return { data: row };
  }],
  ['DELETE', 'gestion', '/production/plan/:id', (ctx) => {
    const plan = planOf(ctx);
    for (const group of plan.groups ?? []) group.rows = (group.rows ?? []).filter((row) => String(row.id) !== String(ctx.params.id));
    return { data: null };
  }],
  ['POST', 'gestion', '/production/plan', (ctx) => {
    const plan = planOf(ctx);
    const body = plain(ctx);
    const name = String(body.product_name ?? '').trim();
    if (!String(body.product_uuid ?? '').trim() || !name) return [422, { errors: { product_uuid: ['Produit inconnu.'] } }];
    const ids = plan.groups.flatMap((group) => (group.rows ?? []).map((row) => Number(row.id) || 0));
    const row = { id: 1 + Math.max(0, ...ids), name, week: 0, days: {} };
    let group = plan.groups.find((entry) => entry.name === 'Autres');
    if (!group) plan.groups.push((group = { name: 'Autres', rows: [] }));
    group.rows.push(row);
    return [201, { data: row }];
  }],
];

// The daily sheet and the store orders, the same figures for every date.
const DAY = /^\d{4}-\d{2}-\d{2}$/;
const addDays = (text, days) => {
  const date = new Date(`${text}T00:00:00Z`);
  date.setUTCDate(date.getUTCDate() + days);
  return date.toISOString().slice(0, 10);
};
const sheetFor = (ctx, date) => {
  const sheet = structuredClone(ctx.company.productionSheet ?? { can_manage: false, stores: [], categories: [] });
  const adjusted = ctx.state.productionAdjustments?.[date] ?? {};
  for (const category of sheet.categories ?? [])
    for (const row of category.rows ?? []) {
      if (!(row.key in adjusted)) continue;
      const quantity = adjusted[row.key];
      row.adjusted = quantity !== null;
      row.to_produce = quantity ?? row.default;
    }
  sheet.date_shortcuts = [{ date: addDays(date, 2), label: 'Livraison' }];
  return sheet;
};
const orderTotal = (order) => (order.lines ?? []).reduce((sum, line) => sum + (line.total_minor ?? 0), 0);
const ordersFor = (ctx, from, to, storeUuid, seller) => {
  const source = ctx.company.storeOrders ?? {};
  const days = [];
  // The sample orders stand on the first two days of the range.
  for (let date = from, n = 0; date <= to && n < 2; date = addDays(date, 1), n += 1) {
    const stores = [];
    for (const group of source.dayStores ?? []) {
      if (storeUuid && group.uuid !== storeUuid) continue;
      const orders = (group.orders ?? [])
        .filter((order) => !seller || order.seller === seller)
        .map((order) => ({ ...order, id: order.id, taken_at: `${addDays(date, -1)}T16:30:00Z`, seller: source.sellers?.[order.seller] ?? '' }));
      if (!orders.length) continue;
      const total = orders.reduce((sum, order) => sum + orderTotal(order), 0);
      const balance = orders.reduce((sum, order) => sum + (order.balance_minor ?? 0), 0);
      stores.push({ name: group.name, reseller: group.reseller, count: orders.length, total_minor: total, balance_minor: balance, orders });
    }
    if (!stores.length) continue;
    const count = stores.reduce((sum, store) => sum + store.count, 0);
    const total = stores.reduce((sum, store) => sum + store.total_minor, 0);
    days.push({ date, label: date, count, total_minor: total, stores });
  }
  return {
    count: days.reduce((sum, day) => sum + day.count, 0),
    total_minor: days.reduce((sum, day) => sum + day.total_minor, 0),
    stores: source.stores ?? [],
    sellers: source.sellers ?? {},
    can_edit_orders: source.can_edit_orders === true,
    categories: days.length ? source.categories ?? [] : [],
    date_shortcuts: [{ date: addDays(from, 3), label: 'Marché' }],
    days,
  };
};

export const productionSheetRoutes = [
  ['GET', 'gestion', '/production/sheet', (ctx) => {
    const date = String(ctx.query.get('date') ?? '');
    if (!DAY.test(date)) return [422, { message: 'Date invalide.' }];
    return { data: sheetFor(ctx, date) };
  }],
  ['PUT', 'gestion', '/production/adjustments', (ctx) => {
    const body = plain(ctx);
    const date = String(body.date ?? '');
    if (!DAY.test(date) || !String(body.key ?? '')) return [422, { message: 'Ajustement invalide.' }];
    if (body.quantity !== null && (typeof body.quantity !== 'number' || !(body.quantity >= 0)))
      return [422, { errors: { quantity: ['La quantité doit être positive.'] } }];
    ctx.state.productionAdjustments ??= {};
    ctx.state.productionAdjustments[date] ??= {};
    ctx.state.productionAdjustments[date][body.key] = body.quantity;
    return { data: null };
  }],
  ['GET', 'gestion', '/production/imprimer', (ctx) => {
    const date = String(ctx.query.get('date') ?? '');
    if (!DAY.test(date)) return [422, { message: 'Date invalide.' }];
    const lines = [`Production du ${date}`];
    for (const category of sheetFor(ctx, date).categories ?? [])
      for (const row of category.rows ?? []) lines.push(`${row.name} : ${row.to_produce}`);
    return file(samplePdf(...lines), 'application/pdf', `production-${date}.pdf`);
  }],
  ['GET', 'gestion', '/production/orders', (ctx) => {
    const from = String(ctx.query.get('from') ?? '');
    const to = String(ctx.query.get('to') ?? from);
    if (!DAY.test(from) || !DAY.test(to) || to < from) return [422, { message: 'Période invalide.' }];
    return { data: ordersFor(ctx, from, to, ctx.query.get('store_uuid'), ctx.query.get('seller')) };
  }],
];
