// The commercial documents of the management backend: what the document
// editor creates (POST /{path}) and updates (PUT /{path}/:id) for its six
// kinds, kept for the run beside the sample documents of
// data/documents.json ("documents" of a company, by path word; the quotes
// start from the quotes list's own sample). An update that names an older
// "expected_version" than the stored one is refused with a 409.
import { createServer as createNetServer } from 'node:net';

import { file, samplePdf } from './router.mjs';

export const EDITOR_PATHS = ['quotes', 'orders', 'delivery-notes', 'proformas', 'invoices', 'credit-notes'];
const NUMBER_PREFIX = {
  quotes: 'DEV', orders: 'BC', 'delivery-notes': 'BL', proformas: 'PF', invoices: 'FAC', 'credit-notes': 'AV', tickets: 'TK',
};
const DOCUMENT_TYPE = {
  quotes: 'quote', orders: 'order', 'delivery-notes': 'delivery_note', proformas: 'proforma', invoices: 'invoice', 'credit-notes': 'credit_note',
};
const LAYOUT_TYPES = ['title', 'subtotal', 'page_break', 'text'];

const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

// The stored documents of one path word, changed for the run.
export const documentsOf = (ctx, path) => {
  ctx.state.documents ??= {};
  ctx.state.documents[path] ??= structuredClone(
    ctx.company.documents?.[path] ?? (path === 'quotes' ? ctx.company.quotes ?? [] : []));
  return ctx.state.documents[path];
};
export const documentOf = (ctx, path, id) => documentsOf(ctx, path).find((doc) => String(doc.id) === String(id));

// The company's tax rules, each with an id (the code stands in where the sample gives none).
export const taxRulesOf = (ctx) => (ctx.company.taxRules ?? []).map((rule) => ({ ...rule, id: rule.id ?? rule.code }));

// A received number as the exact decimal its shortest text shows, as
// [units, places] (1.5 is [15n, 1]); what is not a finite number is 0.
const exactOf = (value) => {
  const number = Number(value);
  if (!Number.isFinite(number)) return [0n, 0];
  const [mantissa, exponent = '0'] = String(number).toLowerCase().split('e');
  const [whole, fraction = ''] = mantissa.split('.');
  let units = BigInt(whole + fraction);
  let places = fraction.length - Number(exponent);
  if (places < 0) {
    units *= 10n ** BigInt(-places);
    places = 0;
  }
  return [units, places];
};
// numerator / denominator to a whole number, half away from zero.
const roundedQuotient = (numerator, denominator) => {
  if (denominator < 0n) [numerator, denominator] = [-numerator, -denominator];
  const size = numerator < 0n ? -numerator : numerator;
  const quotient = (2n * size + denominator) / (2n * denominator);
  return numerator < 0n ? -quotient : quotient;
};
const isOption = (line) => {
  const flag = line.metadata && typeof line.metadata === 'object' ? line.metadata.is_option : undefined;
  return line.is_option === true || line.is_option === 1 || flag === true || flag === 1 || flag === '1';
};
// A line's amount in cents, as the editor shows it: quantity × unit price ×
// (100 - discount) / 100 on the exact decimals, the discount within 0..100,
// rounded once, half away from zero; a discount line takes off.
const lineAmount = (line) => {
  const [quantity, quantityPlaces] = exactOf(line.quantity ?? 1);
  const [unit, unitPlaces] = exactOf(line.unit_price_minor ?? 0);
  let [off, offPlaces] = exactOf(line.discount_rate ?? 0);
  const hundred = 100n * 10n ** BigInt(offPlaces);
  if (off < 0n) off = 0n;
  if (off > hundred) off = hundred;
  const amount = roundedQuotient(quantity * unit * (hundred - off), 10n ** BigInt(quantityPlaces + unitPlaces + offPlaces) * 100n);
  if (line.line_type === 'discount') return amount < 0n ? amount : -amount;
  return amount;
};

