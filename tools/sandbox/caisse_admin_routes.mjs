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

// Payment providers: the accounts and the terminals they bring.
const providersOf = (ctx) => (adminOf(ctx).paymentProviders ??= { providers: [], accounts: [], terminals: [] });
const findAccount = (ctx) => providersOf(ctx).accounts.find((account) => String(account.id) === ctx.params.id);
const nextNumber = (items) => 1 + Math.max(0, ...items.map((item) => Number(item.id) || 0));

// A promotion as the dialog sends it, stored as the list reads it.
const promotionFrom = (body, id) => {
  const number = (text) => (text === undefined || text === null || text === '' ? undefined : Number(String(text).replace(',', '.')));
  const cents = (text) => (number(text) === undefined ? undefined : Math.round(number(text) * 100));
  const promotion = {
    id, name: body.name, label: body.label, type: body.type, stacking: body.stacking ?? 'best', active: body.active !== false,
    starts_at: body.starts_at ?? null, ends_at: body.ends_at ?? null,
    stores: (body.stores ?? []).map((store) => ({ id: store })),
    items: body.target_scope === 'all' ? [] : [
      ...(body.categories ?? []).map((value) => ({ item_type: 'category', item_value: value })),
      ...(body.products ?? []).map((value) => ({ item_type: 'product', item_value: value })),
    ],
    percent: number(body.percent), buy_qty: number(body.buy_qty), free_qty: number(body.free_qty), min_qty: number(body.min_qty),
    min_amount_minor: cents(body.min_amount), amount_minor: cents(body.amount),
  };
  return Object.fromEntries(Object.entries(promotion).filter(([, value]) => value !== undefined));
};
const promotionsOf = (ctx) => (adminOf(ctx).promotions ??= []);
const findPromotion = (ctx) => promotionsOf(ctx).find((promotion) => String(promotion.id) === ctx.params.id);

