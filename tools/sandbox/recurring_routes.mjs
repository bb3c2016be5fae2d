// The recurring invoice templates of the management backend: the list with
// its filters and pages of 30, the creation, the change, the deletion, the
// status changes and the generation of the next invoice. The sample
// templates live in data/recurring.json.
const FREQUENCIES = { weekly: 'Chaque semaine', monthly: 'Chaque mois', quarterly: 'Chaque trimestre', semiannual: 'Chaque semestre', yearly: 'Chaque année' };
const STATUSES = ['active', 'paused', 'ended'];

const includes = (text, query) => String(text ?? '').toLowerCase().includes(query.toLowerCase());
const templatesOf = (ctx) => (ctx.state.recurringInvoices ??= structuredClone(ctx.company.recurringInvoices ?? []));
const templateOf = (ctx) => templatesOf(ctx).find((item) => String(item.id) === ctx.params.id);
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const missing = [404, { message: 'Gabarit introuvable.' }];

// The stored template from a body: the figures the backend works out itself.
const fromBody = (body, base = {}) => {
  const lines = Array.isArray(body.lines) ? body.lines : [];
  const subtotal = lines.reduce((sum, line) => sum + Math.round(Number(line.quantity ?? 0) * Number(line.unit_price ?? 0) * 100), 0);
  return {
    ...base, ...body, lines, subtotal_minor: subtotal,
    frequency_label: FREQUENCIES[body.frequency] ?? String(body.frequency ?? ''),
  };
};
const checked = (body) => {
  if (typeof body.title !== 'string' || !body.title.trim()) return [422, { message: 'Le titre est requis.', errors: { title: ['Le titre est requis.'] } }];
  if (!body.client_uuid) return [422, { message: 'Le client est requis.', errors: { client_uuid: ['Le client est requis.'] } }];
  return null;
};
const nextRun = (day, frequency, count) => {
  const date = new Date(`${day}T00:00:00Z`);
  const months = { monthly: 1, quarterly: 3, semiannual: 6, yearly: 12 }[frequency];
  if (months) date.setUTCMonth(date.getUTCMonth() + months * count);
  else date.setUTCDate(date.getUTCDate() + 7 * count);
  return date.toISOString().slice(0, 10);
};

export const recurringRoutes = [
  ['GET', 'gestion', '/recurring-invoices', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    const status = ctx.query.get('status') ?? '';
    const frequency = ctx.query.get('frequency') ?? '';
    const found = templatesOf(ctx).filter((item) => (!q || ['reference', 'title', 'client_name'].some((key) => includes(item[key], q)))
      && (!status || item.status === status) && (!frequency || item.frequency === frequency));
    const perPage = Number(ctx.query.get('per_page') ?? 30);
    const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
    const last = Math.max(1, Math.ceil(found.length / perPage));
    return {
      data: found.slice((current - 1) * perPage, current * perPage),
      meta: { current_page: current, last_page: last, total: found.length, can_manage: true, frequencies: FREQUENCIES },
    };
  }],
  ['POST', 'gestion', '/recurring-invoices', (ctx) => {
    const body = bodyOf(ctx);
    const refused = checked(body);
    if (refused) return refused;
    const templates = templatesOf(ctx);
    const item = fromBody(body, { id: 1 + Math.max(0, ...templates.map((t) => Number(t.id) || 0)), status: 'active', generated_count: 0 });
    templates.unshift(item);
    return [201, { data: item }];
  }],
  ['PUT', 'gestion', '/recurring-invoices/:id', (ctx) => {
    const item = templateOf(ctx);
    if (!item) return missing;
    const body = bodyOf(ctx);
    const refused = checked(body);
    if (refused) return refused;
    Object.assign(item, fromBody(body, item));
    return { data: item };
  }],
  ['DELETE', 'gestion', '/recurring-invoices/:id', (ctx) => {
    const templates = templatesOf(ctx);
    const index = templates.findIndex((item) => String(item.id) === ctx.params.id);
    if (index < 0) return missing;
    templates.splice(index, 1);
    return { data: null };
  }],
  ['POST', 'gestion', '/recurring-invoices/:id/status', (ctx) => {
    const item = templateOf(ctx);
    if (!item) return missing;
    const status = bodyOf(ctx).status;
    if (!STATUSES.includes(status)) return [422, { message: 'Statut inconnu.', errors: { status: ['Statut inconnu.'] } }];
    item.status = status;
    return { data: item };
  }],
  ['POST', 'gestion', '/recurring-invoices/:id/generate', (ctx) => {
    const item = templateOf(ctx);
    if (!item) return missing;
    if (item.status !== 'active') return [422, { message: 'Seul un gabarit actif génère une facture.' }];
    ctx.state.generatedInvoices = (ctx.state.generatedInvoices ?? 60) + 1;
    const invoice = { id: ctx.state.generatedInvoices, document_number: item.auto_issue ? `F-2026-${String(ctx.state.generatedInvoices).padStart(4, '0')}` : null };
    item.generated_count = (item.generated_count ?? 0) + 1;
    item.last_generated_at = item.next_run_on;
    item.next_run_on = nextRun(item.next_run_on ?? item.starts_on, item.frequency, Number(item.interval_count) || 1);
    if (!invoice.document_number) delete invoice.document_number;
    return { data: { invoice, recurring: item } };
  }],
];

