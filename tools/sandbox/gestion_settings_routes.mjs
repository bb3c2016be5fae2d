// The management backend's business settings of the sandbox: the general
// settings (PUT merges), journals, payment methods and reminder levels with
// their writes, the Peppol readiness and account, the document presentation
// with its PDF preview, changed per company for the run. Sample data:
// data/gestion_settings.json ("gestionSettings" of a company).
import { file, samplePdf } from './router.mjs';

const sampleOf = (ctx) => ctx.company.gestionSettings ?? {};

const settingsOf = (ctx) => {
  ctx.state.gestionSettings ??= structuredClone(sampleOf(ctx));
  const s = ctx.state.gestionSettings;
  s.general ??= {};
  for (const key of ['journals', 'paymentMethods', 'reminderLevels', 'quoteTypes']) s[key] ??= [];
  s.nextId ??= 1000;
  return s;
};

// The readiness answer: the stored account and checks, the address check
// following the general settings (a fill from the VAT number passes it).
const peppolReadiness = (s) => {
  s.peppol ??= { checks: [], account: {} };
  s.peppol.account ??= {};
  const g = s.general;
  const addressDone = ['address_line', 'postal_code', 'city'].every((key) => String(g[key] ?? '').trim() !== '');
  const checks = s.peppol.checks.map((check) => (check.key === 'address' ? { ...check, ok: addressDone } : check));
  return { ...s.peppol, checks, can_fill_from_vat: !addressDone && Boolean(g.document_vat_number) };
};

// The document presentation: templates and fonts in a fixed order, a saved
// profile per template, whether a logo is stored.
const documentsOf = (s) => {
  s.documents ??= { templates: {}, fonts: {}, profiles: {}, has_logo: false };
  return s.documents;
};
const fieldOf = (ctx, name) => (typeof ctx.fields?.[name] === 'string' ? ctx.fields[name] : '');

const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

const listRoutes = (path, key) => [
  ['GET', 'gestion', path, (ctx) => ({ data: settingsOf(ctx)[key] })],
  ['POST', 'gestion', path, (ctx) => {
    const s = settingsOf(ctx);
    const row = { ...bodyOf(ctx), id: s.nextId++ };
    s[key].push(row);
    return [201, { data: row }];
  }],
  ['PUT', 'gestion', `${path}/:id`, (ctx) => {
    const list = settingsOf(ctx)[key];
    const index = list.findIndex((row) => String(row.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Élément introuvable.' }];
    list[index] = { ...list[index], ...bodyOf(ctx), id: list[index].id };
    return { data: list[index] };
  }],
  ['DELETE', 'gestion', `${path}/:id`, (ctx) => {
    const list = settingsOf(ctx)[key];
    const index = list.findIndex((row) => String(row.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Élément introuvable.' }];
    list.splice(index, 1);
    return { data: {} };
  }],
];

export const gestionSettingsRoutes = [
  ['GET', 'gestion', '/settings/general', (ctx) => {
    const s = settingsOf(ctx);
    return { data: s.general, payment_terms_options: s.paymentTermsOptions ?? {}, email_methods: s.emailMethods ?? [] };
  }],
  ['PUT', 'gestion', '/settings/general', (ctx) => {
    const s = settingsOf(ctx);
    Object.assign(s.general, bodyOf(ctx));
    return { data: s.general };
  }],
  ['GET', 'gestion', '/settings/reminder-levels', (ctx) => {
    const s = settingsOf(ctx);
    const g = s.general;
    const fees = {};
    if ('late_fees_enabled' in g) fees.enabled = g.late_fees_enabled === true;
    if ('late_interest_rate' in g) fees.interest_rate = g.late_interest_rate;
    if ('b2b_flat_fee_minor' in g) fees.b2b_flat_fee_minor = g.b2b_flat_fee_minor;
    return { data: s.reminderLevels, late_fees: fees };
  }],
  ...listRoutes('/settings/journals', 'journals'),
  ...listRoutes('/settings/payment-methods', 'paymentMethods'),
  ...listRoutes('/settings/reminder-levels', 'reminderLevels').filter(([method]) => method !== 'GET'),
  ...listRoutes('/quote-types', 'quoteTypes'),
  // The rules themselves come from the company's "taxRules" (GET /tax-rules).
  ['PUT', 'gestion', '/settings/tax-rules/:id', (ctx) => {
    const rule = (ctx.company.taxRules ?? []).find((row) => String(row.id) === ctx.params.id);
    if (!rule) return [404, { message: 'Taux introuvable.' }];
    rule.legal_mention = bodyOf(ctx).legal_mention ?? '';
    return { data: rule };
  }],
  ['GET', 'gestion', '/settings/peppol', (ctx) => ({ data: peppolReadiness(settingsOf(ctx)) })],
  ['PUT', 'gestion', '/settings/peppol/account', (ctx) => {
    const s = settingsOf(ctx);
    const body = bodyOf(ctx);
    const account = s.peppol.account;
    if (body.environment === 'test' || body.environment === 'production') account.environment = body.environment;
    if (typeof body.active === 'boolean') account.active = body.active;
    // The key is only remembered as set, never answered back.
    if (typeof body.api_key === 'string' && body.api_key.trim()) account.api_key_set = true;
    if (!account.api_key_set) return [422, { message: 'Clé API Peppyrus manquante.' }];
    account.configured = true;
    return { data: peppolReadiness(s) };
  }],
  ['GET', 'gestion', '/settings/documents', (ctx) => ({ data: documentsOf(settingsOf(ctx)) })],
  ['POST', 'gestion', '/settings/documents', (ctx) => {
    const d = documentsOf(settingsOf(ctx));
    const template = fieldOf(ctx, 'template');
    if (!(template in d.templates)) return [422, { message: 'Modèle inconnu.' }];
    d.template = template;
    d.profiles[template] = { primary: fieldOf(ctx, 'primary'), secondary: fieldOf(ctx, 'secondary'), font: fieldOf(ctx, 'font') };
    if (ctx.files.some((f) => f.field === 'logo')) d.has_logo = true;
    else if (fieldOf(ctx, 'remove_logo') === '1') d.has_logo = false;
    return { data: d };
  }],
  // A one-page PDF telling the choices it was made from.
  ['POST', 'gestion', '/settings/documents/preview', (ctx) => {
    const d = documentsOf(settingsOf(ctx));
    const kinds = { invoice: 'Facture', quote: 'Devis', delivery_note: 'Bon de livraison' };
    const template = d.templates[fieldOf(ctx, 'template')]?.name ?? 'Modèle inconnu';
    const font = d.fonts[fieldOf(ctx, 'font')]?.name ?? '—';
    const logo = ctx.files.some((f) => f.field === 'logo') ? 'nouveau logo'
      : (fieldOf(ctx, 'remove_logo') === '1' || !d.has_logo ? 'sans logo' : 'logo enregistré');
    return file(samplePdf(`${kinds[fieldOf(ctx, 'document_type')] ?? 'Document'} n° 2026-0042 – aperçu`,
      `Modèle : ${template} · police : ${font}`,
      `Couleurs : ${fieldOf(ctx, 'primary')} et ${fieldOf(ctx, 'secondary')} · ${logo}`), 'application/pdf');
  }],
  ['POST', 'gestion', '/settings/address-from-vat', (ctx) => {
    const s = settingsOf(ctx);
    Object.assign(s.general, s.addressFromVat ?? {});
    return { data: { message: 'Adresse reprise du registre.' } };
  }],
];