// The figures the backend works out from the lines, by the editor's rules so
// that a walk sees any drift between them: each line rounded to the cent and
// the net their sum (options and layout lines left out); the global discount
// the rate's share of the net rounded plus the fixed amount, within 0..net;
// the VAT, rate by rate, the lines' net at that rate lowered in proportion to
// the discount, times the rate, rounded once; the total the net less the
// discount plus that VAT.
export const withTotals = (ctx, doc) => {
  const rates = new Map(taxRulesOf(ctx).map((rule) => [String(rule.id), Number(rule.rate) || 0]));
  let net = 0n;
  const bases = new Map();
  for (const line of doc.lines ?? []) {
    if (LAYOUT_TYPES.includes(line.line_type) || isOption(line)) continue;
    const amount = lineAmount(line);
    const rate = rates.get(String(line.tax_rule_uuid)) ?? 0;
    line.total_minor = Number(amount);
    line.tax_snapshot = { code: line.tax_rule_uuid ?? null, tax_rate: rate };
    net += amount;
    bases.set(rate, (bases.get(rate) ?? 0n) + amount);
  }
  let discount = 0n;
  if (net > 0n) {
    const [rate, ratePlaces] = exactOf(doc.global_discount_rate ?? 0);
    const [fixed, fixedPlaces] = exactOf(doc.global_discount_fixed_minor ?? 0);
    discount = roundedQuotient(net * rate, 10n ** BigInt(ratePlaces) * 100n) + roundedQuotient(fixed, 10n ** BigInt(fixedPlaces));
    if (discount < 0n) discount = 0n;
    if (discount > net) discount = net;
  }
  const excl = net - discount;
  let vat = 0n;
  for (const [rate, base] of bases) {
    const [units, places] = exactOf(rate);
    const scale = 10n ** BigInt(places) * 100n;
    vat += net === 0n ? roundedQuotient(base * units, scale) : roundedQuotient(base * excl * units, net * scale);
  }
  doc.subtotal_minor = Number(net);
  doc.discount_minor = Number(discount);
  doc.tax_minor = Number(vat);
  doc.total_minor = Number(excl + vat);
  return doc;
};

const refusedBody = (body) => {
  if (!String(body.client_uuid ?? '').trim()) return 'Le client est obligatoire.';
  if (!Array.isArray(body.lines) || body.lines.length === 0) return 'Le document doit contenir au moins une ligne.';
  return null;
};

// What the editor sends becomes the stored document: lines and sections get ids.
const storeBody = (doc, body) => {
  const { expected_version: _version, ...fields } = body;
  Object.assign(doc, fields);
  let nextLine = 1 + Math.max(0, ...(doc.lines ?? []).map((line) => Number(line.id) || 0));
  doc.lines = (doc.lines ?? []).map((line) => ({ ...line, id: line.id ?? nextLine++ }));
  let nextSection = 1 + Math.max(0, ...(doc.sections ?? []).map((section) => Number(section.id) || 0));
  doc.sections = (doc.sections ?? []).map((section) => ({ ...section, id: section.id ?? nextSection++ }));
  return doc;
};

export const documentEditorRoutes = [
  ...EDITOR_PATHS.flatMap((path) => [
    ['POST', 'gestion', `/${path}`, (ctx) => {
      const body = bodyObject(ctx);
      const refusal = refusedBody(body);
      if (refusal) return [422, { message: refusal, errors: { client_uuid: [refusal] } }];
      const docs = documentsOf(ctx, path);
      const id = 1 + Math.max(0, ...docs.map((doc) => Number(doc.id) || 0));
      const year = String(body.document_date ?? new Date().toISOString()).slice(0, 4);
      const doc = storeBody({
        id,
        uuid: `d${String(id).padStart(7, '0')}-0000-4000-8000-${path.length.toString().padStart(12, '0')}`,
        document_type: DOCUMENT_TYPE[path],
        document_number: `${NUMBER_PREFIX[path]}-${year}-${String(id).padStart(4, '0')}`,
        status: 'draft',
        current_version: 1,
      }, body);
      docs.unshift(withTotals(ctx, doc));
      return [201, { data: doc }];
    }],
    ['PUT', 'gestion', `/${path}/:id`, (ctx) => {
      const doc = documentOf(ctx, path, ctx.params.id);
      if (!doc) return [404, { message: 'Document introuvable.' }];
      const body = bodyObject(ctx);
      if ('expected_version' in body && doc.current_version != null && body.expected_version !== doc.current_version) {
        return [409, { message: 'Ce document a été modifié entre-temps (version ' + doc.current_version + '). Rechargez-le avant d’enregistrer.' }];
      }
      const refusal = refusedBody(body);
      if (refusal) return [422, { message: refusal, errors: { client_uuid: [refusal] } }];
      storeBody(doc, body);
      doc.current_version = (Number(doc.current_version) || 0) + 1;
      return { data: withTotals(ctx, doc) };
    }],
  ]),
];

