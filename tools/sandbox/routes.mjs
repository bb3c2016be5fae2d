// The fake backends of the sandbox: one HTTPS server, one path prefix per
// backend (each key of `backends` is the ".env" key that points at it).
//
// Adding a module: its routes go in `routes`, its sample data in
// data/<area>.json, shaped like the whole set ({"byCompany": {slug: {...}}});
// the files are merged at start and no value may come from two files.
// A route is [method, backend, path, handler, {public: true}?]: ":name"
// captures a segment; only public routes (pictures) go without a bearer
// token; backend null roots the path at the server. The handler gets ctx
// {params, query, body (JSON), fields, files ([{field, filename, mimeType,
// data}]), origin, data, company, state (the company's changes for the run:
// ctx.state.x ??= structuredClone(ctx.company.x))} and returns a body or
// [status, body]; file(bytes, type, name) of router.mjs answers raw bytes,
// samplePdf(...lines) makes a PDF.
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';

import { agendaRoutes } from './agenda_routes.mjs';
import { agendaSettingsRoutes } from './agenda_settings_routes.mjs';
import { caisseAdminRoutes } from './caisse_admin_routes.mjs';
import { caisseRoutes, terminalCompany } from './caisse_routes.mjs';
import { rememberQuote } from './caisse_payment_routes.mjs';
import { quickOrderRoutes } from './quick_order_routes.mjs';
import { catalogRoutes } from './catalog.mjs';
import { chantierRoutes } from './chantiers.mjs';
import { dailyServiceRoutes } from './daily_services.mjs';
import { interventionsHistoryRoutes } from './interventions_history_routes.mjs';
import { devisRoutes } from './devis_routes.mjs';
import { discussionsRoutes } from './discussions_routes.mjs';
import { surveySettingsRoutes } from './survey_settings_routes.mjs';
import { surveyOfficeRoutes } from './survey_office_routes.mjs';
import { pvDesignRoutes } from './pv_design_routes.mjs';
import { preventionRoutes } from './prevention_routes.mjs';
import { preventionFlowsRoutes } from './prevention_flows_routes.mjs';
import { preventionSettingsRoutes } from './prevention_settings_routes.mjs';
import { preventionDetailsRoutes } from './prevention_details_routes.mjs';
import { preventionResourcesRoutes } from './prevention_resources_routes.mjs';
import { clientsListRoutes } from './clients_list_routes.mjs';
import { clientWorkspaceRoutes } from './clients_workspace.mjs';
import { voucherRoutes } from './vouchers.mjs';
import { storeRoutes } from './stores.mjs';
import { commercialRoutes } from './commercial.mjs';
import { communicationRoutes, composerRoutes } from './communication_routes.mjs';
import { communicationSettingsRoutes } from './communication_settings_routes.mjs';
import { communicationTemplatesRoutes } from './communication_templates_routes.mjs';
import { invoiceReminderRoutes } from './invoice_reminders.mjs';
import { mailRoutes } from './mail_routes.mjs';
import { mailLinksRoutes } from './mail_links_routes.mjs';
import { productionRoutes, productionSheetRoutes } from './production.mjs';
import { documentEditorRoutes, documentListRoutes, documentStoreRoutes, taxRulesOf } from './documents.mjs';
import { samplePng } from './images.mjs';
import { rhRoutes } from './rh_routes.mjs';
import { rhSelfRoutes } from './rh_self_routes.mjs';
import { rightsRoutes } from './rights_routes.mjs';
import { productDetailRoutes } from './product_detail.mjs';
import { productFormRoutes } from './product_form.mjs';
import { purchaseRoutes } from './purchases.mjs';
import { openInvoices, paymentRoutes } from './payments_routes.mjs';
import { recurringOrderRoutes, recurringRoutes } from './recurring_routes.mjs';
import { statsRoutes } from './stats_routes.mjs';
import { statsReportRoutes } from './stats_report_routes.mjs';
import { stockRoutes } from './stock_routes.mjs';
import { webshopRoutes } from './webshop_routes.mjs';
import { webshopOrderRoutes } from './webshop_order_routes.mjs';
import { webshopSavRoutes } from './webshop_sav_routes.mjs';
import { webshopAdminRoutes } from './webshop_admin_routes.mjs';
import { supplierRoutes } from './suppliers.mjs';
import { technicianRoutes } from './technicians_routes.mjs';
import { locationRoutes } from './locations_routes.mjs';
import { encodageRoutes } from './encodage_routes.mjs';
import { file, makeRouter } from './router.mjs';
import { fieldServiceSettingsRoutes } from './settings_routes.mjs';
import { moduleSettingsRoutes } from './module_settings_routes.mjs';
import { reminderPreferenceRoutes, reminderRuleRoutes } from './reminders_routes.mjs';
import { gestionSettingsRoutes } from './gestion_settings_routes.mjs';