// The standing orders: the first 30 that match ("q" on the label and the
// client), the status changes, the creation and the change.
const ordersOf = (ctx) => (ctx.state.recurringOrders ??= structuredClone(ctx.company.recurringOrders ?? []));
const orderOf = (ctx) => ordersOf(ctx).find((item) => String(item.id) === ctx.params.id);
const ORDER_STATUSES = ['active', 'paused', 'cancelled'];
const checkedOrder = (body) => {
  if (!body.client_uuid) return [422, { message: 'Le client est requis.', errors: { client_uuid: ['Le client est requis.'] } }];
  if (!Array.isArray(body.lines) || body.lines.length === 0) return [422, { message: 'Un produit au moins.', errors: { lines: ['Un produit au moins.'] } }];
  return null;
};
// The stored order from a body: the product names from the catalog the sandbox knows.
const orderFromBody = (ctx, body, base) => ({
  ...base, ...body,
  lines: body.lines.map((line) => ({ ...line, name: (ctx.company.products ?? []).find((p) => p.uuid === line.product_uuid)?.name ?? 'Produit' })),
  next_run_at: body.starts_on,
});

export const recurringOrderRoutes = [
  ['GET', 'gestion', '/recurring-orders', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    const status = ctx.query.get('status') ?? '';
    const found = ordersOf(ctx).filter((item) => (!q || includes(item.label, q) || includes(item.client_name, q)) && (!status || item.status === status));
    const perPage = Number(ctx.query.get('per_page') ?? 30);
    return { data: found.slice(0, perPage), meta: { can_manage: true, total: found.length } };
  }],
  ['POST', 'gestion', '/recurring-orders/:id/status', (ctx) => {
    const item = orderOf(ctx);
    if (!item) return [404, { message: 'Commande récurrente introuvable.' }];
    const status = bodyOf(ctx).status;
    if (!ORDER_STATUSES.includes(status)) return [422, { message: 'Statut inconnu.' }];
    if (item.status === 'cancelled') return [422, { message: 'Une commande arrêtée ne reprend pas.' }];
    item.status = status;
    return { data: item };
  }],
  ['POST', 'gestion', '/recurring-orders', (ctx) => {
    const body = bodyOf(ctx);
    const refused = checkedOrder(body);
    if (refused) return refused;
    const orders = ordersOf(ctx);
    const item = orderFromBody(ctx, body, { id: 1 + Math.max(0, ...orders.map((o) => Number(o.id) || 0)), status: 'active', generated_count: 0 });
    orders.unshift(item);
    return [201, { data: item }];
  }],
  ['PUT', 'gestion', '/recurring-orders/:id', (ctx) => {
    const item = orderOf(ctx);
    if (!item) return [404, { message: 'Commande récurrente introuvable.' }];
    const body = bodyOf(ctx);
    const refused = checkedOrder(body);
    if (refused) return refused;
    Object.assign(item, orderFromBody(ctx, body, item));
    return { data: item };
  }],
];