// A store's payments: its methods, its tills' hardware, its terminals and cash machines.
const paymentsOf = (ctx) => {
  const admin = adminOf(ctx);
  admin.storePayments ??= {};
  return (admin.storePayments[ctx.params.uuid] ??= { own: null, terminals: [], cashMachines: [] });
};
const storeTills = (ctx, store) => (adminOf(ctx).tills ?? []).filter((till) => String(till.store_id) === String(store.id));
const paymentsAnswer = (ctx, store) => {
  const admin = adminOf(ctx);
  const payments = paymentsOf(ctx);
  const tills = storeTills(ctx, store);
  const methods = payments.own ?? admin.companyMethods ?? [];
  const terminalById = new Map(providersOf(ctx).terminals.map((terminal) => [String(terminal.id), terminal]));
  const held = new Set(Object.values(admin.storePayments).flatMap((entry) => entry.terminals.map(String)));
  return {
    methods: { choices: admin.methodChoices ?? [], own: payments.own, inherited: admin.companyMethods ?? [] },
    tills: tills.map((till) => ({
      id: till.id, name: till.name, active: till.active !== false, methods,
      payment_terminal_id: till.payment_terminal_id ?? null, cash_machine_id: till.cash_machine_id ?? null,
    })),
    terminals: payments.terminals.map(String).filter((id) => terminalById.has(id)).map((id) => {
      const terminal = terminalById.get(id);
      const till = tills.find((item) => String(item.payment_terminal_id) === id);
      return { id, name: terminal.name ?? terminal.external_id, model: terminal.model ?? '', till: till ? till.name : null, enabled: terminal.enabled === true };
    }),
    available_terminals: providersOf(ctx).terminals.filter((terminal) => !held.has(String(terminal.id)))
      .map((terminal) => ({ id: String(terminal.id), name: terminal.name ?? terminal.external_id })),
    cash_machines: payments.cashMachines.map(({ password, ...machine }) => ({
      ...machine, tills: tills.filter((till) => String(till.cash_machine_id) === String(machine.id)).map((till) => till.name),
    })),
  };
};
const machineFrom = (body, machine = {}) => {
  const next = { ...machine };
  for (const key of ['name', 'host', 'port', 'use_https', 'username', 'pos_id', 'timeout_seconds', 'allow_manual_cash', 'enabled']) {
    if (key in body) next[key] = body[key];
  }
  // The password is kept, never answered back.
  if (typeof body.password === 'string' && body.password !== '') next.password = body.password;
  return next;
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
    const body = bodyObject(ctx);
    if (typeof body.active === 'boolean') till.active = body.active;
    for (const key of ['payment_terminal_id', 'cash_machine_id']) {
      if (key in body) till[key] = body[key] === null ? null : String(body[key]);
    }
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
  ['GET', 'gestion', '/caisse/payment-providers', (ctx) => ({ data: providersOf(ctx) })],
  ['POST', 'gestion', '/caisse/payment-providers/accounts', (ctx) => {
    const body = bodyObject(ctx);
    const providers = providersOf(ctx);
    if (!providers.providers.includes(body.provider)) return [422, { errors: { provider: ['Fournisseur inconnu.'] } }];
    if (!['live', 'sandbox'].includes(body.mode)) return [422, { errors: { mode: ['Mode inconnu.'] } }];
    if (body.provider !== 'fake' && !body.credentials?.api_key) return [422, { errors: { api_key: ['La clé API est obligatoire.'] } }];
    const account = { id: nextNumber(providers.accounts), provider: body.provider, label: body.label ?? undefined, mode: body.mode, status: 'active' };
    providers.accounts.push(account);
    return [201, { data: account }];
  }],
  ['POST', 'gestion', '/caisse/payment-providers/accounts/:id/sync', (ctx) => {
    const account = findAccount(ctx);
    if (!account) return [404, { message: 'Compte introuvable.' }];
    const providers = providersOf(ctx);
    if (!providers.terminals.some((terminal) => String(terminal.provider_account_id) === String(account.id))) {
      providers.terminals.push({ id: `trm-${account.id}-1`, provider_account_id: account.id, name: null, external_id: `tml_${account.id}A`,
        status: 'en ligne', enabled: true });
    }
    return { data: { synced: true } };
  }],
  ['PUT', 'gestion', '/caisse/payment-providers/accounts/:id/status', (ctx) => {
    const account = findAccount(ctx);
    if (!account) return [404, { message: 'Compte introuvable.' }];
    const status = bodyObject(ctx).status;
    if (!['active', 'disabled'].includes(status)) return [422, { message: 'Statut inconnu.' }];
    account.status = status;
    return { data: account };
  }],
  ['DELETE', 'gestion', '/caisse/payment-providers/accounts/:id', (ctx) => {
    const account = findAccount(ctx);
    if (!account) return [404, { message: 'Compte introuvable.' }];
    const providers = providersOf(ctx);
    providers.accounts = providers.accounts.filter((item) => item !== account);
    providers.terminals = providers.terminals.filter((terminal) => String(terminal.provider_account_id) !== String(account.id));
    return { data: null };
  }],
  ['PUT', 'gestion', '/caisse/payment-providers/terminals/:id', (ctx) => {
    const terminal = providersOf(ctx).terminals.find((item) => String(item.id) === ctx.params.id);
    if (!terminal) return [404, { message: 'Terminal introuvable.' }];
    if (typeof bodyObject(ctx).enabled === 'boolean') terminal.enabled = ctx.body.enabled;
    return { data: terminal };
  }],

  ['GET', 'gestion', '/caisse/promotions', (ctx) => ({ data: promotionsOf(ctx) })],
  ['GET', 'gestion', '/caisse/promotions/options', (ctx) => ({
    data: { ...(adminOf(ctx).promotionOptions ?? {}), stores: ownStores(ctx).map((store) => ({ id: store.id, name: store.name })) },
  })],
  ['POST', 'gestion', '/caisse/promotions/:id/toggle', (ctx) => {
    const promotion = findPromotion(ctx);
    if (!promotion) return [404, { message: 'Promotion introuvable.' }];
    promotion.active = promotion.active === false;
    return { data: promotion };
  }],
  ['DELETE', 'gestion', '/caisse/promotions/:id', (ctx) => {
    const promotion = findPromotion(ctx);
    if (!promotion) return [404, { message: 'Promotion introuvable.' }];
    adminOf(ctx).promotions = promotionsOf(ctx).filter((item) => item !== promotion);
    return { data: null };
  }],
  ['POST', 'gestion', '/caisse/promotions', (ctx) => {
    const body = bodyObject(ctx);
    if (!String(body.name ?? '').trim()) return [422, { errors: { name: ['Le nom est obligatoire.'] } }];
    const promotion = promotionFrom(body, nextNumber(promotionsOf(ctx)));
    promotionsOf(ctx).push(promotion);
    return [201, { data: promotion }];
  }],
  ['PUT', 'gestion', '/caisse/promotions/:id', (ctx) => {
    const index = promotionsOf(ctx).findIndex((item) => String(item.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Promotion introuvable.' }];
    const body = bodyObject(ctx);
    if (!String(body.name ?? '').trim()) return [422, { errors: { name: ['Le nom est obligatoire.'] } }];
    promotionsOf(ctx)[index] = promotionFrom(body, promotionsOf(ctx)[index].id);
    return { data: promotionsOf(ctx)[index] };
  }],

  ['GET', 'gestion', '/caisse/stores/:uuid/payments', (ctx) => {
    const store = findStore(ctx);
    return store ? { data: paymentsAnswer(ctx, store) } : [404, { message: 'Magasin introuvable.' }];
  }],
  ['PUT', 'gestion', '/caisse/stores/:uuid/payments/methods', (ctx) => {
    if (!findStore(ctx)) return [404, { message: 'Magasin introuvable.' }];
    const methods = bodyObject(ctx).methods;
    if (methods !== null && !(Array.isArray(methods) && methods.length > 0)) return [422, { message: 'Choisissez au moins un moyen de paiement.' }];
    paymentsOf(ctx).own = methods;
    return { data: { methods } };
  }],
  ['PUT', 'gestion', '/caisse/stores/:uuid/terminals/:id', (ctx) => {
    if (!findStore(ctx)) return [404, { message: 'Magasin introuvable.' }];
    const payments = paymentsOf(ctx);
    if (!payments.terminals.map(String).includes(ctx.params.id)) payments.terminals.push(ctx.params.id);
    return { data: null };
  }],
  ['DELETE', 'gestion', '/caisse/stores/:uuid/terminals/:id', (ctx) => {
    if (!findStore(ctx)) return [404, { message: 'Magasin introuvable.' }];
    const payments = paymentsOf(ctx);
    payments.terminals = payments.terminals.filter((id) => String(id) !== ctx.params.id);
    return { data: null };
  }],
  ['POST', 'gestion', '/caisse/stores/:uuid/cash-machines', (ctx) => {
    if (!findStore(ctx)) return [404, { message: 'Magasin introuvable.' }];
    const body = bodyObject(ctx);
    if (!body.name || !body.host || !body.username || !body.password) return [422, { message: 'Nom, adresse, utilisateur et mot de passe sont obligatoires.' }];
    const payments = paymentsOf(ctx);
    const machine = machineFrom(body, { id: `cd-${randomUUID().slice(0, 8)}`, enabled: true });
    payments.cashMachines.push(machine);
    return [201, { data: { ...machine, password: undefined } }];
  }],
  ['PUT', 'gestion', '/caisse/stores/:uuid/cash-machines/:id', (ctx) => {
    const payments = paymentsOf(ctx);
    const index = payments.cashMachines.findIndex((machine) => String(machine.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Monnayeur introuvable.' }];
    payments.cashMachines[index] = machineFrom(bodyObject(ctx), payments.cashMachines[index]);
    return { data: null };
  }],
  ['DELETE', 'gestion', '/caisse/stores/:uuid/cash-machines/:id', (ctx) => {
    const payments = paymentsOf(ctx);
    payments.cashMachines = payments.cashMachines.filter((machine) => String(machine.id) !== ctx.params.id);
    return { data: null };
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
