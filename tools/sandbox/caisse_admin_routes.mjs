// The till's back office on the management backend (data/caisse_admin.json):
// the tills, the sellers' objectives of the month, the sales waiting for
// stock, the company's till settings and each store's own settings over
// them. Changes last for the run.
import { randomUUID } from 'node:crypto';

const adminOf = (ctx) => {
  ctx.state.caisseAdmin ??= structuredClone(ctx.company.caisseAdmin ?? {});
  return ctx.state.caisseAdmin;
};
const gestionStores = (ctx) => ctx.state.stores ?? ctx.company.stores ?? [];
const ownStores = (ctx) => gestionStores(ctx).filter((store) => (store.kind ?? 'own') === 'own');
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const bodyObject = (ctx) => (isObject(ctx.body) ? ctx.body : {});

// The values in force: each group of `over` laid on the same group of `base`.
const laid = (base, over) => {
  const result = structuredClone(base ?? {});
  for (const [group, values] of Object.entries(over ?? {})) {
    result[group] = isObject(values) && isObject(result[group]) ? { ...result[group], ...values } : structuredClone(values);
  }
  return result;
};
const companySettings = (ctx) => adminOf(ctx).settings ?? {};
const companyEffective = (ctx) => laid(adminOf(ctx).effectiveSettings, companySettings(ctx));
const sendingMethods = (ctx) => adminOf(ctx).sendingMethods ?? [];

const withProgress = (seller) => ({
  ...seller,
  progress: seller.target_minor ? Math.round((seller.achieved_minor / seller.target_minor) * 10000) / 100 : null,
});

const findStore = (ctx) => ownStores(ctx).find((store) => String(store.id) === ctx.params.uuid);
const storeOwn = (ctx) => {
  const admin = adminOf(ctx);
  admin.storeSettings ??= {};
  return admin.storeSettings[ctx.params.uuid] ?? {};
};

export const caisseAdminRoutes = [
  ['GET', 'gestion', '/caisse/tills', (ctx) => ({ data: adminOf(ctx).tills ?? [] })],
  ['POST', 'gestion', '/caisse/tills', (ctx) => {
    const body = bodyObject(ctx);
    const store = ownStores(ctx).find((item) => String(item.id) === String(body.store_uuid));
    if (!store) return [422, { message: 'Magasin introuvable.', errors: { store_uuid: ['Choisissez un magasin.'] } }];
    const tills = (adminOf(ctx).tills ??= []);
    const name = typeof body.name === 'string' && body.name.trim() ? body.name.trim() : `Poste ${tills.length + 1}`;
    const till = { id: randomUUID(), name, store_name: store.name, active: true };
    tills.push(till);
    return [201, { data: till }];
  }],
  ['PUT', 'gestion', '/caisse/tills/:id', (ctx) => {
    const till = (adminOf(ctx).tills ?? []).find((item) => String(item.id) === ctx.params.id);
    if (!till) return [404, { message: 'Poste de caisse introuvable.' }];
    if (typeof bodyObject(ctx).active === 'boolean') till.active = ctx.body.active;
    return { data: till };
  }],
  ['GET', 'gestion', '/caisse/objectives', (ctx) => {
    const objectives = adminOf(ctx).objectives ?? { sellers: [] };
    return { data: { month: objectives.month, sellers: (objectives.sellers ?? []).map(withProgress) } };
  }],
  ['PUT', 'gestion', '/caisse/objectives', (ctx) => {
    const body = bodyObject(ctx);
    if (!/^\d{4}-\d{2}$/.test(String(body.month ?? '')) || !Array.isArray(body.objectives)) {
      return [422, { message: 'Objectifs illisibles.' }];
    }
    const sellers = adminOf(ctx).objectives?.sellers ?? [];
    for (const objective of body.objectives) {
      const seller = sellers.find((item) => item.keycloak_id === objective?.keycloak_id);
      if (!seller) return [422, { message: 'Vendeur introuvable.' }];
      const target = objective.target_minor;
      if (target !== null && !(Number.isInteger(target) && target >= 0)) return [422, { message: 'Objectif invalide.' }];
      seller.target_minor = target;
    }
    return { data: { month: body.month } };
  }],
  ['GET', 'gestion', '/caisse/stock-outbox', (ctx) => ({ data: adminOf(ctx).stockOutbox ?? [] })],
  ['POST', 'gestion', '/caisse/stock-outbox/:id/retry', (ctx) => {
    const entry = (adminOf(ctx).stockOutbox ?? []).find((item) => String(item.id) === ctx.params.id);
    if (!entry) return [404, { message: 'Vente introuvable.' }];
    entry.attempts = (entry.attempts ?? 0) + 1;
    return { data: entry };
  }],
  ['GET', 'gestion', '/caisse/settings', (ctx) => ({
    data: { settings: companySettings(ctx), effective_settings: companyEffective(ctx), sending_methods: sendingMethods(ctx) },
  })],
  ['PUT', 'gestion', '/caisse/settings', (ctx) => {
    const settings = bodyObject(ctx).settings;
    if (!isObject(settings)) return [422, { message: 'Réglages illisibles.' }];
    adminOf(ctx).settings = settings;
    return { data: { settings } };
  }],
  ['GET', 'gestion', '/caisse/stores', (ctx) => ({ data: ownStores(ctx).map((store) => ({ id: store.id, name: store.name })) })],
  // The order tickets read "effective_settings" of a store: its printer is
  // the sandbox's loopback ticket printer when that runs.
  ['GET', 'gestion', '/caisse/stores/:uuid/settings', (ctx) => {
    const store = findStore(ctx);
    if (!store) return [404, { message: 'Magasin introuvable.' }];
    const own = storeOwn(ctx);
    const printer = ctx.data.ticketPrinter
      ? { enabled: true, host: ctx.data.ticketPrinter.host, port: ctx.data.ticketPrinter.port, paper_mm: 80 }
      : { enabled: false };
    const effective = laid(laid(companyEffective(ctx), { printer: store.printer ?? printer }), own);
    return {
      data: { settings: own, inherited_settings: companyEffective(ctx), sending_methods: sendingMethods(ctx), effective_settings: effective },
    };
  }],
  ['PUT', 'gestion', '/caisse/stores/:uuid/settings', (ctx) => {
    if (!findStore(ctx)) return [404, { message: 'Magasin introuvable.' }];
    const settings = bodyObject(ctx).settings;
    if (!isObject(settings)) return [422, { message: 'Réglages illisibles.' }];
    (adminOf(ctx).storeSettings ??= {})[ctx.params.uuid] = settings;
    return { data: { settings } };
  }],
];
