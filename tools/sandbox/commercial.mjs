// Quotes and invoices as their detail page sees them: the detail answer with
// capabilities, Peppol, settlement and postal blocks; issuing, payments,
// Peppol sending and credit notes of invoices; status, versions, work site
// and attachments (multipart) of quotes. Invoices start from the company's
// "invoices" (data/commercial.json) and its Peppol invoices (data/clients.json).
import { documentOf, documentsOf } from './documents.mjs';
import { openInvoices } from './payments_routes.mjs';
import { file, samplePdf } from './router.mjs';

const QUOTE_TRANSITIONS = {
  draft: ['to_validate', 'archived'], to_validate: ['draft', 'sent', 'archived'], sent: ['accepted', 'rejected', 'expired', 'archived'],
  accepted: ['archived'], rejected: ['archived'], expired: ['archived'],
};
const METHODS = [{ code: 'transfer', label: 'Virement' }, { code: 'card', label: 'Carte bancaire' }, { code: 'cash', label: 'Espèces' }];
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const includesText = (text, query) => String(text ?? '').toLowerCase().includes(query.toLowerCase());

// The run's invoices: the sample ones, then the Peppol invoices not already there.
export const invoicesOf = (ctx) => {
  const docs = documentsOf(ctx, 'invoices');
  if (!ctx.state.sampleInvoicesMerged) {
    ctx.state.sampleInvoicesMerged = true;
    const samples = [...(ctx.company.invoices ?? []),
      ...(ctx.company.peppolDocuments ?? []).filter((doc) => doc.document_type === 'invoice')];
    for (const doc of samples) {
      if (docs.some((known) => String(known.id) === String(doc.id))) continue;
      docs.push({ status: 'issued', document_date: doc.issued_at, currency: 'EUR', ...structuredClone(doc) });
    }
  }
  return docs;
};

const lookup = (ctx, path) => {
  const doc = path === 'invoices' ? invoicesOf(ctx).find((item) => String(item.id) === ctx.params.id) : documentOf(ctx, path, ctx.params.id);
  return doc ? { doc } : { missing: [404, { message: path === 'quotes' ? 'Devis introuvable.' : 'Facture introuvable.' }] };
};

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
    capabilities: path === 'quotes' ? { manage: true }
      : { manage: true, issue: true, pay: true, peppol: true, credit: true, credit_view: true },
    postal: { can_send: doc.status !== 'draft', addresses, sends: doc.postal_sends ?? [] },
  };
  if (path === 'invoices') {
    const status = doc.metadata?.peppol_status ?? null;
    answer.peppol = {
      status, can_send: doc.status === 'issued' && !['delivered', 'queued', 'sent'].includes(status),
      ...(status === 'failed' ? { error: doc.metadata?.peppol_error ?? 'Le destinataire n’est pas inscrit sur le réseau Peppol.' } : {}),
    };
    const paid = (doc.payments ?? []).reduce((sum, payment) => sum + Math.round(Number(payment.amount) * 100), 0);
    const credited = doc.credited_minor ?? 0;
    answer.settlement = {
      total_minor: doc.total_minor ?? 0, paid_minor: paid, credited_minor: credited,
      balance_minor: doc.status === 'issued' ? (doc.total_minor ?? 0) - paid - credited : 0, payments: doc.payments ?? [], methods: METHODS,
    };
  }
  return answer;
};

// A quote's versions: the stored history, else one row per version number.
const versionsOf = (doc) => {
  doc.versions ??= Array.from({ length: Number(doc.current_version) || 1 }, (_, i) => ({
    version: i + 1, created_at: `${String(doc.issued_at ?? '2026-12-01').slice(0, 10)}T09:${String(i * 5).padStart(2, '0')}:00+01:00`,
    reason: i === 0 ? 'Création' : 'Modification', total_minor: doc.total_minor ?? 0,
  }));
  return doc.versions.map((row) => ({ ...row, current: row.version === (Number(doc.current_version) || 1) }));
};

const attachmentsOf = (ctx) => (ctx.state.quoteAttachments ??= {});

