// A client's file on the management backend (data/clients-workspace.json):
// its sections, key figures and rights, the history of each section page by
// page, the attachments of its documents, and the client actions (VIES,
// supplier, merge, portal invitation, promo code, gift card).
import { randomUUID } from 'node:crypto';

import { file, samplePdf } from './router.mjs';
import { recordVoucher, validUntil } from './vouchers.mjs';

const HISTORY_PER_PAGE = 3;

// By its id or, as the voucher dialog names it, its uuid.
const storedClient = (ctx, id = ctx.params.id) => ctx.state.clients.find((client) => String(client.id) === String(id) || (client.uuid && client.uuid === String(id)));
const workspaceOf = (ctx) => {
  const all = ctx.company.clientWorkspaces ?? {};
  return all[ctx.params.id] ?? all.default ?? { sections: [] };
};
const plainBody = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const missing = [404, { message: 'Client introuvable.' }];
const code = (prefix) => `${prefix}-${randomUUID().slice(0, 8).toUpperCase()}`;

// The source a voucher is issued from: its "value" ("source") or, from the
// client's file, its shop's uuid ("integration_uuid").
const sourceOf = (body, sources) => sources.find((source) => (body.source != null && source.value === body.source)
  || (body.integration_uuid != null && source.uuid === body.integration_uuid));

// Promo codes and gift cards: a source, an amount above zero, a validity of 1 to 60 months.
function voucherErrors(body, sources) {
  const errors = {};
  if (!sourceOf(body, sources)) errors.source = ['Source inconnue.'];
  if (!(Number(body.amount) > 0)) errors.amount = ['Le montant doit être supérieur à zéro.'];
  if (body.valid_months != null && !(Number(body.valid_months) >= 1 && Number(body.valid_months) <= 60)) {
    errors.valid_months = ['Entre 1 et 60 mois.'];
  }
  return Object.keys(errors).length ? [422, { message: 'Données invalides.', errors }] : null;
}

// The register's row of a voucher just issued.
const voucherRow = (ctx, body, source, made) => ({
  code: made.code,
  customer_name: storedClient(ctx)?.display_name ?? '',
  provider: source.provider,
  provider_label: source.provider === 'tiskrel' ? 'Tiskrel' : 'PrestaShop',
  shop_name: source.name,
  valid_until: validUntil(body.valid_months),
  description: String(body.description ?? ''),
  amount: Number(body.amount),
});

