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