export const backends = {
  TISKREL_SERVER_API_URL: { name: 'main', prefix: '/main/api/v1' },
  VORTAN_API_BASE_URL: { name: 'comptes', prefix: '/comptes/api/v1' },
  DEVIS_API_BASE_URL: { name: 'gestion', prefix: '/gestion/api/v1' },
  CLIENTS_API_BASE_URL: { name: 'clients', prefix: '/clients/api/v1' },
  PRODUCTS_API_BASE_URL: { name: 'produits', prefix: '/produits/api/v1/produits' },
  RH_API_BASE_URL: { name: 'rh', prefix: '/rh/api/v1' },
  INTERVENTIONS_API_BASE_URL: { name: 'interventions', prefix: '/interventions/api/v1' },
  WEBSHOP_API_BASE_URL: { name: 'webshop', prefix: '/webshop/api/v1/webshop' },
  CAISSE_API_URL: { name: 'caisse', prefix: '/main/api' },
};

// The stored picture paths ("produits/x.png") as addresses the program can fetch.
const withPictureUrls = (product, ctx) => ({
  ...product,
  images: (product.images ?? []).map((image) => ({
    ...image,
    url: image.url ?? `${ctx.origin}${backends.PRODUCTS_API_BASE_URL.prefix}/images/${image.path.split('/').pop()}`,
  })),
});

const findClient = (ctx) => ctx.state.clients.find((client) => String(client.id) === ctx.params.id);
// The client holding an address ("addresses") or a contact ("contacts") of that id.
const ownerOf = (ctx, list) => ctx.state.clients.find((client) => (client[list] ?? []).some((item) => String(item.id) === ctx.params.id));
const nextId = (ctx, list) => 1 + Math.max(0, ...ctx.state.clients.flatMap((client) => (client[list] ?? []).map((item) => Number(item.id) || 0)));
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
// One main address and one primary contact a client: the one just saved wins.
const keepOneFlagged = (items, saved) => {
  for (const flag of ['is_default', 'is_primary']) {
    if (saved[flag] === true) for (const item of items) if (item !== saved && item[flag] === true) item[flag] = false;
  }
};
// One address or contact of a stored client: added, changed or archived (gone from the record).
const clientItemRoutes = (list, single, missing) => [
  ['POST', 'clients', `/clients/:id/${list}`, (ctx) => {
    const client = findClient(ctx);
    if (!client) return [404, { message: 'Client introuvable.' }];
    const item = { ...bodyObject(ctx), id: nextId(ctx, list) };
    client[list] = [...(client[list] ?? []), item];
    keepOneFlagged(client[list], item);
    return [201, { data: item }];
  }],
  ['PUT', 'clients', `/${single}/:id`, (ctx) => {
    const client = ownerOf(ctx, list);
    if (!client) return [404, { message: missing }];
    const index = client[list].findIndex((item) => String(item.id) === ctx.params.id);
    client[list][index] = { ...client[list][index], ...bodyObject(ctx), id: client[list][index].id };
    keepOneFlagged(client[list], client[list][index]);
    return { data: client[list][index] };
  }],
  ['POST', 'clients', `/${single}/:id/archive`, (ctx) => {
    const client = ownerOf(ctx, list);
    if (!client) return [404, { message: missing }];
    client[list] = client[list].filter((item) => String(item.id) !== ctx.params.id);
    return { data: null };
  }],
];
const matches = (text, query) => !query || text.toLowerCase().includes(query.toLowerCase());
const page = (items, ctx) => {
  const perPage = Number(ctx.query.get('per_page') ?? 30);
  const current = Number(ctx.query.get('page') ?? 1);
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), current, last, total: items.length };
};

