// The survey settings of the management backend: survey types, trades,
// room, equipment and system references, and the survey templates with
// their sections and questions. The sample data (data/survey_settings.json,
// "surveySettings" of a company) gives the bakery two templates and a
// reference of each kind; the joinery has no survey type yet.
import { randomUUID } from 'node:crypto';

const settingsOf = (ctx) => {
  ctx.state.surveySettings ??= structuredClone(ctx.company.surveySettings ?? {});
  const settings = ctx.state.surveySettings;
  for (const list of ['types', 'trades', 'references', 'templates']) settings[list] ??= [];
  return settings;
};
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const frenchOf = (value) => (value && typeof value === 'object' ? String(value.fr ?? '') : String(value ?? ''));
const FAMILIES = ['room_type', 'equipment_type', 'system'];

// The checks the backend makes of a name and, on creation, of a key.
const refusal = (list, body, creating) => {
  if (body.name !== undefined && !frenchOf(body.name).trim()) return { errors: { name: ['Le nom est requis.'] } };
  if (creating) {
    if (!frenchOf(body.name).trim()) return { errors: { name: ['Le nom est requis.'] } };
    const key = typeof body.key === 'string' ? body.key.trim() : '';
    if (!/^[a-z0-9_]+$/.test(key)) return { errors: { key: ['La clé ne peut contenir que des minuscules, des chiffres et « _ ».'] } };
    if (list.some((entry) => entry.key === key && (entry.family ?? null) === (body.family ?? null))) {
      return { errors: { key: ['Cette clé est déjà utilisée.'] } };
    }
  }
  return null;
};

// A type carries its trade as the settings show it.
const withTrade = (settings, type) => {
  const trade = settings.trades.find((entry) => entry.id === type.survey_trade_id);
  return { ...type, trade: trade ? { id: trade.id, name: trade.name } : null };
};

const saveRoutes = (path, list, shape = (settings, entry) => entry, prepare = () => null) => [
  ['POST', 'gestion', path, (ctx) => {
    const settings = settingsOf(ctx);
    const body = bodyOf(ctx);
    const refused = prepare(body, true) ?? refusal(settings[list], body, true);
    if (refused) return [422, refused];
    const entry = { id: randomUUID(), company_id: settings.company_id ?? 1, active: true, ...body, key: body.key.trim() };
    settings[list].push(entry);
    return [201, { data: shape(settings, entry) }];
  }],
  ['PUT', 'gestion', `${path}/:id`, (ctx) => {
    const settings = settingsOf(ctx);
    const entry = settings[list].find((item) => String(item.id) === ctx.params.id);
    if (!entry) return [404, { message: 'Élément introuvable.' }];
    if (entry.company_id == null) return [403, { message: 'Cet élément commun ne peut pas être modifié.' }];
    const body = bodyOf(ctx);
    const refused = prepare(body, false) ?? refusal(settings[list], body, false);
    if (refused) return [422, refused];
    const { key: _key, family: _family, ...changes } = body;
    Object.assign(entry, changes);
    return { data: shape(settings, entry) };
  }],
];

// The types' trade travels as "survey_trade_uuid" and is kept as "survey_trade_id".
const typeBody = (body) => {
  if ('survey_trade_uuid' in body) {
    body.survey_trade_id = body.survey_trade_uuid;
    delete body.survey_trade_uuid;
  }
  return null;
};
const referenceBody = (body, creating) => {
  if (creating && !FAMILIES.includes(body.family)) return { errors: { family: ['Famille inconnue.'] } };
  if (body.configuration !== undefined && (typeof body.configuration !== 'object' || Array.isArray(body.configuration))) {
    return { errors: { configuration: ['Configuration invalide.'] } };
  }
  for (const minutes of ['installation_minutes', 'configuration_minutes', 'testing_minutes']) {
    const value = body.configuration?.[minutes];
    if (value !== undefined && !(Number.isInteger(value) && value >= 0)) return { errors: { [minutes]: ['Un nombre entier de minutes est attendu.'] } };
  }
  return null;
};

// A template as the list shows it: no sections.
const templateItem = ({ sections: _sections, ...item }) => item;
const templateFrom = (settings, body, previous) => {
  const type = settings.types.find((entry) => String(entry.id) === String(body.survey_type_uuid ?? ''));
  if (!type) return { refusal: { errors: { survey_type_uuid: ['Type de relevé inconnu.'] } } };
  if (!frenchOf(body.name).trim()) return { refusal: { errors: { name: ['Le nom est requis.'] } } };
  if (!Array.isArray(body.sections)) return { refusal: { errors: { sections: ['Les sections sont attendues.'] } } };
  return {
    template: {
      id: previous?.id ?? randomUUID(),
      key: String(body.key ?? ''),
      name: body.name,
      status: previous?.status ?? 'draft',
      version: previous?.version ?? 1,
      default_language: body.default_language ?? 'fr',
      template: { type: { id: type.id, name: type.name } },
      sections: body.sections,
    },
  };
};

export const surveySettingsRoutes = [
  ['GET', 'gestion', '/survey-types', (ctx) => {
    const settings = settingsOf(ctx);
    return { data: settings.types.map((type) => withTrade(settings, type)) };
  }],
  ...saveRoutes('/survey-types', 'types', withTrade, typeBody),
  ['GET', 'gestion', '/survey-trades', (ctx) => ({ data: settingsOf(ctx).trades })],
  ...saveRoutes('/survey-trades', 'trades'),
  ['GET', 'gestion', '/survey-references', (ctx) => {
    const family = ctx.query.get('family') ?? '';
    const inactive = ctx.query.get('include_inactive') === '1';
    return {
      data: settingsOf(ctx).references.filter((entry) => (!family || entry.family === family)
        && (inactive || (entry.active !== false && entry.active !== 0))),
    };
  }],
  ...saveRoutes('/survey-references', 'references', undefined, referenceBody),
  ['GET', 'gestion', '/survey-templates', (ctx) => ({ data: settingsOf(ctx).templates.map(templateItem) })],
  ['GET', 'gestion', '/survey-templates/:id', (ctx) => {
    const template = settingsOf(ctx).templates.find((entry) => String(entry.id) === ctx.params.id);
    return template ? { data: template } : [404, { message: 'Modèle introuvable.' }];
  }],
  ['POST', 'gestion', '/survey-templates', (ctx) => {
    const settings = settingsOf(ctx);
    const { template, refusal: refused } = templateFrom(settings, bodyOf(ctx));
    if (refused) return [422, refused];
    settings.templates.push(template);
    return [201, { data: template }];
  }],
  ['PUT', 'gestion', '/survey-templates/:id', (ctx) => {
    const settings = settingsOf(ctx);
    const index = settings.templates.findIndex((entry) => String(entry.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Modèle introuvable.' }];
    const { template, refusal: refused } = templateFrom(settings, bodyOf(ctx), settings.templates[index]);
    if (refused) return [422, refused];
    settings.templates[index] = template;
    return { data: template };
  }],
];
