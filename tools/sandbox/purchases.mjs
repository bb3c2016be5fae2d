// The supplier purchase orders of the management backend: the list (search,
// status and supplier, pages of 30, the suppliers and the right to manage in
// "meta"), one order, its status, its e-mail, its PDF, and the editor's
// creation and update (kept for the run).
import { file, samplePdf } from './router.mjs';

const STATUSES = ['ordered', 'delivered', 'invoiced', 'cancelled'];

const withTotals = (order) => {
  const lines = (order.lines ?? []).map((line) => ({
    ...line,
    total_minor: Math.round((Number(line.quantity) || 0) * (Number(line.unit_price_minor) || 0)),
  }));
  return { ...order, lines, lines_count: lines.length, total_minor: lines.reduce((sum, line) => sum + line.total_minor, 0) };
};

// The run's orders: the sample ones, then generated ones over the four statuses.
function ordersOf(ctx) {
  if (ctx.state.purchaseOrders) return ctx.state.purchaseOrders;
  const seed = ctx.company.purchaseOrders ?? {};
  const orders = structuredClone(seed.orders ?? []);
  const suppliers = seed.suppliers ?? [];
  for (let i = 0; i < (seed.generated ?? 0); ++i) {
    const supplier = suppliers[i % Math.max(1, suppliers.length)] ?? { code: 'FRN' };
    const day = String(1 + (i % 28)).padStart(2, '0');
    orders.push({
      id: 100 + i, supplier_code: supplier.code, supplier_name: supplier.name ?? null, purchase_order_number: `BC-2026-${String(i + 1).padStart(4, '0')}`,
      ordered_at: `2026-${String(1 + (i % 11)).padStart(2, '0')}-${day}`, status: STATUSES[i % STATUSES.length], currency: 'EUR',
      lines: [{ id: 1000 + i, description: `Article ${i + 1}`, quantity: 1 + (i % 5), unit: 'pc', unit_price_minor: 450 + 10 * i }],
      receipts: [],
    });
  }
  ctx.state.purchaseOrders = orders.map(withTotals);
  return ctx.state.purchaseOrders;
}

const findOrder = (ctx) => ordersOf(ctx).find((o) => String(o.id) === ctx.params.id);
const detailOf = (order) => ({ ...order, can_manage: true, can_edit: order.status !== 'invoiced' });

// The editor's body as the backend keeps it: prices in euros back to cents.
function fromBody(body, previous = {}) {
  const keys = ['supplier_code', 'supplier_name', 'purchase_order_number', 'invoice_number', 'customer_reference', 'ordered_at',
    'expected_or_delivered_at', 'reception_method', 'ordered_by', 'status', 'billing_mode'];
  const order = { ...previous };
  for (const key of keys) if (key in body) order[key] = body[key];
  order.lines = (body.lines ?? []).map((line, i) => {
    const { unit_price: price, sale_price: sale, ...rest } = line;
    return {
      ...rest,
      id: rest.id ?? (Date.now() % 100000) * 10 + i,
      unit_price_minor: Math.round((Number(price) || 0) * 100),
      ...(sale == null ? { sale_price_minor: null } : { sale_price_minor: Math.round(Number(sale) * 100) }),
      remaining_quantity: rest.remaining_quantity ?? rest.quantity,
    };
  });
  return withTotals(order);
}

const invalid = (body) => {
  const errors = {};
  if (!body?.supplier_code) errors.supplier_code = ['Le code fournisseur est obligatoire.'];
  if (!Array.isArray(body?.lines) || !body.lines.length) errors.lines = ['Ajoutez au moins un article.'];
  return Object.keys(errors).length ? [422, { message: 'Achat invalide.', errors }] : null;
};

export const purchaseRoutes = [
  ['GET', 'gestion', '/purchases', (ctx) => {
    const q = (ctx.query.get('q') ?? '').toLowerCase();
    const status = ctx.query.get('status') ?? '';
    const supplier = ctx.query.get('supplier') ?? '';
    const found = ordersOf(ctx)
      .filter((o) => !status || o.status === status)
      .filter((o) => !supplier || o.supplier_code === supplier)
      .filter((o) => !q || [o.supplier_name, o.supplier_code, o.purchase_order_number, o.customer_reference, o.external_id]
        .some((v) => String(v ?? '').toLowerCase().includes(q)))
      .sort((a, b) => String(b.ordered_at).localeCompare(String(a.ordered_at)));
    const perPage = Number(ctx.query.get('per_page') ?? 30) || 30;
    const last = Math.max(1, Math.ceil(found.length / perPage));
    const current = Math.min(Math.max(1, Number(ctx.query.get('page') ?? 1) || 1), last);
    const data = found.slice((current - 1) * perPage, current * perPage).map(({ lines, receipts, ...card }) => card);
    return { data, meta: { current_page: current, last_page: last, total: found.length, can_manage: true,
      suppliers: ctx.company.purchaseOrders?.suppliers ?? [] } };
  }],
  ['GET', 'gestion', '/purchases/:id', (ctx) => {
    const order = findOrder(ctx);
    return order ? { data: detailOf(order) } : [404, { message: 'Achat introuvable.' }];
  }],
  ['POST', 'gestion', '/purchases/:id/status', (ctx) => {
    const order = findOrder(ctx);
    if (!order) return [404, { message: 'Achat introuvable.' }];
    if (!STATUSES.includes(ctx.body?.status)) return [422, { message: 'Statut inconnu.', errors: { status: ['Statut inconnu.'] } }];
    order.status = ctx.body.status;
    return { data: detailOf(order) };
  }],
  ['POST', 'gestion', '/purchases/:id/send', (ctx) => {
    const order = findOrder(ctx);
    if (!order) return [404, { message: 'Achat introuvable.' }];
    if (!ctx.body?.recipient) return [422, { message: 'Destinataire manquant.', errors: { recipient: ['Le destinataire est obligatoire.'] } }];
    ctx.state.sentPurchaseOrders ??= [];
    ctx.state.sentPurchaseOrders.push({ id: order.id, ...ctx.body });
    return { data: { queued: true } };
  }],
  ['GET', 'gestion', '/purchases/:id/pdf', (ctx) => {
    const order = findOrder(ctx);
    if (!order) return [404, { message: 'Achat introuvable.' }];
    const reference = order.purchase_order_number || order.external_id || '';
    return file(samplePdf(`Bon de commande ${reference}`, order.supplier_name ?? order.supplier_code ?? 'Fournisseur',
      ...order.lines.map((l) => `${l.quantity} ${l.unit ?? ''} ${l.description}`)), 'application/pdf');
  }],
  ['POST', 'gestion', '/purchases', (ctx) => {
    const refused = invalid(ctx.body);
    if (refused) return refused;
    const orders = ordersOf(ctx);
    const order = fromBody(ctx.body, { id: 1 + Math.max(0, ...orders.map((o) => o.id)), currency: 'EUR', receipts: [] });
    orders.push(order);
    return [201, { data: detailOf(order) }];
  }],
  ['PUT', 'gestion', '/purchases/:id', (ctx) => {
    const orders = ordersOf(ctx);
    const index = orders.findIndex((o) => String(o.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Achat introuvable.' }];
    const refused = invalid(ctx.body);
    if (refused) return refused;
    orders[index] = fromBody(ctx.body, orders[index]);
    return { data: detailOf(orders[index]) };
  }],
];
