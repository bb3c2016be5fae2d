// Payments with their allocation to open invoices, and the bank page's
// movements, statements and reconciliation actions, on the management
// backend. The sample rows live in data/payments.json.
const includes = (text, query) => String(text ?? '').toLowerCase().includes(query.toLowerCase());
const paymentsOf = (ctx) => (ctx.state.payments ??= structuredClone(ctx.company.payments ?? []));
const invoicesOf = (ctx) => (ctx.state.openInvoices ??= structuredClone(ctx.company.openInvoices ?? []));
const banqueOf = (ctx) => (ctx.state.banque ??= structuredClone(ctx.company.banque ?? { toProcess: { data: [], debits: [] }, statements: [], movements: [] }));
const paymentOf = (ctx) => paymentsOf(ctx).find((payment) => String(payment.id) === ctx.params.id);
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const refused = (field, message) => [422, { message, errors: { [field]: [message] } }];

// The issued invoices a payment may settle ("/invoices?status=issued"), searched by number.
export const openInvoices = (ctx) => {
  const q = (ctx.query.get('q') ?? '').trim();
  const perPage = Number(ctx.query.get('per_page') ?? 50);
  return { data: invoicesOf(ctx).filter((invoice) => !q || includes(invoice.document_number, q)).slice(0, perPage) };
};

// A movement leaves the to-process lists once it is handled, and the
// movements list shows it with its new status.
const handle = (ctx, status) => {
  const banque = banqueOf(ctx);
  const id = Number(ctx.params.id);
  for (const key of ['data', 'debits']) {
    const list = banque.toProcess[key] ?? [];
    const index = list.findIndex((movement) => movement.id === id);
    if (index >= 0) {
      const [movement] = list.splice(index, 1);
      const { proposal, ...rest } = movement;
      banque.movements.unshift({ ...rest, status });
      return { data: { id, status } };
    }
  }
  return [404, { message: 'Mouvement introuvable ou déjà traité.' }];
};

export const paymentRoutes = [
  ['GET', 'gestion', '/payments', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    const found = paymentsOf(ctx).filter((payment) => !q || ['payer_name', 'bank_reference', 'external_id'].some((key) => includes(payment[key], q)));
    const perPage = Number(ctx.query.get('per_page') ?? 30);
    const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
    const last = Math.max(1, Math.ceil(found.length / perPage));
    return {
      data: found.slice((current - 1) * perPage, current * perPage).map(({ allocations, ...row }) => row),
      meta: { current_page: current, last_page: last, total: found.length },
    };
  }],
  ['GET', 'gestion', '/payments/:id', (ctx) => {
    const payment = paymentOf(ctx);
    return payment ? { data: { allocations: [], ...payment } } : [404, { message: 'Paiement introuvable.' }];
  }],
  ['POST', 'gestion', '/payments', (ctx) => {
    const body = bodyOf(ctx);
    if (!Number.isInteger(body.amount_minor) || body.amount_minor < 1) return refused('amount_minor', 'Le montant est invalide.');
    if (typeof body.payer_name !== 'string' || !body.payer_name.trim()) return refused('payer_name', 'Le payeur est requis.');
    const payments = paymentsOf(ctx);
    const payment = {
      id: 1 + Math.max(0, ...payments.map((item) => Number(item.id) || 0)),
      currency: 'EUR', allocated_minor: 0, ...body, allocations: [],
    };
    payments.unshift(payment);
    return [201, { data: payment }];
  }],
  ['POST', 'gestion', '/payments/:id/allocations', (ctx) => {
    const payment = paymentOf(ctx);
    if (!payment) return [404, { message: 'Paiement introuvable.' }];
    const { invoice_uuid: invoiceId, amount_minor: amount } = bodyOf(ctx);
    const invoice = invoicesOf(ctx).find((item) => item.id === invoiceId);
    if (!invoice) return refused('invoice_uuid', 'Facture introuvable.');
    const remaining = payment.amount_minor - (payment.allocated_minor ?? 0);
    if (!Number.isInteger(amount) || amount < 1 || amount > remaining || amount > invoice.balance_minor) {
      return refused('amount_minor', 'Montant d’affectation invalide.');
    }
    payment.allocated_minor = (payment.allocated_minor ?? 0) + amount;
    payment.allocations = [...(payment.allocations ?? []), { amount_minor: amount, document: { document_number: invoice.document_number } }];
    invoice.balance_minor -= amount;
    return [201, { data: payment }];
  }],

  ['GET', 'gestion', '/banque/a-traiter', (ctx) => banqueOf(ctx).toProcess],
  ['GET', 'gestion', '/banque/extraits', (ctx) => ({ data: banqueOf(ctx).statements })],
  ['GET', 'gestion', '/banque/mouvements', (ctx) => ({ data: banqueOf(ctx).movements })],
  ['POST', 'gestion', '/banque/mouvements/:id/lettrer', (ctx) => {
    const { invoice_id: invoiceId, amount_minor: amount, reason } = bodyOf(ctx);
    if (typeof invoiceId !== 'string' || !Number.isInteger(amount) || reason !== 'manual') return refused('amount_minor', 'Lettrage invalide.');
    return handle(ctx, 'matched');
  }],
  ['POST', 'gestion', '/banque/mouvements/:id/rattacher', (ctx) => {
    if (!Number.isInteger(bodyOf(ctx).batch_line_id)) return refused('batch_line_id', 'Ligne de lot inconnue.');
    return handle(ctx, 'matched');
  }],
  ['POST', 'gestion', '/banque/mouvements/:id/ignorer', (ctx) => handle(ctx, 'ignored')],
];