// ---- the list and detail pages of orders, delivery notes, till tickets,
// pro forma invoices and credit notes.
export const LIST_PATHS = ['orders', 'delivery-notes', 'tickets', 'proformas', 'credit-notes'];
const ORDER_TRANSITIONS = {
  draft: ['confirmed', 'cancelled'], confirmed: ['processing', 'cancelled'], processing: ['ready', 'shipped', 'cancelled'],
  ready: ['shipped', 'cancelled'], shipped: ['completed', 'returned'], completed: ['returned'],
};
const includesText = (text, query) => String(text ?? '').toLowerCase().includes(query.toLowerCase());
// The credit notes sent over Peppol (data/clients.json) are credit notes too.
const listOf = (ctx, path) => {
  const docs = documentsOf(ctx, path);
  if (path === 'credit-notes' && !ctx.state.peppolCreditNotesMerged) {
    ctx.state.peppolCreditNotesMerged = true;
    for (const doc of ctx.company.peppolDocuments ?? []) {
      if (doc.document_type === 'credit_note' && !docs.some((known) => String(known.id) === String(doc.id))) {
        docs.push({ status: 'issued', document_date: doc.issued_at, currency: 'EUR', ...structuredClone(doc) });
      }
    }
  }
  return docs;
};

// The detail answer: the document beside its relations, what the user may
// do with it and the Peppol, settlement and postal blocks.
const detailOf = (ctx, path, doc) => {
  const client = (ctx.state.clients ?? []).find((c) => c.uuid === doc.client_uuid || String(c.id) === String(doc.client_uuid));
  const addresses = (client?.addresses ?? []).map((address, i) => ({
    key: `a${address.id ?? i}`,
    label: [address.street, [address.postal_code, address.city].filter(Boolean).join(' ')].filter(Boolean).join(', '),
    complete: Boolean(address.street && address.postal_code && address.city),
  }));
  const answer = {
    data: doc,
    relations: doc.relations ?? {},
    capabilities: { manage: true, pay: true, peppol: true },
    postal: { can_send: doc.status !== 'draft', addresses, sends: doc.postal_sends ?? [] },
  };
  if (path === 'credit-notes') {
    const status = doc.metadata?.peppol_status ?? null;
    answer.peppol = {
      status, can_send: doc.status === 'issued' && status !== 'delivered',
      ...(status === 'failed' ? { error: doc.metadata?.peppol_error ?? 'Le destinataire n’est pas inscrit sur le réseau Peppol.' } : {}),
    };
    answer.settlement = {
      total_minor: doc.total_minor ?? 0, paid_minor: doc.refunded_minor ?? 0,
      balance_minor: (doc.total_minor ?? 0) - (doc.refunded_minor ?? 0), payments: doc.refunds ?? [],
      methods: [{ code: 'transfer', label: 'Virement' }, { code: 'cash', label: 'Espèces' }],
    };
  }
  if (path === 'tickets') {
    answer.can_invoice_customer = !doc.sale_invoice || doc.sale_invoice.counter === true;
    if (doc.sale_invoice) answer.sale_invoice = doc.sale_invoice;
  }
  return answer;
};
const found = (ctx, path) => {
  const doc = listOf(ctx, path).find((item) => String(item.id) === ctx.params.id);
  return doc ? { doc } : { missing: [404, { message: 'Document introuvable.' }] };
};

// The stores as the stores' own routes keep them for the run (data/stores.json).
const storesOf = (ctx) => ctx.state.stores ?? ctx.company.stores ?? [];