// The company settings: the profile with its logo, and the company's users,
// who are the sample users of users.json.
const sampleUsers = JSON.parse(readFileSync(new URL('./users.json', import.meta.url), 'utf8'));
const PROFILE_KEYS = ['nom', 'numero_tva', 'email', 'telephone', 'adresse', 'code_postal', 'ville', 'pays'];
const MAX_LOGO_BYTES = 2 * 1024 * 1024;
const logoTypes = [
  { type: 'image/png', ext: 'png', test: (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) },
  { type: 'image/jpeg', ext: 'jpg', test: (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  { type: 'image/webp', ext: 'webp', test: (b) => b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP' },
];
// Logos are fetched without the company header, like any picture: kept per
// data set (one per sandbox run) and company.
const logoStores = new WeakMap();
const logosOf = (data) => {
  if (!logoStores.has(data)) {
    const logos = new Map();
    for (const [slug, company] of Object.entries(data.byCompany ?? {})) {
      if (company.companyLogoColour) logos.set(slug, { bytes: samplePng(company.companyLogoColour, 240, 160), ...logoTypes[0], version: 1 });
    }
    logoStores.set(data, logos);
  }
  return logoStores.get(data);
};
const profileOf = (ctx) => {
  ctx.state.profile ??= structuredClone(ctx.company.companyProfile ?? {});
  const logo = logosOf(ctx.data).get(ctx.state.profile.slug);
  const logoUrl = logo ? `${ctx.origin}${backends.TISKREL_SERVER_API_URL.prefix}/company-logos/${ctx.state.profile.slug}/${logo.version}.${logo.ext}` : null;
  return { ...ctx.state.profile, logo_url: logoUrl };
};
const companyUser = (entry, active = true) => {
  const user = sampleUsers.find((u) => u.username === entry.username) ?? {};
  return {
    id: user.app_user_id ?? null, keycloak_id: user.id, prenom: user.given_name ?? '', nom: user.family_name ?? '',
    email: user.email ?? '', telephone: entry.telephone ?? '', couleur: entry.couleur ?? '', principal: Boolean(entry.principal),
    actif: active, applications: entry.applications ?? {},
  };
};
const profileAnswer = (ctx) => ({
  data: profileOf(ctx),
  // The tokens say nobody's name: the company's first user stands for the one signed in.
  meta: { user: ctx.company.companyUsers?.[0] ? companyUser(ctx.company.companyUsers[0]) : null, can_manage_company: true },
});

// The company's products as this run changed them.
const productsOf = (ctx) => (ctx.state.products ??= structuredClone(ctx.company.products ?? []));

// The display order: the categories holding active products, each with its
// products; by name until an order is saved, then in the saved order.
const catalogOrder = (ctx) => {
  const saved = ctx.state.productOrder ?? { categories: {}, products: {} };
  const byName = (a, b) => a.name.localeCompare(b.name, 'fr');
  const rank = (table, id) => table[id] ?? Number.MAX_SAFE_INTEGER;
  const categories = new Map();
  for (const product of productsOf(ctx).filter((p) => p.active && !p.archived && p.category)) {
    if (!categories.has(product.category.id)) categories.set(product.category.id, { id: product.category.id, name: product.category.name, products: [] });
    categories.get(product.category.id).products.push({ id: product.id, name: product.name });
  }
  const ordered = [...categories.values()].sort((a, b) => rank(saved.categories, a.id) - rank(saved.categories, b.id) || byName(a, b));
  for (const category of ordered) category.products.sort((a, b) => rank(saved.products, a.id) - rank(saved.products, b.id) || byName(a, b));
  return ordered;
};

// Exact cents: a decimal number read from its text as a whole count of
// 10^-places (1.5 at 3 places is 1500n), and a quotient rounded half away
// from zero; no amount goes through a binary fraction.
const roundedQuotient = (numerator, denominator) => {
  const magnitude = (2n * (numerator < 0n ? -numerator : numerator) + denominator) / (2n * denominator);
  return numerator < 0n ? -magnitude : magnitude;
};
const decimalUnits = (value, places) => {
  let text = String(value).trim();
  if (/e/i.test(text)) text = Number(value).toFixed(20);
  const parts = /^(-?)(\d*)(?:\.(\d*))?$/.exec(text);
  if (!parts) return null;
  const [, sign, whole, fraction = ''] = parts;
  const units = roundedQuotient(BigInt((whole || '0') + fraction) * 10n ** BigInt(places), 10n ** BigInt(fraction.length));
  return sign ? -units : units;
};

// The terminal API's pricing of a cart's lines against the company's till
// catalog (data/caisse.json). The sandbox knows no promotion and no tax
// rule: a line costs its catalog price times its quantity, less its
// discount, rounded to the cent. The totals are those the till reads:
// "subtotal_minor" and "discount_minor" without VAT, so that the subtotal
// less the discount plus the VAT is the total to pay.
const quoteOf = (ctx) => {
  const company = terminalCompany(ctx);
  const catalog = company.caisse?.catalog ?? [];
  if (!Array.isArray(ctx.body?.lines)) {
    return [422, { message: 'Le panier est illisible.', errors: { lines: ['Les lignes du panier sont requises.'] } }];
  }
  // The checkout step's VAT regime applies its rate to every line; a client
  // enrolled in the loyalty programme gets the member discount.
  const ruleUuid = ctx.body.tax_rule_uuid;
  const taxRule = ruleUuid == null ? null : (company.caisse?.taxRules ?? []).find((r) => r.uuid === ruleUuid);
  if (ruleUuid != null && !taxRule) return [422, { message: 'Régime de TVA inconnu.', errors: { tax_rule_uuid: ['Régime inconnu.'] } }];
  const loyalty = ctx.body.customer_id == null ? null : company.caisse?.loyalty?.[String(ctx.body.customer_id)];
  // Percentages in basis points, quantities in thousandths.
  const memberKept = 10000n - (loyalty?.enrolled ? decimalUnits(loyalty.member_discount_percent ?? 0, 2) : 0n);
  const priced = [];
  const refused = [];
  ctx.body.lines.forEach((line, i) => {
    const product = catalog.find((p) => p.uuid === line?.product_uuid);
    const quantity = Number(line?.quantity);
    const rate = Number(line?.discount_rate ?? 0);
    if (!product || !(quantity > 0) || !(rate >= 0 && rate <= 100)) {
      refused.push(`Ligne ${i + 1} : produit inconnu, quantité ou remise invalide.`);
      return;
    }
    const thousandths = decimalUnits(line.quantity, 3);
    const kept = (10000n - decimalUnits(line?.discount_rate ?? 0, 2)) * memberKept;
    const vatRate = taxRule ? Number(taxRule.rate) : (product.vat_rate ?? 0);
    const unitTtc = BigInt(product.unit_ttc_minor);
    const unitHt = taxRule ? roundedQuotient(unitTtc * 10000n, 10000n + decimalUnits(vatRate, 2)) : BigInt(product.unit_ht_minor);
    const fullHt = roundedQuotient(unitHt * thousandths, 1000n);
    const ttc = roundedQuotient(unitTtc * thousandths * kept, 1000n * 10n ** 8n);
    const ht = roundedQuotient(unitHt * thousandths * kept, 1000n * 10n ** 8n);
    priced.push({
      fullHt: Number(fullHt),
      line: {
        product_uuid: product.uuid, reference: product.reference ?? '', description: product.name, quantity,
        unit_ht_minor: Number(unitHt), line_ht_minor: Number(ht), line_ttc_minor: Number(ttc), tax_minor: Number(ttc - ht),
        vat_rate: vatRate, promo_minor: 0, free_qty: 0,
      },
    });
  });
  if (refused.length) return [422, { message: 'Certaines lignes ne peuvent pas être chiffrées.', errors: { lines: refused } }];
  const sum = (values) => values.reduce((a, b) => a + b, 0);
  const rates = [...new Set(priced.map((p) => p.line.vat_rate))].sort((a, b) => a - b);
  const subtotal = sum(priced.map((p) => p.fullHt));
  return {
    data: {
      quote_uuid: randomUUID(),
      version: '1',
      currency: 'EUR',
      totals: {
        subtotal_minor: subtotal,
        discount_minor: subtotal - sum(priced.map((p) => p.line.line_ht_minor)),
        tax_minor: sum(priced.map((p) => p.line.tax_minor)),
        total_minor: sum(priced.map((p) => p.line.line_ttc_minor)),
        promo_minor: 0,
        tax_breakdown: rates.map((rate) => ({
          vat_rate: rate, tax_minor: sum(priced.filter((p) => p.line.vat_rate === rate).map((p) => p.line.tax_minor)),
        })),
      },
      lines: priced.map((p) => p.line),
      promotions: [],
    },
  };
};

// Every route answers for the company named in the request's company header
// (the till's seller calls name none: the first company of the set).
// A client's billing: the company's VAT rules and the clients' reference
// lists, the Peppol directory (by VAT number or by name; one entry has no
// participant id), the check of a client against it, and the documents
// already sent over Peppol (data/clients.json).
const peppolLettersAndDigits = (text) => String(text ?? '').replace(/[^0-9A-Za-z]/g, '').toUpperCase();
const clientBillingRoutes = [
  ['GET', 'gestion', '/tax-rules', (ctx) => ({ data: taxRulesOf(ctx) })],
  ['GET', 'clients', '/client-references', (ctx) => ({ data: ctx.company.clientReferences ?? {} })],
  ['POST', 'gestion', '/clients/peppol/search', (ctx) => {
    const body = bodyObject(ctx);
    const country = String(body.country ?? '').toUpperCase();
    const entries = (ctx.company.peppolDirectory ?? []).filter((entry) => !country || entry.country === country);
    const found = body.mode === 'vat'
      ? entries.filter((entry) => peppolLettersAndDigits(entry.vat_number) === peppolLettersAndDigits(body.vat_number))
      : entries.filter((entry) => matches(entry.name, String(body.name ?? '')));
    return { data: found.map((entry) => ({ participant_id: entry.participant_id, name: entry.name, country: entry.country, location: entry.location })) };
  }],
  ['POST', 'clients', '/clients/:id/peppol/verify', (ctx) => {
    const client = findClient(ctx);
    if (!client) return [404, { message: 'Client introuvable.' }];
    const billing = { ...(client.billing ?? {}) };
    const vat = peppolLettersAndDigits(billing.vat_number || client.vat_number);
    const entry = (ctx.company.peppolDirectory ?? []).find((candidate) => candidate.participant_id && peppolLettersAndDigits(candidate.vat_number) === vat);
    if (!entry) {
      billing.peppol_status = 'not_registered';
    } else {
      billing.peppol_directory = { name: entry.name, country: entry.country, registered_on: entry.registered_on, invoice: true, credit_note: true };
      if (!billing.peppol_participant_id || billing.peppol_participant_id === entry.participant_id) {
        if (!billing.peppol_participant_id) billing.peppol_directory.filled_automatically_at = new Date().toISOString();
        billing.peppol_participant_id = entry.participant_id;
        billing.peppol_status = 'registered';
        billing.peppol_suggested_id = null;
      } else {
        billing.peppol_status = 'mismatch';
        billing.peppol_suggested_id = entry.participant_id;
      }
    }
    billing.peppol_checked_at = new Date().toISOString();
    client.billing = billing;
    return { data: client };
  }],
  ...['invoices', 'credit-notes'].map((kind) => ['GET', 'gestion', `/${kind}`, (ctx) => {
    if (kind === 'invoices' && ctx.query.get('status') === 'issued') return openInvoices(ctx);
    const clientUuid = ctx.query.get('client_uuid');
    const peppolOnly = ctx.query.get('peppol') === '1';
    const found = (ctx.company.peppolDocuments ?? []).filter((document) => (document.document_type === 'credit_note') === (kind === 'credit-notes')
      && (!clientUuid || String(document.client_uuid) === clientUuid) && (!peppolOnly || document.metadata));
    const { data, current, last, total } = page(found, ctx);
    return { data, meta: { current_page: current, last_page: last, total } };
  }]),
];

const routes = [
  ['GET', 'comptes', '/me/companies', (ctx) => ({ data: ctx.data.companies })],

  ['GET', 'main', '/access', (ctx) => ({ data: ctx.company.access })],
  ['GET', 'main', '/dock-preferences', (ctx) => ({ data: ctx.state.dock ?? null })],
  ['PUT', 'main', '/dock-preferences', (ctx) => { ctx.state.dock = ctx.body; return { data: ctx.body }; }],
  ['DELETE', 'main', '/dock-preferences', (ctx) => { ctx.state.dock = null; return { data: null }; }],
  ['GET', 'main', '/me/pin', (ctx) => ({ data: { pin_enabled: Boolean(ctx.state.pin) } })],
  ['PUT', 'main', '/me/pin', (ctx) => {
    const pin = String(ctx.body?.pin ?? '');
    if (!/^\d{4,8}$/.test(pin) || pin !== String(ctx.body?.pin_confirmation ?? '')) {
      return [422, { message: 'Le code PIN est invalide.', errors: { pin: ['Le code PIN est invalide.'] } }];
    }
    ctx.state.pin = pin;
    return { data: { pin_enabled: true } };
  }],
  ['DELETE', 'main', '/me/pin', (ctx) => { ctx.state.pin = null; return { data: { pin_enabled: false } }; }],
  ['GET', 'main', '/reminders', (ctx) => ({ data: ctx.state.reminders.filter((r) => !r.done) })],
  ['POST', 'main', '/reminders/:id/:action', (ctx) => {
    const reminder = ctx.state.reminders.find((r) => String(r.id) === ctx.params.id);
    if (!reminder) return [404, { message: 'Ce rappel est introuvable ou appartient à une autre société.' }];
    if (ctx.params.action === 'complete') reminder.done = true;
    else if (ctx.params.action === 'seen') reminder.unread = false;
    else if (ctx.params.action === 'snooze') {
      reminder.due_at = new Date(Date.now() + Number(ctx.body?.minutes ?? 60) * 60000).toISOString();
    } else return [404, { message: 'Action inconnue.' }];
    return { data: reminder };
  }],
  ['GET', 'main', '/company/profile', (ctx) => profileAnswer(ctx)],
  ['PUT', 'main', '/company/profile', (ctx) => {
    const body = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
    if (!String(body.nom ?? '').trim()) return [422, { message: 'Le nom de la société est obligatoire.', errors: { nom: ['Le nom de la société est obligatoire.'] } }];
    profileOf(ctx);
    for (const key of PROFILE_KEYS) if (key in body) ctx.state.profile[key] = String(body[key] ?? '');
    const logos = logosOf(ctx.data);
    if (typeof body.logo_base64 === 'string' && body.logo_base64) {
      const bytes = Buffer.from(body.logo_base64, 'base64');
      if (bytes.length > MAX_LOGO_BYTES) return [422, { message: 'Le logo ne peut pas dépasser 2 Mo.' }];
      const kind = logoTypes.find((t) => t.test(bytes));
      if (!kind) return [422, { message: 'Le logo doit être une image PNG, JPEG ou WebP.' }];
      const version = (logos.get(ctx.state.profile.slug)?.version ?? 0) + 1;
      logos.set(ctx.state.profile.slug, { bytes, ...kind, version, filename: String(body.logo_filename ?? '') });
    } else if (body.remove_logo === true) {
      logos.delete(ctx.state.profile.slug);
    }
    return profileAnswer(ctx);
  }],
  ['GET', 'main', '/company-logos/:slug/:file', (ctx) => {
    const logo = logosOf(ctx.data).get(ctx.params.slug);
    return logo ? file(logo.bytes, logo.type) : [404, { message: 'Logo introuvable.' }];
  }, { public: true }],
  // The company's users: rights_routes.mjs.
  ...reminderPreferenceRoutes,
  ...reminderRuleRoutes,
  // The modules' statistics, reminders' included: stats_routes.mjs.
  ...statsRoutes,
  ...statsReportRoutes,
  // The webshop back office's pilotage: webshop_routes.mjs.
  ...webshopRoutes,
  // Before the order routes: "/pilotage/sav/:id" would take "/pilotage/sav/manuel".
  ...webshopSavRoutes,
  ...webshopOrderRoutes,
  ...webshopAdminRoutes,
  ...preventionRoutes,
  ...preventionFlowsRoutes,
  ...preventionSettingsRoutes,
  ...preventionDetailsRoutes,
  ...preventionResourcesRoutes,

  ['GET', 'gestion', '/company/features', (ctx) => ({ data: ctx.company.features })],
  // The quotes list and the site surveys: devis_routes.mjs.
  ...devisRoutes,
  // The office workbench of a survey: survey_office_routes.mjs.
  ...surveyOfficeRoutes,
  // The survey settings: survey_settings_routes.mjs.
  ...surveySettingsRoutes,
  // The photovoltaic design of a survey: pv_design_routes.mjs.
  ...pvDesignRoutes,

  ...clientsListRoutes,
  ['GET', 'clients', '/clients', (ctx) => {
    const q = ctx.query.get('q') ?? '';
    const status = ctx.query.get('status') ?? '';
    const resellersOnly = ctx.query.get('is_reseller') === '1';
    const found = ctx.state.clients.filter((client) => matches(`${client.display_name} ${client.email ?? ''}`, q)
      && (!status || (client.status ?? 'active') === status) && (!resellersOnly || client.is_reseller === true));
    const { data, current, last, total } = page(found, ctx);
    return { data, meta: { current_page: current, last_page: last, total } };
  }],
  ['GET', 'clients', '/clients/:id', (ctx) => {
    const client = findClient(ctx);
    return client ? { data: client } : [404, { message: 'Client introuvable.' }];
  }],
  ['PUT', 'clients', '/clients/:id', (ctx) => {
    const client = findClient(ctx);
    if (!client) return [404, { message: 'Client introuvable.' }];
    const changes = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    for (const [key, value] of Object.entries(changes)) {
      if (key === 'id' || key === 'uuid') continue;
      if (key === 'billing' && value && typeof value === 'object') client.billing = { ...(client.billing ?? {}), ...value };
      else client[key] = value;
    }
    return { data: client };
  }],
  ...clientItemRoutes('addresses', 'client-addresses', 'Adresse introuvable.'),
  ...clientItemRoutes('contacts', 'client-contacts', 'Contact introuvable.'),
  ['GET', 'clients', '/address-suggestions', (ctx) => {
    const words = (ctx.query.get('q') ?? '').toLowerCase().split(/\s+/).filter(Boolean);
    const found = ctx.data.addressPlaces.filter((place) => words.every((word) => place.label.toLowerCase().includes(word)));
    // The search gives the label and the place id; places without one come whole.
    return { data: found.map((place) => (place.place_id ? { label: place.label, place_id: place.place_id } : place)) };
  }],
  ['GET', 'clients', '/address-details', (ctx) => {
    const place = ctx.data.addressPlaces.find((candidate) => candidate.place_id && candidate.place_id === ctx.query.get('place_id'));
    return place ? { data: place } : [404, { message: 'Adresse introuvable.' }];
  }],
  ...commercialRoutes,
  ...invoiceReminderRoutes,
  ...documentListRoutes,
  ...clientBillingRoutes,
  ...clientWorkspaceRoutes,
  ...voucherRoutes,
  ...storeRoutes,
  ...productionRoutes,
  ...productionSheetRoutes,
  ['POST', 'clients', '/clients/:id/:action', (ctx) => {
    const client = findClient(ctx);
    if (!client) return [404, { message: 'Client introuvable.' }];
    if (ctx.params.action === 'archive') client.status = 'archived';
    else if (ctx.params.action === 'restore') client.status = 'active';
    else return [404, { message: 'Action inconnue.' }];
    return { data: client };
  }],

  ...communicationRoutes,
  ...composerRoutes,
  ...communicationSettingsRoutes,
  ...mailLinksRoutes,
  ...mailRoutes,
  ...discussionsRoutes,
  ...communicationTemplatesRoutes,

  ['GET', 'interventions', '/settings/application', (ctx) => {
    ctx.state.interventionSettings ??= structuredClone(ctx.company.interventionSettings ?? {});
    return { data: ctx.state.interventionSettings };
  }],
  ['GET', 'interventions', '/settings/mobile-config', (ctx) => {
    ctx.state.mobileConfig ??= structuredClone(ctx.company.mobileConfig ?? {});
    return { data: ctx.state.mobileConfig };
  }],
  ...fieldServiceSettingsRoutes,
  ...moduleSettingsRoutes,
  ...gestionSettingsRoutes,

  ['GET', 'produits', '/products', (ctx) => {
    const q = ctx.query.get('q') ?? '';
    const activeOnly = ctx.query.get('active') === '1';
    const weekday = Number(ctx.query.get('weekday') ?? 0);
    const found = productsOf(ctx)
      .filter((product) => matches(`${product.name} ${product.internal_reference ?? ''} ${product.ean ?? ''}`, q))
      .filter((product) => !activeOnly || (product.active && !product.archived))
      .filter((product) => !weekday || !product.available_weekdays?.length || product.available_weekdays.includes(weekday));
    const { data, current, last, total } = page(found, ctx);
    return { data: data.map((product) => withPictureUrls(product, ctx)), current_page: current, last_page: last, total };
  }],
  ['GET', 'produits', '/products/:id', (ctx) => {
    const product = productsOf(ctx).find((p) => String(p.id) === ctx.params.id);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    return withPictureUrls({ ...(ctx.company.productDetail?.extras?.[ctx.params.id] ?? {}), ...product }, ctx);
  }],
  ['DELETE', 'produits', '/products/:id', (ctx) => {
    const product = productsOf(ctx).find((p) => String(p.id) === ctx.params.id);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    product.archived = true;
    return { data: product };
  }],
  // The points of sale of the company; a company without any is refused, as
  // the backend refuses a user without the right.
  ['GET', 'gestion', '/product-store-availability', (ctx) => {
    const stores = ctx.company.productStores;
    if (!stores) return [403, { message: 'Accès refusé.', permission: 'gestion.stores.view' }];
    const uuid = ctx.query.get('product_uuid');
    const chosen = uuid ? (ctx.state.storeChoices?.[uuid] ?? ctx.company.productStoreAvailability?.[uuid] ?? {}) : {};
    const data = stores.map((store) => ({ ...store, ...(chosen[store.store_uuid] ?? {}) }));
    return { data, can_manage: true };
  }],
  ['GET', 'gestion', '/products/order', (ctx) => ({ data: catalogOrder(ctx) })],
  ['PUT', 'gestion', '/products/order', (ctx) => {
    const categories = ctx.body?.categories;
    const products = ctx.body?.products;
    if (!Array.isArray(categories) || !Array.isArray(products)) {
      return [422, { message: 'Ordre invalide.', errors: { categories: ['La liste des catégories est requise.'] } }];
    }
    ctx.state.productOrder = {
      categories: Object.fromEntries(categories.map((row) => [row.id, row.position])),
      products: Object.fromEntries(products.map((row) => [row.id, row.display_order])),
    };
    return { data: catalogOrder(ctx) };
  }],
  // Pictures are fetched without the sign-in token, as from any web address.
  ['GET', 'produits', '/images/:name', (ctx) => {
    const colour = ctx.data.productPictures?.[ctx.params.name];
    return colour ? file(samplePng(colour), 'image/png') : [404, { message: 'Image introuvable.' }];
  }, { public: true }],

  ['POST', 'caisse', '/v1/terminal/sales/quote', rememberQuote(quoteOf)],
  ...caisseRoutes,
  ...caisseAdminRoutes,
  ...quickOrderRoutes,
  ...catalogRoutes,
  ...rightsRoutes,
  ...chantierRoutes,
  ...supplierRoutes,
  ...productFormRoutes,
  ...productDetailRoutes,
  ...purchaseRoutes,
  ...paymentRoutes,
  ...recurringRoutes,
  ...recurringOrderRoutes,
  ...documentEditorRoutes,
  ...documentStoreRoutes,
  ...stockRoutes,
  ...interventionsHistoryRoutes,
  ...dailyServiceRoutes,
  ...technicianRoutes,
  ...locationRoutes,
  ...agendaSettingsRoutes,
  ...encodageRoutes,
  ...agendaRoutes,
  ...rhRoutes,
  ...rhSelfRoutes,
];

// The state each company starts the run with.
const freshState = (company) => ({
  dock: null, pin: null, reminders: structuredClone(company.reminders ?? []), clients: structuredClone(company.clients ?? []),
});

// `extra` routes come after the sandbox's own; the sandbox's own tests add
// theirs and shorten the body limit.
export function createRouter(data, { routes: extra = [], maxBodyBytes } = {}) {
  return makeRouter({ backends, routes: [...routes, ...extra], data, freshState, maxBodyBytes });
}
