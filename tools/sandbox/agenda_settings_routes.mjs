// The agenda settings API of the management backend: the user's own
// preferences, the company's appointment types, resources, working hours and
// client messages, and the user's calendar-feed password. The sample settings
// (data/agenda.json, "agendaSettings" of a company) hold one manager's company
// and one company whose user may not manage the agenda. Listed before the
// appointment routes, whose "/agenda/:id" would take "/agenda/parametres".
const settingsOf = (ctx) => {
  ctx.state.agendaSettings ??= structuredClone(ctx.company.agendaSettings ?? { visibility: 'nobody', workers: [], types: [], can_manage: false });
  return ctx.state.agendaSettings;
};
// The company's one list of appointment types, as the board and its editor
// read it: a type made, changed or removed in the settings is one there too.
export const agendaTypesOf = (ctx) => settingsOf(ctx).types.map((type) => ({
  id: type.id, name: type.name, color: type.color, icon: type.icon,
  default_duration_minutes: type.duration_minutes, notify_client: type.notify_client !== false, active: type.active !== false,
}));
const textList = (value) => (Array.isArray(value) && value.every((entry) => typeof entry === 'string') ? value : null);

// The type as the settings list it, from the body the types section sends.
const typeFields = (body) => {
  const name = typeof body?.name === 'string' ? body.name.trim() : '';
  if (!name) return { refusal: 'Le nom est requis.' };
  const duration = body?.default_duration_minutes;
  if (!Number.isInteger(duration) || duration < 5 || duration > 1440) return { refusal: 'La durée doit être comprise entre 5 et 1440 minutes.' };
  return {
    fields: {
      name, color: String(body.color ?? '#475467'), duration_minutes: duration, icon: body.icon ?? null,
      with_client: body.with_client !== false, notify_client: body.notify_client !== false, active: body.active !== false,
      work_type: typeof body.work_type === 'string' && body.work_type.trim() ? body.work_type.trim() : null,
    },
  };
};

// The resource as the settings list it, from the body the resources section sends.
const resourceFields = (settings, body) => {
  const name = typeof body?.name === 'string' ? body.name.trim() : '';
  if (!name) return { refusal: 'Le nom est requis.' };
  const category = String(body?.category ?? 'equipment');
  const description = typeof body?.description === 'string' && body.description.trim() ? body.description.trim() : null;
  return {
    fields: {
      name, category, category_label: settings.categories?.[category] ?? '', color: String(body?.color ?? '#475467'),
      active: body?.active !== false, description,
    },
  };
};
const refusedUnlessManager = (settings) => (settings.can_manage ? null : [403, { message: 'Tu ne peux pas gérer l’agenda.' }]);
const clock = /^\d{1,2}:\d{2}$/;
// A week of the hours grid ("1" to "7", each {start, end}, "" when closed) as listed days.
const weekOf = (days) => {
  if (!days || typeof days !== 'object') return null;
  const week = [];
  for (let weekday = 1; weekday <= 7; weekday += 1) {
    const day = days[String(weekday)] ?? {};
    const start = typeof day.start === 'string' && day.start ? day.start : null;
    const end = typeof day.end === 'string' && day.end ? day.end : null;
    if ((start && !clock.test(start)) || (end && !clock.test(end))) return null;
    week.push({ weekday, start, end });
  }
  return week;
};
const password = () => Array.from({ length: 24 }, () => 'abcdefghijkmnpqrstuvwxyz23456789'[Math.floor(Math.random() * 32)]).join('');

