// The agenda settings API of the management backend: the user's own
// preferences and the company's appointment types. The sample settings
// (data/agenda.json, "agendaSettings" of a company) hold one manager's company
// and one company whose user may not manage the agenda. Listed before the
// appointment routes, whose "/agenda/:id" would take "/agenda/parametres".
const settingsOf = (ctx) => {
  ctx.state.agendaSettings ??= structuredClone(ctx.company.agendaSettings ?? { visibility: 'nobody', workers: [], types: [], can_manage: false });
  return ctx.state.agendaSettings;
};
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
];