export const clientWorkspaceRoutes = [
  ['GET', 'gestion', '/clients/:id/workspace', (ctx) => {
    const client = storedClient(ctx);
    if (!client) return missing;
    const { history, ...workspace } = workspaceOf(ctx);
    return { data: { ...workspace, client } };
  }],
  ['GET', 'gestion', '/clients/:id/history', (ctx) => {
    if (!storedClient(ctx)) return missing;
    const section = ctx.query.get('section') ?? '';
    const rows = workspaceOf(ctx).history?.[section] ?? [];
    const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
    const last = Math.max(1, Math.ceil(rows.length / HISTORY_PER_PAGE));
    const data = rows.slice((current - 1) * HISTORY_PER_PAGE, current * HISTORY_PER_PAGE);
    return { data, meta: { current_page: current, last_page: last, total: rows.length } };
  }],
  ['POST', 'gestion', '/clients/:id/vies', (ctx) => {
    const client = storedClient(ctx);
    if (!client) return missing;
    const vat = String(client.billing?.vat_number || client.vat_number || '').trim();
    if (!vat) return [422, { message: 'Ce client n’a pas de numéro de TVA.' }];
    return { data: { status: /^BE0\d{9}$/.test(vat.replace(/[^0-9A-Z]/gi, '').toUpperCase()) ? 'valid' : 'invalid', vat_number: vat } };
  }],
  ['POST', 'gestion', '/clients/:id/supplier', (ctx) => {
    const client = storedClient(ctx);
    if (!client) return missing;
    return { message: `Fournisseur « ${client.display_name} » créé dans Produits.`, data: { name: client.display_name } };
  }],
  ['POST', 'gestion', '/clients/:id/merge', (ctx) => {
    const client = storedClient(ctx);
    if (!client) return missing;
    const targetId = plainBody(ctx).target_client_id;
    const target = storedClient(ctx, targetId);
    if (!target || String(targetId) === ctx.params.id) return [422, { message: 'Client cible invalide.' }];
    target.contacts = [...(target.contacts ?? []), ...(client.contacts ?? [])];
    target.addresses = [...(target.addresses ?? []), ...(client.addresses ?? [])];
    client.status = 'archived';
    client.merged_into = target.id;
    return { data: { target_client_id: target.id } };
  }],
  ['POST', 'gestion', '/clients/:id/contacts/:contact/portal-invitation', (ctx) => {
    const client = storedClient(ctx);
    if (!client) return missing;
    if (!(client.contacts ?? []).some((contact) => String(contact.id) === ctx.params.contact)) return [404, { message: 'Contact introuvable.' }];
    const email = String(plainBody(ctx).email ?? '').trim();
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email)) return [422, { errors: { email: ['Adresse e-mail invalide.'] } }];
    return { data: { email, sent: true } };
  }],
  ...['shops', 'gift-card-shops'].map((kind) => ['GET', 'gestion', `/clients/:id/${kind}`, (ctx) => {
    if (!storedClient(ctx)) return missing;
    return { data: kind === 'shops' ? (ctx.company.workspaceShops ?? []) : (ctx.company.giftCardShops ?? []) };
  }]),
  ['POST', 'gestion', '/clients/:id/voucher', (ctx) => {
    if (!storedClient(ctx)) return missing;
    const body = plainBody(ctx);
    const sources = ctx.company.workspaceShops ?? [];
    const refused = voucherErrors(body, sources);
    if (refused) return refused;
    const source = sourceOf(body, sources);
    const made = { code: code('PROMO'), provider: source.provider };
    recordVoucher(ctx, 'promo_code', { ...voucherRow(ctx, body, source, made), reduction_percent: null });
    return { data: made };
  }],
  // A repeated reference gives the card made the first time.
  ['POST', 'gestion', '/clients/:id/gift-cards', (ctx) => {
    if (!storedClient(ctx)) return missing;
    const body = plainBody(ctx);
    const reference = String(body.reference ?? '');
    if (!reference) return [422, { errors: { reference: ['La référence est obligatoire.'] } }];
    ctx.state.giftCards ??= {};
    if (ctx.state.giftCards[reference]) return { data: ctx.state.giftCards[reference] };
    const sources = ctx.company.giftCardShops ?? [];
    const refused = voucherErrors(body, sources);
    if (refused) return refused;
    const source = sourceOf(body, sources);
    const number = Object.keys(ctx.state.giftCards).length + 1;
    const made = { code: code('CARTE'), amount: Number(body.amount), invoice_id: null,
      invoice_number: `FB-2026-${String(number).padStart(4, '0')}`, provider: source.provider };
    ctx.state.giftCards[reference] = made;
    recordVoucher(ctx, 'gift_card', { ...voucherRow(ctx, body, source, made), balance: Number(body.amount), integration_uuid: source.uuid });
    return { data: made };
  }],
  ['GET', 'gestion', '/quotes/:id/attachments/:attachment', (ctx) => {
    const attachment = (ctx.company.workspaceAttachments ?? {})[ctx.params.attachment];
    if (!attachment || String(attachment.quote_id) !== ctx.params.id) return [404, { message: 'Pièce jointe introuvable.' }];
    const bytes = attachment.mime_type === 'application/pdf' ? samplePdf(...attachment.lines) : attachment.lines.join('\n');
    return file(bytes, attachment.mime_type, attachment.name);
  }],
];
