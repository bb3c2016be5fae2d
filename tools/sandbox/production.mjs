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
