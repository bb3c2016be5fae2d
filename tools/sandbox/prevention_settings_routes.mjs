// The prevention settings of the sandbox (data/prevention_settings.json and
// whatever other files put under "prevention.settings"): the whole settings
// record with the manage right, its PUT (only the keys sent change), the
// reference entries and incident types with their order, and the test
// e-mail. Changes last for the run, per company.

// The signed-in user is taken as the company's principal user (the first
// of its users): the access tokens carry no name the sandbox could read.
export const signedInUser = (ctx) => ctx.company.companyUsers?.[0]?.username ?? '';

// The company's settings record as the run changed it. Other route files
// that change a part of it (the reminders) go through this one record.
export const preventionSettingsOf = (ctx) => {
  ctx.state.preventionSettings ??= structuredClone(ctx.company.prevention?.settings ?? {});
  const settings = ctx.state.preventionSettings;
  settings.references ??= [];
  settings.incident_types ??= [];
  return settings;
};

const canManage = (ctx) => (ctx.company.prevention?.settings_managers ?? []).includes(signedInUser(ctx));
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const refused = [403, { message: 'Les paramètres de prévention demandent le droit d’administration de la société.' }];
const invalid = (field, message) => [422, { message, errors: { [field]: [message] } }];

const TEXT_KEYS = ['incident_email', 'contact_text', 'incident_procedure_title', 'incident_procedure_text', 'mail_incident_subject',
  'mail_risk_subject', 'mail_alert_heading', 'mail_alert_introduction', 'mail_alert_footer'];
const NUMBER_KEYS = ['gps_tolerance_m', 'analysis_validity_days', 'lmra_validity_days'];
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// The label and translations of an entry, checked as the backend would.
const entryValues = (body, nameKey, maxLength) => {
  const values = {};
  for (const key of [nameKey, 'label_nl', 'label_en', 'label_es']) {
    if (body[key] === undefined) continue;
    if (typeof body[key] !== 'string') return invalid(key, 'Texte attendu.');
    if (body[key].length > maxLength) return invalid(key, `${maxLength} caractères au plus.`);
    values[key] = body[key].trim();
  }
  if (body.active !== undefined) {
    if (typeof body.active !== 'boolean') return invalid('active', 'Valeur attendue : vrai ou faux.');
    values.active = body.active;
  }
  return values;
};

// The entries of ids in the order given; every entry exactly once.
const reordered = (entries, ids) => {
  if (!Array.isArray(ids) || ids.length !== entries.length) return null;
  const byId = new Map(entries.map((entry) => [String(entry.id), entry]));
  const moved = ids.map((id) => byId.get(String(id)));
  if (moved.some((entry) => !entry) || new Set(ids.map(String)).size !== ids.length) return null;
  return moved;
};

let nextId = 1;
const newId = (prefix) => `${prefix}-new-${nextId++}`;

// Where an entry id stands among the groups.
const findReference = (settings, id) => {
  for (const group of settings.references) {
    const index = (group.items ?? []).findIndex((item) => String(item.id) === id);
    if (index >= 0) return { group, index };
  }
  return null;
};