export const documentListRoutes = [
  ...LIST_PATHS.flatMap((path) => [
    ['GET', 'gestion', `/${path}`, (ctx) => {
      const q = (ctx.query.get('q') ?? '').trim();
      const status = ctx.query.get('status') ?? '';
      const locked = ctx.query.get('locked') ?? '';
      const from = ctx.query.get('from') ?? '';
      const to = ctx.query.get('to') ?? '';
      const client = ctx.query.get('client_uuid') ?? '';
      const peppolOnly = ctx.query.get('peppol') === '1';
      const docs = listOf(ctx, path).filter((doc) => (!q || [doc.document_number, doc.client_snapshot?.display_name,
        doc.client_snapshot?.email, doc.metadata?.order_number, doc.metadata?.shop_order_reference].some((text) => includesText(text, q)))
        && (!status || doc.status === status)
        && (!locked || (doc.locked === true) === (locked === '1'))
        && (!from || String(doc.document_date ?? '') >= from) && (!to || String(doc.document_date ?? '').slice(0, 10) <= to)
        && (!client || String(doc.client_uuid) === client || String(doc.reseller_id ?? '') === client)
        && (!peppolOnly || doc.metadata));
      const perPage = Number(ctx.query.get('per_page') ?? 30) || 30;
      const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
      return {
        data: docs.slice((current - 1) * perPage, current * perPage),
        meta: { current_page: current, last_page: Math.max(1, Math.ceil(docs.length / perPage)), total: docs.length },
      };
    }],
    ['GET', 'gestion', `/${path}/:id`, (ctx) => {
      const { doc, missing } = found(ctx, path);
      return missing ?? detailOf(ctx, path, doc);
    }],
    ['GET', 'gestion', `/${path}/:id/pdf`, (ctx) => {
      const { doc, missing } = found(ctx, path);
      return missing ?? file(samplePdf(`${doc.document_number ?? 'Document'}`, doc.client_snapshot?.display_name ?? '',
        `Total : ${((doc.total_minor ?? 0) / 100).toFixed(2).replace('.', ',')} €`), 'application/pdf', `${doc.document_number ?? path}.pdf`);
    }],
    ['POST', 'gestion', `/${path}/:id/postal`, (ctx) => {
      const { doc, missing } = found(ctx, path);
      if (missing) return missing;
      (doc.postal_sends ??= []).unshift({ status: 'queued', created_at: new Date().toISOString(), pages: 1, price_minor: 245 });
      return { message: 'Courrier mis en file d’envoi.' };
    }],
    ['POST', 'gestion', `/${path}/:id/issue`, (ctx) => {
      const { doc, missing } = found(ctx, path);
      if (missing) return missing;
      if (doc.status !== 'draft') return [422, { message: 'Ce document est déjà émis.' }];
      doc.status = 'issued';
      doc.document_number ??= `${NUMBER_PREFIX[path]}-${String(doc.document_date ?? '2026').slice(0, 4)}-${String(doc.id).padStart(4, '0')}`;
      return { data: doc };
    }],
    ['POST', 'gestion', `/${path}/:id/peppol`, (ctx) => {
      const { doc, missing } = found(ctx, path);
      if (missing) return missing;
      doc.metadata = { ...(doc.metadata ?? {}), peppol_status: 'queued' };
      return { message: 'Note de crédit mise en file d’envoi sur le réseau Peppol.' };
    }],
    ['POST', 'gestion', `/${path}/:id/payments`, (ctx) => {
      const { doc, missing } = found(ctx, path);
      if (missing) return missing;
      const amount = Math.round(Number(bodyObject(ctx).amount) * 100);
      if (!(amount > 0)) return [422, { message: 'Montant invalide.' }];
      doc.refunded_minor = (doc.refunded_minor ?? 0) + amount;
      (doc.refunds ??= []).push({ ...bodyObject(ctx) });
      return { message: 'Remboursement enregistré.' };
    }],
  ]),
  ['POST', 'gestion', '/orders/:id/status', (ctx) => {
    const { doc, missing } = found(ctx, 'orders');
    if (missing) return missing;
    const status = bodyObject(ctx).status;
    if (!(ORDER_TRANSITIONS[doc.status] ?? []).includes(status)) return [422, { message: 'Changement de statut impossible.' }];
    doc.status = status;
    return { data: doc };
  }],
  // One order, or one invoice, made of the selected orders.
  ...[['/orders/group', 'orders'], ['/orders/invoice-selection', 'invoices']].map(([route, into]) => ['POST', 'gestion', route, (ctx) => {
    const body = bodyObject(ctx);
    const ids = Array.isArray(body.orders) ? body.orders.map(String) : [];
    const chosen = ids.map((id) => documentOf(ctx, 'orders', id)).filter(Boolean);
    if (chosen.length < (into === 'orders' ? 2 : 1)) return [422, { message: 'Sélectionnez des commandes existantes.' }];
    if (new Set(chosen.map((doc) => doc.client_uuid)).size > 1) return [422, { message: 'Les commandes doivent être du même client.' }];
    const docs = documentsOf(ctx, into);
    const id = 1 + Math.max(0, ...docs.map((doc) => Number(doc.id) || 0));
    const first = chosen[0];
    const doc = withTotals(ctx, {
      id, document_type: DOCUMENT_TYPE[into], document_number: `${NUMBER_PREFIX[into]}-2026-${String(id).padStart(4, '0')}`,
      status: 'draft', current_version: 1, document_date: new Date().toISOString().slice(0, 10), currency: 'EUR',
      client_uuid: first.client_uuid, client_snapshot: first.client_snapshot, grouping_mode: body.mode ?? 'orders',
      ...(body.period_from ? { period_from: body.period_from, period_to: body.period_to } : {}),
      lines: chosen.flatMap((order) => order.lines ?? []).map((line, position) => ({ ...line, id: position + 1, position })),
    });
    docs.unshift(doc);
    return [201, { data: doc }];
  }]),
  ['POST', 'gestion', '/tickets/:id/invoice-customer', (ctx) => {
    const { doc, missing } = found(ctx, 'tickets');
    if (missing) return missing;
    const uuid = String(bodyObject(ctx).client_uuid ?? '');
    if (!uuid) return [422, { message: 'Choisissez un client.' }];
    doc.sale_invoice = { counter: false, client_uuid: uuid };
    return { message: 'Facture émise au nom du client.' };
  }],
  // The address alone: the backend proposes its options (duplex, colour); then it prices the choice.
  ['POST', 'gestion', '/postal/price', (ctx) => {
    const body = bodyObject(ctx);
    const first = !('delivery_product' in body);
    const options = first
      ? { delivery_product: 'cheap', print_mode: 'duplex', print_spectrum: 'color', address_position: 'left' }
      : { delivery_product: body.delivery_product, print_mode: body.print_mode, print_spectrum: body.print_spectrum,
        address_position: body.address_position };
    const base = { cheap: 145, fast: 195, bulk: 120, premium: 320, registered: 690 }[options.delivery_product] ?? 145;
    const cents = base + (options.print_spectrum === 'color' ? 40 : 0) + (options.print_mode === 'duplex' ? 0 : 10);
    const price = `${(cents / 100).toFixed(2).replace('.', ',')} €`;
    return { data: { price, price_minor: cents, pages: body.kind === 'reminder' ? 2 : 1, ...(first ? { options } : {}) } };
  }],
];

