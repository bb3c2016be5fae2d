// The supplier purchase orders of the management backend: the list (search,
// status and supplier, pages of 30, the suppliers and the right to manage in
// "meta"), one order, its status, its e-mail, its PDF, the editor's
// creation and update, the goods receipts (kept by key) and the supplier
// file imports (kept for the run).
import { expenseRoutes } from './expenses.mjs';
import { purchaseInvoiceRoutes } from './purchase_invoices.mjs';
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

// Goods receipts: a key seen before gives its receipt again. A new receipt
// first leaves two lines waiting; its retry books everything.
function book(order, receipt) {
  for (const line of receipt.lines) {
    const ordered = order.lines.find((l) => String(l.id) === String(line.supplier_purchase_line_id));
    if (ordered) ordered.remaining_quantity = Math.max(0, (Number(ordered.remaining_quantity) || 0) - Number(line.quantity));
  }
  order.receipts ??= [];
  order.receipts.unshift({ received_at: new Date().toISOString().slice(0, 10), lines_count: receipt.lines.length,
    quantity: receipt.lines.reduce((sum, l) => sum + Number(l.quantity), 0), status: 'completed' });
  receipt.pending_lines = 0;
}

const CEBEO_HEADER = ['Ordernummer', 'Datum', 'Artikel', 'Omschrijving', 'Aantal', 'Prijs'];

// {orders} of a supplier file, or {refused} with a French refusal: a Cebeo CSV by its
// header (";" separated), else a Light Elec JSON export.
function parseSupplierFile(upload) {
  const refused = { refused: [422, { message: 'Fichier fournisseur non reconnu : attendu un CSV Cebeo ou un export JSON Light Elec.' }] };
  if (!upload?.data?.length) return { refused: [422, { message: 'Le fichier est vide.' }] };
  const text = upload.data.toString('utf8').replace(/^\uFEFF/, '');
  const rows = text.split(/\r?\n/).filter((row) => row.trim());
  if (rows.length && rows[0].split(';').map((c) => c.trim()).join(';') === CEBEO_HEADER.join(';')) {
    const orders = new Map();
    for (const row of rows.slice(1)) {
      const [number, date, sku, description, quantity, price] = row.split(';').map((c) => c.replace(/^"|"$/g, '').replace(/""/g, '"'));
      if (!number) continue;
      if (!orders.has(number)) orders.set(number, { number, date, supplier: 'Cebeo', lines: [] });
      orders.get(number).lines.push({ sku, description, quantity: Number(String(quantity).replace(',', '.')) || 0,
        price: Number(String(price ?? '').replace(',', '.')) || 0 });
    }
    return { orders: [...orders.values()] };
  }
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return refused;
  }
  if (!Array.isArray(parsed?.orders)) return refused;
  return { orders: parsed.orders.map((o) => ({ number: String(o.number ?? ''), date: o.date ?? '', supplier: 'Light Elec',
    lines: (o.lines ?? []).map((l) => ({ sku: l.sku, description: l.description ?? l.sku, quantity: Number(l.quantity) || 0, price: Number(l.price) || 0 })) })) };
}

const money = (value) => value.toFixed(2).replace('.', ',') + ' €';

function previewJob(id, orders) {
  const linesTotal = orders.reduce((sum, o) => sum + o.lines.length, 0);
  return { id, status: 'preview', orders_total: orders.length, lines_total: linesTotal, orders_processed: 0,
    result: { preview: { orders: orders.map((o) => ({ number: o.number, date: o.date, lines: o.lines.length,
      total: money(o.lines.reduce((sum, l) => sum + l.quantity * l.price, 0)) })) } }, orders };
}

const publicJob = ({ orders, ...job }) => job;

