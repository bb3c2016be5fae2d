// The user's reminder preferences on the main backend: one sample
// (data/reminders.json, "reminderPreferences"), then what each company's
// PUT stored, kept for the run and given back by GET.
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : null);

// The stored form of a saved body: the page sends the in-app part flat and
// reads it back under "in_app", with the module list the server keeps.
const storedOf = (body, before) => ({
  dashboard: body.dashboard ?? before.dashboard ?? {},
  push_enabled: body.push_enabled === true,
  quiet_hours_enabled: body.quiet_hours_enabled === true,
  quiet_hours_start: body.quiet_hours_start ?? before.quiet_hours_start,
  quiet_hours_end: body.quiet_hours_end ?? before.quiet_hours_end,
  timezone: body.timezone ?? before.timezone,
  in_app: {
    enabled: body.in_app_enabled !== false,
    min_severity: body.in_app_min_severity ?? before.in_app?.min_severity ?? 'normal',
    sound: body.in_app_sound !== false,
    muted_modules: Array.isArray(body.in_app_muted_modules) ? body.in_app_muted_modules : (before.in_app?.muted_modules ?? []),
    modules: before.in_app?.modules ?? [],
  },
});

const preferencesOf = (ctx) => ctx.state.reminderPreferences ?? ctx.data.reminderPreferences;

export const reminderPreferenceRoutes = [
  ['GET', 'main', '/reminder-preferences', (ctx) => ({ data: preferencesOf(ctx) })],
  ['PUT', 'main', '/reminder-preferences', (ctx) => {
    const body = bodyObject(ctx);
    if (!body) return [422, { message: 'Les préférences envoyées sont illisibles.' }];
    if (body.dashboard !== undefined && (typeof body.dashboard !== 'object' || !Array.isArray(body.dashboard?.sections ?? []))) {
      return [422, { errors: { dashboard: ['Le tableau de bord envoyé est illisible.'] } }];
    }
    ctx.state.reminderPreferences = storedOf(body, preferencesOf(ctx));
    return { data: ctx.state.reminderPreferences };
  }],
];

// The dashboard blocks each company saved, for the walks' checks.
export const savedReminderSections = (states) => [...states.values()]
  .filter((state) => state.reminderPreferences)
  .map((state) => (state.reminderPreferences.dashboard?.sections ?? []).join(', ') || 'aucun');

// The reminder rules, sources and template library of each company: the
// samples (data/reminders.json) at first, then as this run changed them.
// The tokens say nobody's name: the company's first user is the one signed in.
const signedInUser = (ctx) => ctx.company.companyUsers?.[0]?.username ?? '';
const rulesOf = (ctx) => (ctx.state.reminderRules ??= structuredClone(ctx.data.reminderRules ?? []));
const libraryOf = (ctx) => (ctx.state.reminderTemplates ??= structuredClone(ctx.data.reminderTemplates ?? { data: [], meta: { categories: {}, imported: [] } }));
const ruleIndex = (ctx) => rulesOf(ctx).findIndex((rule) => String(rule.id) === ctx.params.id);
const missingRule = [404, { message: 'Ce rappel est introuvable ou appartient à une autre société.' }];

const ruleErrors = (body) => {
  const errors = {};
  if (!['automatic', 'recurring'].includes(body.type)) errors.type = ['Le type de rappel est inconnu.'];
  if (typeof body.title !== 'string' || !body.title.trim()) errors.title = ['Le titre est obligatoire.'];
  return errors;
};

export const reminderRuleRoutes = [
  ['GET', 'main', '/reminder-rules', (ctx) => ({ data: rulesOf(ctx) })],
  ['POST', 'main', '/reminder-rules', (ctx) => {
    const body = bodyObject(ctx);
    if (!body) return [422, { message: 'La règle envoyée est illisible.' }];
    const errors = ruleErrors(body);
    if (Object.keys(errors).length) return [422, { message: 'La règle est incomplète.', errors }];
    const rules = rulesOf(ctx);
    const rule = { ...body, id: Math.max(0, ...rules.map((r) => Number(r.id) || 0)) + 1, pending_count: 0 };
    rules.push(rule);
    if (typeof body.template_key === 'string') {
      const imported = libraryOf(ctx).meta.imported ??= [];
      if (!imported.includes(body.template_key)) imported.push(body.template_key);
    }
    return [201, { data: rule }];
  }],
  ['PUT', 'main', '/reminder-rules/:id', (ctx) => {
    const body = bodyObject(ctx);
    if (!body) return [422, { message: 'La règle envoyée est illisible.' }];
    const at = ruleIndex(ctx);
    if (at < 0) return missingRule;
    const rules = rulesOf(ctx);
    // A partial body ({"active": …}) changes only what it carries.
    const merged = { ...rules[at], ...body, id: rules[at].id };
    const errors = ruleErrors(merged);
    if (Object.keys(errors).length) return [422, { message: 'La règle est incomplète.', errors }];
    rules[at] = merged;
    return { data: merged };
  }],
  ['DELETE', 'main', '/reminder-rules/:id', (ctx) => {
    const at = ruleIndex(ctx);
    if (at < 0) return missingRule;
    rulesOf(ctx).splice(at, 1);
    return [204, null];
  }],
  ['GET', 'main', '/reminder-sources', (ctx) => {
    const sources = ctx.data.reminderSources ?? { data: [], canViewCompany: [] };
    return { data: sources.data, can_view_company: (sources.canViewCompany ?? []).includes(signedInUser(ctx)) };
  }],
  ['GET', 'main', '/reminder-templates', (ctx) => libraryOf(ctx)],
  ['POST', 'main', '/reminder-templates', (ctx) => {
    const body = bodyObject(ctx) ?? {};
    const rule = rulesOf(ctx).find((r) => String(r.id) === String(body.rule_id));
    if (!rule) return missingRule;
    const library = libraryOf(ctx);
    if (!Object.hasOwn(library.meta.categories ?? {}, body.category)) {
      return [422, { errors: { category: ['Choisissez une catégorie de la bibliothèque.'] } }];
    }
    const id = Math.max(100, ...library.data.map((t) => Number(t.id) || 0)) + 1;
    library.data.unshift({
      key: `company-${id}`, id, origin: 'company', category: body.category, type: rule.type, module_code: rule.module_code ?? 'general',
      source_code: rule.source_code ?? null, title: rule.title, description: rule.description ?? '', severity: rule.severity ?? 'normal',
      conditions: rule.conditions ?? {}, recurrence: rule.recurrence ?? {}, notifications: rule.notifications ?? {},
      author: signedInUser(ctx), can_delete: true,
    });
    return [201, { data: library.data[0] }];
  }],
  ['DELETE', 'main', '/reminder-templates/:id', (ctx) => {
    const library = libraryOf(ctx);
    const at = library.data.findIndex((t) => String(t.id) === ctx.params.id && t.can_delete);
    if (at < 0) return [404, { message: 'Ce modèle est introuvable ou ne peut pas être retiré.' }];
    library.data.splice(at, 1);
    return [204, null];
  }],
];