// The stores an order ticket can be printed at, and their till settings: the
// sandbox's loopback ticket printer (sandbox.mjs) when it runs.
export const documentStoreRoutes = [
  ['GET', 'gestion', '/caisse/stores/:uuid/settings', (ctx) => {
    const store = storesOf(ctx).find((item) => String(item.id) === ctx.params.uuid);
    if (!store) return [404, { message: 'Magasin introuvable.' }];
    const printer = ctx.data.ticketPrinter ? { enabled: true, host: ctx.data.ticketPrinter.host, port: ctx.data.ticketPrinter.port, paper_mm: 80 }
      : { enabled: false };
    return { data: { effective_settings: { printer: store.printer ?? printer, quick_order: { ticket_copies: 1, show_prices: true } } } };
  }],
];

// A loopback port that plays the stores' ticket printer: it logs each ticket
// it receives (Windows-1252 text) and the settings route points at it.
export function startTicketPrinter(log = (text) => process.stderr.write(text)) {
  const server = createNetServer((socket) => {
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => log(`Imprimante ticket (sandbox) :\n${new TextDecoder('windows-1252').decode(Buffer.concat(chunks))}\n`));
    socket.on('error', () => {});
  });
  server.unref();
  return new Promise((resolvePromise) => server.listen(0, '127.0.0.1', () => resolvePromise({
    server, host: '127.0.0.1', port: server.address().port,
  })));
}
