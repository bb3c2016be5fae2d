// The HR settings of the company (data/rh.json): its settings object, the
// clocking kiosks and their enrolment codes, the time rule versions and the
// open anomalies, the absence types' creation and change, the notification
// templates, rules and supported events. Changes live in the run's state.
const hrOf = (ctx) => ctx.company.rh ?? {};
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const nextSettingsId = (ctx) => (ctx.state.rhNextId = (ctx.state.rhNextId ?? 9000) + 1);
// The same state keys as the leave routes, so a type changed here shows there.
const keptList = (ctx, key) => (ctx.state[key] ??= structuredClone(hrOf(ctx)[key] ?? []));
const found = (list, id) => list.find((entry) => String(entry.id) === id);
const settingsOf = (ctx) => (ctx.state.rhCompanySettings ??= structuredClone(hrOf(ctx).companySettings ?? {}));

export const rhSettingsRoutes = [
  ['GET', 'rh', '/company/settings', (ctx) => settingsOf(ctx)],
  ['PUT', 'rh', '/company/settings', (ctx) => Object.assign(settingsOf(ctx), bodyOf(ctx))],
  ['GET', 'rh', '/kiosk/devices', (ctx) => ({ data: keptList(ctx, 'kiosks') })],
  // A JSON answer: the HR client takes no empty body.
  ['DELETE', 'rh', '/kiosk/devices/:id', (ctx) => {
    const kiosk = found(keptList(ctx, 'kiosks'), ctx.params.id);
    if (!kiosk) return [404, { message: 'Pointeuse introuvable.' }];
    kiosk.status = 'revoked';
    return { data: kiosk };
  }],
  // Six digits, new on every call.
  ['POST', 'rh', '/kiosk/enrollment-codes', (ctx) => {
    const count = (ctx.state.rhEnrollmentCodes = (ctx.state.rhEnrollmentCodes ?? 0) + 1);
    return [201, { code: String(482913 + count * 104729).slice(-6), expires_in: 600 }];
  }],
  ['GET', 'rh', '/time-rules', (ctx) => ({ data: keptList(ctx, 'timeRules') })],
  ['POST', 'rh', '/time-rules', (ctx) => {
    const rule = bodyOf(ctx);
    if (!/^\d{4}-\d{2}-\d{2}$/.test(String(rule.effective_from ?? ''))) return [422, { message: 'La date d’effet doit être au format AAAA-MM-JJ.' }];
    const rules = keptList(ctx, 'timeRules');
    const version = { id: nextSettingsId(ctx), version: 1 + Math.max(0, ...rules.map((known) => Number(known.version) || 0)), ...rule };
    rules.push(version);
    return [201, { data: version }];
  }],
  ['GET', 'rh', '/time-anomalies', (ctx) => {
    const status = ctx.query.get('status');
    return { data: keptList(ctx, 'timeAnomalies').filter((entry) => status === null || entry.status === status) };
  }],
  ['POST', 'rh', '/time-anomalies/:id/resolve', (ctx) => {
    const anomaly = found(keptList(ctx, 'timeAnomalies'), ctx.params.id);
    if (!anomaly) return [404, { message: 'Anomalie introuvable.' }];
    const { status, comment, resolution } = bodyOf(ctx);
    if (!['resolved', 'ignored'].includes(status)) return [422, { message: 'Statut inconnu.' }];
    Object.assign(anomaly, { status, comment, ...(resolution === undefined ? {} : { resolution }) });
    return { data: anomaly };
  }],
  ['POST', 'rh', '/absence-types', (ctx) => {
    const type = bodyOf(ctx);
    if (!String(type.code ?? '').trim() || !String(type.name ?? '').trim()) return [422, { message: 'Le code et le nom sont requis.' }];
    const created = { id: nextSettingsId(ctx), ...type };
    keptList(ctx, 'absenceTypes').push(created);
    return [201, { data: created }];
  }],
  ['PATCH', 'rh', '/absence-types/:id', (ctx) => {
    const type = found(keptList(ctx, 'absenceTypes'), ctx.params.id);
    if (!type) return [404, { message: 'Type d’absence introuvable.' }];
    Object.assign(type, bodyOf(ctx));
    return { data: type };
  }],
  ['GET', 'rh', '/notification-configuration', (ctx) => {
    const templates = keptList(ctx, 'notificationTemplates');
    const rules = keptList(ctx, 'notificationRules').map((rule) => ({
      ...rule, template: found(templates, String(rule.notification_template_id)) ?? null,
    }));
    return { templates, rules, supported_events: hrOf(ctx).notificationEvents ?? [] };
  }],
  ['POST', 'rh', '/notification-templates', (ctx) => {
    const template = bodyOf(ctx);
    if (!String(template.code ?? '').trim() || !String(template.name ?? '').trim()) return [422, { message: 'Le code et le nom sont requis.' }];
    const created = { id: nextSettingsId(ctx), ...template };
    keptList(ctx, 'notificationTemplates').push(created);
    return [201, { data: created }];
  }],
  ['POST', 'rh', '/notification-rules', (ctx) => {
    const rule = bodyOf(ctx);
    if (!(hrOf(ctx).notificationEvents ?? []).includes(rule.event_code)) return [422, { message: 'Événement non pris en charge.' }];
    const created = { id: nextSettingsId(ctx), ...rule };
    keptList(ctx, 'notificationRules').push(created);
    return [201, { data: created }];
  }],
];