export const agendaSettingsRoutes = [
  ['GET', 'gestion', '/agenda/parametres', (ctx) => ({ data: settingsOf(ctx) })],
  ['PUT', 'gestion', '/agenda/parametres', (ctx) => {
    const settings = settingsOf(ctx);
    const visibility = ctx.body?.visibility;
    if (!Object.keys(settings.visibilities ?? {}).includes(visibility)) return [422, { message: 'Visibilité inconnue.' }];
    const visible = textList(ctx.body?.visible_workers);
    const columns = textList(ctx.body?.columns);
    if (!visible || !columns) return [422, { message: 'Listes de collaborateurs invalides.' }];
    Object.assign(settings, { visibility, visible_workers: visible, columns });
    return { message: 'Paramètres enregistrés.' };
  }],
  ['POST', 'gestion', '/agenda/types', (ctx) => {
    const settings = settingsOf(ctx);
    if (!settings.can_manage) return [403, { message: 'Tu ne peux pas gérer l’agenda.' }];
    const { refusal, fields } = typeFields(ctx.body);
    if (refusal) return [422, { message: refusal }];
    const id = Math.max(0, ...settings.types.map((type) => Number(type.id) || 0)) + 1;
    settings.types.push({ id, ...fields });
    return [201, { data: { id }, message: 'Type créé.' }];
  }],
  ['PUT', 'gestion', '/agenda/types/:id', (ctx) => {
    const settings = settingsOf(ctx);
    if (!settings.can_manage) return [403, { message: 'Tu ne peux pas gérer l’agenda.' }];
    const type = settings.types.find((entry) => String(entry.id) === ctx.params.id);
    if (!type) return [404, { message: 'Type de rendez-vous introuvable.' }];
    const { refusal, fields } = typeFields(ctx.body);
    if (refusal) return [422, { message: refusal }];
    Object.assign(type, fields);
    return { data: { id: type.id } };
  }],
  ['DELETE', 'gestion', '/agenda/types/:id', (ctx) => {
    const settings = settingsOf(ctx);
    if (!settings.can_manage) return [403, { message: 'Tu ne peux pas gérer l’agenda.' }];
    if (!settings.types.some((entry) => String(entry.id) === ctx.params.id)) return [404, { message: 'Type de rendez-vous introuvable.' }];
    settings.types = settings.types.filter((entry) => String(entry.id) !== ctx.params.id);
    return { message: 'Type supprimé.' };
  }],
  ['POST', 'gestion', '/agenda/ressources', (ctx) => {
    const settings = settingsOf(ctx);
    const refused = refusedUnlessManager(settings);
    if (refused) return refused;
    const { refusal, fields } = resourceFields(settings, ctx.body);
    if (refusal) return [422, { message: refusal }];
    settings.resources ??= [];
    const id = Math.max(0, ...settings.resources.map((entry) => Number(entry.id) || 0)) + 1;
    settings.resources.push({ id, ...fields });
    return [201, { data: { id }, message: 'Ressource créée.' }];
  }],
  ['PUT', 'gestion', '/agenda/ressources/:id', (ctx) => {
    const settings = settingsOf(ctx);
    const refused = refusedUnlessManager(settings);
    if (refused) return refused;
    const resource = (settings.resources ?? []).find((entry) => String(entry.id) === ctx.params.id);
    if (!resource) return [404, { message: 'Ressource introuvable.' }];
    const { refusal, fields } = resourceFields(settings, ctx.body);
    if (refusal) return [422, { message: refusal }];
    Object.assign(resource, fields);
    return { data: { id: resource.id } };
  }],
  ['DELETE', 'gestion', '/agenda/ressources/:id', (ctx) => {
    const settings = settingsOf(ctx);
    const refused = refusedUnlessManager(settings);
    if (refused) return refused;
    if (!(settings.resources ?? []).some((entry) => String(entry.id) === ctx.params.id)) return [404, { message: 'Ressource introuvable.' }];
    settings.resources = settings.resources.filter((entry) => String(entry.id) !== ctx.params.id);
    return { message: 'Ressource supprimée.' };
  }],
  // A fresh password each time, shown once: the settings never carry it.
  ['POST', 'gestion', '/agenda/caldav/jeton', (ctx) => {
    const settings = settingsOf(ctx);
    const me = (settings.workers ?? []).find((worker) => worker.is_me);
    const url = settings.caldav?.url || 'https://cal.example.test/dav/';
    const user = settings.caldav?.user || (me ? me.name.toLowerCase().replace(/ /g, '.') : 'agenda');
    settings.caldav = { active: true, url, user, last_used_at: null };
    return { data: { password: password(), url, user } };
  }],
  ['DELETE', 'gestion', '/agenda/caldav/jeton', (ctx) => {
    const settings = settingsOf(ctx);
    settings.caldav = { ...(settings.caldav ?? { url: '', user: '' }), active: false, last_used_at: null };
    return { message: 'Jeton révoqué.' };
  }],
  ['PUT', 'gestion', '/agenda/horaires', (ctx) => {
    const settings = settingsOf(ctx);
    const refused = refusedUnlessManager(settings);
    if (refused) return refused;
    const week = weekOf(ctx.body?.days);
    if (!week) return [422, { message: 'Horaires invalides.' }];
    settings.hours ??= { company: [], workers: [] };
    const worker = ctx.body?.keycloak_id;
    if (worker === undefined) {
      settings.hours.company = week;
      return { message: 'Horaires enregistrés.' };
    }
    const known = (settings.workers ?? []).find((entry) => entry.keycloak_id === worker);
    if (!known) return [404, { message: 'Collaborateur introuvable.' }];
    const hours = settings.hours.workers.find((entry) => entry.keycloak_id === worker);
    if (hours) Object.assign(hours, { own: true, days: week });
    else settings.hours.workers.push({ keycloak_id: worker, name: known.name, own: true, days: week });
    return { message: 'Horaires enregistrés.' };
  }],
  ['PUT', 'gestion', '/agenda/messages', (ctx) => {
    const settings = settingsOf(ctx);
    const refused = refusedUnlessManager(settings);
    if (refused) return refused;
    const body = ctx.body ?? {};
    const hour = body.reminder_hours;
    if (!Number.isInteger(hour) || typeof body.quiet_start !== 'string' || typeof body.quiet_end !== 'string' || typeof body.events !== 'object') {
      return [422, { message: 'Réglages des messages invalides.' }];
    }
    settings.messages ??= { events: [], channels: {} };
    for (const event of settings.messages.events) {
      const sent = body.events[event.key];
      if (!sent) continue;
      Object.assign(event, {
        enabled: sent.enabled === true, channel: String(sent.channel ?? 'both'), subject: String(sent.subject ?? ''), body: String(sent.body ?? ''),
      });
    }
    Object.assign(settings.messages, { reminder_hours: hour, quiet_start: body.quiet_start, quiet_end: body.quiet_end });
    return { message: 'Messages enregistrés.' };
  }],
];
