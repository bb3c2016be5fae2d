// The purchase documents the management backend received: the list (search,
// review status and locking, pages of 30), one document, its PDF and its
// attachments (raw answers), a payment or refund and the lock (kept for the run).
import { file, samplePdf } from './router.mjs';

const SOURCES = ['upload', 'email', 'peppol', 'supplier_api', 'reprise'];
const pad = (n) => String(n).padStart(2, '0');
const frenchToday = () => {
  const now = new Date();
  return `${pad(now.getDate())}/${pad(now.getMonth() + 1)}/${now.getFullYear()}`;
};

// The sample documents, then generated invoices from the sample suppliers.
function invoicesOf(ctx) {
  if (ctx.state.purchaseInvoices) return ctx.state.purchaseInvoices;
  const seed = ctx.company.purchaseInvoices ?? {};
  const invoices = structuredClone(seed.invoices ?? []);
  const suppliers = seed.suppliers ?? ['Fournisseur'];
  for (let i = 0; i < (seed.generated ?? 0); ++i) {
    const total = 2500 + 731 * i;
    invoices.push({
      id: 10 + i, status: i % 3 ? 'validated' : 'review', document_type: 'invoice', supplier_name: suppliers[i % suppliers.length],
      original_name: `facture-${1000 + i}.pdf`, invoice_number: `FA-${1000 + i}`, invoice_date: `2026-${pad(1 + (i % 11))}-${pad(3 + i)}`,
      total_minor: total, subtotal_minor: Math.round(total / 1.21), currency: 'EUR', source: SOURCES[i % SOURCES.length],
      created_at: `2026-${pad(1 + (i % 11))}-${pad(4 + i)}T09:00:00Z`, locked: i % 4 === 0, can_lock: i % 4 !== 0,
      settlement: { can_pay: i % 2 === 0, paid_minor: 0, balance_minor: total, methods: [{ code: 'transfer', label: 'Virement' }], lines: [] },
      attachments: [], lines: [{ description: 'Marchandises', quantity: 1, total_minor: total }], warnings: [],
    });
  }
  ctx.state.purchaseInvoices = invoices;
  return invoices;
}

const findInvoice = (ctx) => invoicesOf(ctx).find((i) => String(i.id) === ctx.params.id);
const reviewOf = (invoice) => (invoice.status === 'validated' ? 'validated' : 'review');

export const purchaseInvoiceRoutes = [
  ['GET', 'gestion', '/purchase-invoices', (ctx) => {
    const get = (key) => ctx.query.get(key) ?? '';
    const q = get('q').toLowerCase();
    const found = invoicesOf(ctx)
      .filter((i) => !get('status') || reviewOf(i) === get('status'))
      .filter((i) => !get('locked') || Boolean(i.locked) === (get('locked') === '1'))
      .filter((i) => !q || [i.supplier_name, i.invoice_number, i.original_name].some((v) => String(v ?? '').toLowerCase().includes(q)))
      .sort((a, b) => String(b.invoice_date).localeCompare(String(a.invoice_date)));
    const perPage = Number(get('per_page')) || 30;
    const last = Math.max(1, Math.ceil(found.length / perPage));
    const current = Math.min(Math.max(1, Number(get('page')) || 1), last);
    const data = found.slice((current - 1) * perPage, current * perPage)
      .map(({ attachments, lines, warnings, settlement, purchase, ...row }) => row);
    return { data, meta: { current_page: current, last_page: last, total: found.length } };
  }],
  ['GET', 'gestion', '/purchase-invoices/:id', (ctx) => {
    const invoice = findInvoice(ctx);
    return invoice ? { data: invoice } : [404, { message: 'Facture d’achat introuvable.' }];
  }],
  ['GET', 'gestion', '/purchase-invoices/:id/document', (ctx) => {
    const invoice = findInvoice(ctx);
    if (!invoice) return [404, { message: 'Facture d’achat introuvable.' }];
    const kind = invoice.document_type === 'credit_note' ? 'Note de crédit' : 'Facture';
    return file(samplePdf(`${kind} ${invoice.invoice_number ?? ''}`, invoice.supplier_name ?? invoice.original_name ?? '',
      ...(invoice.lines ?? []).map((l) => `${l.quantity ?? ''} ${l.description ?? 'Ligne'}`)), 'application/pdf');
  }],
  ['GET', 'gestion', '/purchase-invoices/:id/attachments/:index', (ctx) => {
    const attachment = (findInvoice(ctx)?.attachments ?? []).find((a) => String(a.index) === ctx.params.index);
    if (!attachment) return [404, { message: 'Pièce jointe introuvable.' }];
    if (attachment.mime === 'application/pdf') return file(samplePdf(attachment.filename), 'application/pdf');
    return file(`<?xml version="1.0" encoding="UTF-8"?>\n<Invoice><ID>${attachment.index}</ID></Invoice>\n`, attachment.mime ?? 'application/xml');
  }],
  ['POST', 'gestion', '/purchase-invoices/:id/payments', (ctx) => {
    const invoice = findInvoice(ctx);
    if (!invoice) return [404, { message: 'Facture d’achat introuvable.' }];
    const settlement = invoice.settlement;
    const cents = Math.round(Number(ctx.body?.amount) * 100);
    if (!settlement?.can_pay) return [422, { message: 'Aucun paiement ne peut être enregistré sur ce document.' }];
    if (!(cents > 0) || cents > settlement.balance_minor || !ctx.body?.method || !ctx.body?.payment_date) {
      return [422, { message: 'Paiement invalide.', errors: { amount: ['Le montant doit être positif et ne pas dépasser le reste à payer.'] } }];
    }
    const method = (settlement.methods ?? []).find((m) => m.code === ctx.body.method)?.label ?? ctx.body.method;
    settlement.lines = [...(settlement.lines ?? []), { date: ctx.body.payment_date.split('-').reverse().join('/'), method, amount_minor: cents }];
    settlement.paid_minor += cents;
    settlement.balance_minor -= cents;
    settlement.can_pay = settlement.balance_minor > 0;
    // No "message": the page says it itself.
    return [201, { data: { settlement } }];
  }],
  ['POST', 'gestion', '/purchase-invoices/:id/lock', (ctx) => {
    const invoice = findInvoice(ctx);
    if (!invoice) return [404, { message: 'Facture d’achat introuvable.' }];
    Object.assign(invoice, { locked: true, can_lock: false, lock_message: `Transmise au comptable le ${frenchToday()}.` });
    return { data: invoice };
  }],
];