export const commercialRoutes = [
  ['GET', 'gestion', '/invoices', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    const status = ctx.query.get('status') ?? '';
    const locked = ctx.query.get('locked') ?? '';
    const from = ctx.query.get('from') ?? '';
    const to = ctx.query.get('to') ?? '';
    const client = ctx.query.get('client_uuid') ?? '';
    const peppolOnly = ctx.query.get('peppol') === '1';
    const docs = invoicesOf(ctx).filter((doc) => (!q || [doc.document_number, doc.client_snapshot?.display_name].some((text) => includesText(text, q)))
      && (!status || doc.status === status) && (!locked || (doc.locked === true) === (locked === '1'))
      && (!from || String(doc.document_date ?? '') >= from) && (!to || String(doc.document_date ?? '').slice(0, 10) <= to)
      && (!client || String(doc.client_uuid) === client) && (!peppolOnly || doc.metadata));
    // The invoices a payment may settle (data/payments.json) are issued ones too.
    if (status === 'issued' && !client) {
      docs.push(...openInvoices(ctx).data.filter((open) => !docs.some((doc) => doc.document_number === open.document_number)));
    }
    const perPage = Number(ctx.query.get('per_page') ?? 30) || 30;
    const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
    return {
      data: docs.slice((current - 1) * perPage, current * perPage),
      meta: { current_page: current, last_page: Math.max(1, Math.ceil(docs.length / perPage)), total: docs.length },
    };
  }],
  ...['quotes', 'invoices'].flatMap((path) => [
    ['GET', 'gestion', `/${path}/:id`, (ctx) => {
      const { doc, missing } = lookup(ctx, path);
      return missing ?? detailOf(ctx, path, doc);
    }],
    ['GET', 'gestion', `/${path}/:id/pdf`, (ctx) => {
      const { doc, missing } = lookup(ctx, path);
      return missing ?? file(samplePdf(`${doc.document_number ?? 'Document'}`, doc.client_snapshot?.display_name ?? '',
        `Total : ${((doc.total_minor ?? 0) / 100).toFixed(2).replace('.', ',')} €`), 'application/pdf', `${doc.document_number ?? path}.pdf`);
    }],
    ['POST', 'gestion', `/${path}/:id/send`, (ctx) => {
      const { missing } = lookup(ctx, path);
      if (missing) return missing;
      const recipient = String(bodyObject(ctx).recipient ?? '').trim();
      if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(recipient)) return [422, { message: 'Adresse e-mail invalide.', errors: { recipient: ['Adresse e-mail invalide.'] } }];
      return { message: `Document envoyé à ${recipient}.` };
    }],
    ['POST', 'gestion', `/${path}/:id/postal`, (ctx) => {
      const { doc, missing } = lookup(ctx, path);
      if (missing) return missing;
      (doc.postal_sends ??= []).unshift({ status: 'queued', created_at: new Date().toISOString(), pages: 1, price_minor: 245 });
      return { message: 'Courrier mis en file d’envoi.' };
    }],
  ]),
  ['GET', 'gestion', '/invoices/:id/attachments/:attachment', (ctx) => {
    const { doc, missing } = lookup(ctx, 'invoices');
    if (missing) return missing;
    const attachment = (doc.attachments ?? []).find((item) => String(item.id) === ctx.params.attachment);
    return attachment ? file(samplePdf(attachment.name), 'application/pdf', attachment.name) : [404, { message: 'Pièce jointe introuvable.' }];
  }],
  // Files joined during the run; the sample ones are clients_workspace.mjs's.
  ['GET', 'gestion', '/quotes/:id/attachments/:attachment', (ctx) => {
    const stored = attachmentsOf(ctx)[ctx.params.attachment];
    if (stored && String(stored.quote_id) === ctx.params.id) return file(stored.data, stored.mime_type, stored.name);
    const sample = (ctx.company.workspaceAttachments ?? {})[ctx.params.attachment];
    if (!sample || String(sample.quote_id) !== ctx.params.id) return [404, { message: 'Pièce jointe introuvable.' }];
    const bytes = sample.mime_type === 'application/pdf' ? samplePdf(...sample.lines) : sample.lines.join('\n');
    return file(bytes, sample.mime_type, sample.name);
  }],
  ['POST', 'gestion', '/invoices/:id/issue', (ctx) => {
    const { doc, missing } = lookup(ctx, 'invoices');
    if (missing) return missing;
    if (doc.status !== 'draft') return [422, { message: 'Cette facture est déjà émise.' }];
    doc.status = 'issued';
    doc.locked = true;
    return { data: doc };
  }],
  ['POST', 'gestion', '/invoices/:id/payments', (ctx) => {
    const { doc, missing } = lookup(ctx, 'invoices');
    if (missing) return missing;
    const body = bodyObject(ctx);
    const amount = Math.round(Number(body.amount) * 100);
    const { balance_minor: balance } = detailOf(ctx, 'invoices', doc).settlement;
    if (!(amount > 0)) return [422, { message: 'Montant invalide.', errors: { amount: ['Le montant doit être positif.'] } }];
    if (amount > balance) return [422, { message: 'Le montant dépasse le reste à payer.' }];
    (doc.payments ??= []).push({ ...body });
    return { message: 'Paiement enregistré.' };
  }],
  ['POST', 'gestion', '/invoices/:id/peppol', (ctx) => {
    const { doc, missing } = lookup(ctx, 'invoices');
    if (missing) return missing;
    if (doc.status !== 'issued') return [422, { message: 'Seule une facture émise peut être transmise.' }];
    const client = (ctx.state.clients ?? []).find((c) => String(c.uuid ?? c.id) === String(doc.client_uuid));
    if (client && client.billing?.peppol_id === null) return [422, { message: 'Le client n’a pas d’identifiant Peppol.' }];
    const { peppol_error: _error, ...metadata } = doc.metadata ?? {};
    doc.metadata = { ...metadata, peppol_status: 'queued' };
    return { message: 'Facture mise en file d’envoi sur le réseau Peppol.' };
  }],
  ['POST', 'gestion', '/invoices/:id/credit-note', (ctx) => {
    const { doc, missing } = lookup(ctx, 'invoices');
    if (missing) return missing;
    const { balance_minor: balance } = detailOf(ctx, 'invoices', doc).settlement;
    if (!(balance > 0)) return [422, { message: 'Il ne reste rien à créditer sur cette facture.' }];
    const notes = documentsOf(ctx, 'credit-notes');
    const id = 1 + Math.max(0, ...notes.map((note) => Number(note.id) || 0));
    const note = {
      id, document_type: 'credit_note', document_number: `AV-2026-${String(id).padStart(4, '0')}`, status: 'issued', currency: doc.currency ?? 'EUR',
      document_date: new Date().toISOString().slice(0, 10), client_uuid: doc.client_uuid, client_snapshot: doc.client_snapshot,
      total_minor: balance, lines: [{ id: 1, description: `Avoir sur ${doc.document_number}`, quantity: 1, unit_price_minor: balance, total_minor: balance }],
      relations: { linked_documents: [{ id: doc.id, document_type: 'invoice', document_number: doc.document_number }] },
    };
    notes.unshift(note);
    doc.credited_minor = (doc.credited_minor ?? 0) + balance;
    return [201, { data: note }];
  }],
  ['POST', 'gestion', '/quotes/:id/status', (ctx) => {
    const { doc, missing } = lookup(ctx, 'quotes');
    if (missing) return missing;
    const status = bodyObject(ctx).status;
    if (!(QUOTE_TRANSITIONS[doc.status] ?? []).includes(status)) return [422, { message: 'Changement de statut impossible.' }];
    doc.status = status;
    return { data: doc };
  }],
  ['GET', 'gestion', '/quotes/:id/versions', (ctx) => {
    const { doc, missing } = lookup(ctx, 'quotes');
    return missing ?? { data: versionsOf(doc) };
  }],
  ['POST', 'gestion', '/quotes/:id/versions/:number/restore', (ctx) => {
    const { doc, missing } = lookup(ctx, 'quotes');
    if (missing) return missing;
    const number = Number(ctx.params.number);
    const rows = versionsOf(doc);
    if (!rows.some((row) => row.version === number && !row.current)) return [422, { message: 'Version introuvable.' }];
    doc.current_version = rows.length + 1;
    doc.versions.push({ version: doc.current_version, created_at: new Date().toISOString(), reason: `Retour à la version ${number}`,
      total_minor: doc.total_minor ?? 0 });
    return { data: doc };
  }],
  ['PUT', 'gestion', '/quotes/:id/chantier', (ctx) => {
    const { doc, missing } = lookup(ctx, 'quotes');
    if (missing) return missing;
    const id = bodyObject(ctx).chantier_id;
    doc.chantier_id = id ?? null;
    return { data: doc };
  }],
  ['POST', 'gestion', '/quotes/:id/attachments', (ctx) => {
    const { doc, missing } = lookup(ctx, 'quotes');
    if (missing) return missing;
    const upload = (ctx.files ?? []).find((entry) => entry.field === 'file');
    if (!upload) return [422, { message: 'Aucun fichier reçu.', errors: { file: ['Aucun fichier reçu.'] } }];
    // The name as announced, never a path.
    const name = String(upload.filename ?? '').split(/[\\/]/).pop() || 'document';
    const id = `u-${Object.keys(attachmentsOf(ctx)).length + 1}`;
    const mime = /\.pdf$/i.test(name) ? 'application/pdf' : upload.mimeType || 'application/octet-stream';
    attachmentsOf(ctx)[id] = { quote_id: doc.id, name, mime_type: mime, data: upload.data };
    (doc.attachments ??= []).push({ id, name, mime_type: mime, size: upload.data?.length ?? 0 });
    return [201, { data: { id, name } }];
  }],
];