// One poll moves the job on: pending, then one order per poll, then the
// orders are created all at once; an order without lines fails the job.
function advance(ctx, job) {
  if (job.status === 'pending') {
    job.status = 'running';
    return;
  }
  if (job.status !== 'running') return;
  const next = job.orders[job.orders_processed];
  if (next && !next.lines.length) {
    job.status = 'failed';
    job.error = `Commande ${next.number} : aucune ligne à importer.`;
    return;
  }
  job.orders_processed += 1;
  if (job.orders_processed < job.orders_total) return;
  const orders = ordersOf(ctx);
  for (const o of job.orders) {
    const id = 1 + Math.max(0, ...orders.map((x) => x.id));
    orders.push(withTotals({ id, supplier_code: o.supplier === 'Cebeo' ? 'CEB' : 'LEL', supplier_name: o.supplier, external_id: o.number,
      purchase_order_number: o.number, ordered_at: o.date || new Date().toISOString().slice(0, 10), status: 'ordered', currency: 'EUR',
      lines: o.lines.map((l, i) => ({ id: id * 100 + i, description: l.description, supplier_reference: l.sku, quantity: l.quantity,
        unit: 'pc', unit_price_minor: Math.round(l.price * 100), remaining_quantity: l.quantity })), receipts: [] }));
  }
  job.status = 'completed';
}

export const purchaseRoutes = [
  ['POST', 'gestion', '/purchases/:id/receipts', (ctx) => {
    const order = findOrder(ctx);
    if (!order) return [404, { message: 'Achat introuvable.' }];
    const key = ctx.body?.idempotency_key;
    const lines = ctx.body?.lines;
    if (!key || !ctx.body?.warehouse_id || !Array.isArray(lines) || !lines.length) {
      return [422, { message: 'Réception invalide.', errors: { lines: ['Choisissez un entrepôt et au moins une ligne.'] } }];
    }
    ctx.state.purchaseReceipts ??= {};
    const known = ctx.state.purchaseReceipts[key];
    if (known) return [200, { data: { id: known.id }, pending_lines: known.pending_lines }];
    const receipt = { id: `rcp-${Object.keys(ctx.state.purchaseReceipts).length + 1}`, order: order.id, lines, pending_lines: 2 };
    ctx.state.purchaseReceipts[key] = receipt;
    return [201, { data: { id: receipt.id }, pending_lines: receipt.pending_lines }];
  }],
  ['POST', 'gestion', '/purchases/:id/receipts/:receipt/retry', (ctx) => {
    const order = findOrder(ctx);
    const receipt = Object.values(ctx.state.purchaseReceipts ?? {}).find((r) => r.id === ctx.params.receipt && String(r.order) === ctx.params.id);
    if (!order || !receipt) return [404, { message: 'Réception introuvable.' }];
    if (receipt.pending_lines > 0) book(order, receipt);
    return { data: { id: receipt.id }, pending_lines: 0 };
  }],
  ['POST', 'gestion', '/purchase-imports/preview', (ctx) => {
    const upload = (ctx.files ?? []).find((part) => part.field === 'file');
    if (!upload) return [422, { message: 'Aucun fichier reçu.', errors: { file: ['Le fichier est obligatoire.'] } }];
    const { orders, refused } = parseSupplierFile(upload);
    if (refused) return refused;
    if (!orders.length) return [422, { message: 'Le fichier ne contient aucune commande.' }];
    ctx.state.purchaseImports ??= [];
    const job = previewJob(`imp-${ctx.state.purchaseImports.length + 1}`, orders);
    ctx.state.purchaseImports.push(job);
    return [201, { data: publicJob(job) }];
  }],
  ['POST', 'gestion', '/purchase-imports/:id/confirm', (ctx) => {
    const job = (ctx.state.purchaseImports ?? []).find((j) => j.id === ctx.params.id);
    if (!job) return [404, { message: 'Import introuvable.' }];
    if (job.status === 'preview' || job.status === 'failed') {
      Object.assign(job, { status: 'pending', orders_processed: 0 });
      delete job.error;
    }
    return { data: publicJob(job) };
  }],
  ['GET', 'gestion', '/purchase-imports/:id', (ctx) => {
    const job = (ctx.state.purchaseImports ?? []).find((j) => j.id === ctx.params.id);
    if (!job) return [404, { message: 'Import introuvable.' }];
    advance(ctx, job);
    return { data: publicJob(job) };
  }],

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
  // The purchase invoices and the expenses of the same backend.
  ...purchaseInvoiceRoutes,
  ...expenseRoutes,
];