export const preventionSettingsRoutes = [
  ['GET', 'gestion', '/safety/settings', (ctx) => ({ data: preventionSettingsOf(ctx), meta: { can_manage: canManage(ctx) } })],
  ['PUT', 'gestion', '/safety/settings', (ctx) => {
    if (!canManage(ctx)) return refused;
    const body = bodyOf(ctx);
    const settings = preventionSettingsOf(ctx);
    for (const key of NUMBER_KEYS) {
      if (body[key] === undefined) continue;
      if (!Number.isInteger(body[key]) || body[key] <= 0) return invalid(key, 'Un nombre entier positif est attendu.');
    }
    for (const key of TEXT_KEYS) {
      if (body[key] !== undefined && typeof body[key] !== 'string') return invalid(key, 'Texte attendu.');
    }
    if (typeof body.incident_email === 'string' && body.incident_email !== '' && !EMAIL.test(body.incident_email))
      return invalid('incident_email', 'Adresse e-mail invalide.');
    for (const key of [...NUMBER_KEYS, ...TEXT_KEYS]) if (body[key] !== undefined) settings[key] = body[key];
    return { data: settings };
  }],
  ['POST', 'gestion', '/safety/settings/test-email', (ctx) => {
    if (!canManage(ctx)) return refused;
    const email = bodyOf(ctx).email;
    if (typeof email !== 'string' || !EMAIL.test(email)) return invalid('email', 'Adresse e-mail invalide.');
    return { message: `E-mail de test envoyé à ${email}.` };
  }],

  ['POST', 'gestion', '/safety/references/order', (ctx) => {
    if (!canManage(ctx)) return refused;
    const { kind, ids } = bodyOf(ctx);
    const group = preventionSettingsOf(ctx).references.find((g) => g.key === kind);
    if (!group) return invalid('kind', 'Liste inconnue.');
    const moved = reordered(group.items ?? [], ids);
    if (!moved) return invalid('ids', 'L’ordre doit reprendre chaque élément une fois.');
    group.items = moved;
    return { data: group.items };
  }],
  ['POST', 'gestion', '/safety/references', (ctx) => {
    if (!canManage(ctx)) return refused;
    const body = bodyOf(ctx);
    const group = preventionSettingsOf(ctx).references.find((g) => g.key === body.kind);
    if (!group) return invalid('kind', 'Liste inconnue.');
    const values = entryValues(body, 'label', 500);
    if (Array.isArray(values)) return values;
    if (!values.label) return invalid('label', 'Le libellé est obligatoire.');
    const item = { id: newId(group.key), label: '', label_nl: '', label_en: '', label_es: '', active: true, ...values };
    group.items = [...(group.items ?? []), item];
    return [201, { data: item }];
  }],
  ['PUT', 'gestion', '/safety/references/:id', (ctx) => {
    if (!canManage(ctx)) return refused;
    const found = findReference(preventionSettingsOf(ctx), ctx.params.id);
    if (!found) return [404, { message: 'Élément introuvable.' }];
    const values = entryValues(bodyOf(ctx), 'label', 500);
    if (Array.isArray(values)) return values;
    if (values.label === '') return invalid('label', 'Le libellé est obligatoire.');
    const item = { ...found.group.items[found.index], ...values };
    found.group.items[found.index] = item;
    return { data: item };
  }],
  ['DELETE', 'gestion', '/safety/references/:id', (ctx) => {
    if (!canManage(ctx)) return refused;
    const found = findReference(preventionSettingsOf(ctx), ctx.params.id);
    if (!found) return [404, { message: 'Élément introuvable.' }];
    found.group.items.splice(found.index, 1);
    return { data: {} };
  }],

  ['POST', 'gestion', '/safety/incident-types/order', (ctx) => {
    if (!canManage(ctx)) return refused;
    const settings = preventionSettingsOf(ctx);
    const moved = reordered(settings.incident_types, bodyOf(ctx).ids);
    if (!moved) return invalid('ids', 'L’ordre doit reprendre chaque type une fois.');
    settings.incident_types = moved;
    return { data: moved };
  }],
  ['POST', 'gestion', '/safety/incident-types', (ctx) => {
    if (!canManage(ctx)) return refused;
    const values = entryValues(bodyOf(ctx), 'name', 100);
    if (Array.isArray(values)) return values;
    if (!values.name) return invalid('name', 'Le nom est obligatoire.');
    const type = { id: newId('it'), name: '', label_nl: '', label_en: '', label_es: '', active: true, ...values, incidents_count: 0 };
    preventionSettingsOf(ctx).incident_types.push(type);
    return [201, { data: type }];
  }],
  ['PUT', 'gestion', '/safety/incident-types/:id', (ctx) => {
    if (!canManage(ctx)) return refused;
    const types = preventionSettingsOf(ctx).incident_types;
    const index = types.findIndex((type) => String(type.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Type introuvable.' }];
    const values = entryValues(bodyOf(ctx), 'name', 100);
    if (Array.isArray(values)) return values;
    if (values.name === '') return invalid('name', 'Le nom est obligatoire.');
    types[index] = { ...types[index], ...values };
    return { data: types[index] };
  }],
  ['DELETE', 'gestion', '/safety/incident-types/:id', (ctx) => {
    if (!canManage(ctx)) return refused;
    const types = preventionSettingsOf(ctx).incident_types;
    const index = types.findIndex((type) => String(type.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Type introuvable.' }];
    if (Math.trunc(Number(types[index].incidents_count) || 0) > 0)
      return [409, { message: 'Ce type est utilisé par des incidents : désactivez-le plutôt.' }];
    types.splice(index, 1);
    return { data: {} };
  }],
];
