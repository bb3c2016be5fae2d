// The messaging engine's settings (data/communication_settings.json): the
// company's sending methods with the providers a new one may use and the
// platform's own e-mail service, the branding, the quota caps and the
// opt-outs. Secrets are write-only: a method tells which ones are stored,
// never their values, and the sandbox keeps none of what it is sent.
const methodsOf = (ctx) => (ctx.state.communicationSendingMethods ??= structuredClone(ctx.company.communicationSendingMethods ?? []));
const providersOf = (ctx) => ctx.company.communicationProviders ?? [];
const optOutsOf = (ctx) => (ctx.state.communicationOptOuts ??= structuredClone(ctx.company.communicationOptOuts ?? []));
const quotasOf = (ctx) => (ctx.state.communicationQuotas ??= structuredClone(ctx.company.communicationQuotas ?? []));
const findMethod = (ctx) => methodsOf(ctx).find((method) => String(method.id) === ctx.params.id);
const nextId = (rows) => rows.reduce((top, row) => Math.max(top, Number(row.id) || 0), 0) + 1;

// A body's method as stored: the provider's label, the settings it names,
// the secrets typed now marked stored beside those already stored.
function applyMethod(ctx, method, body) {
  const provider = providersOf(ctx).find((p) => p.channel === body?.channel && p.provider === body?.provider);
  if (!provider && !(method && method.channel === body?.channel && method.provider === body?.provider)) {
    return [422, { message: 'Données invalides.', errors: { provider: ['Ce fournisseur n’est pas proposé.'] } }];
  }
  const name = String(body?.name ?? '').trim();
  if (!name) return [422, { message: 'Données invalides.', errors: { name: ['Le nom est requis.'] } }];
  const settings = body.settings && typeof body.settings === 'object' ? body.settings : {};
  const missing = Object.entries(provider?.settings ?? {}).find(([key, definition]) => definition.required && (settings[key] ?? '') === '');
  if (missing) return [422, { message: 'Données invalides.', errors: { [`settings.${missing[0]}`]: ['Ce champ est requis.'] } }];
  const secrets = { ...(method?.secrets ?? {}) };
  for (const [key, value] of Object.entries(body.secrets ?? {})) if (String(value ?? '').trim()) secrets[key] = true;
  const oauth = provider ? provider.oauth ?? null : method.oauth ?? null;
  return {
    ...(method ?? {}),
    name,
    channel: body.channel,
    provider: body.provider,
    provider_label: provider?.label ?? method?.provider_label ?? body.provider,
    active: body.active !== false,
    settings,
    secrets,
    oauth,
    oauth_connected: oauth ? method?.oauth_connected === true : false,
    connected_email: method?.connected_email ?? null,
  };
}

export const communicationSettingsRoutes = [
  ['GET', 'gestion', '/communication/sending-methods', (ctx) => ({
    data: methodsOf(ctx),
    providers: providersOf(ctx),
    platform: ctx.company.communicationPlatform ?? null,
  })],
  ['POST', 'gestion', '/communication/sending-methods', (ctx) => {
    const stored = applyMethod(ctx, null, ctx.body);
    if (Array.isArray(stored)) return stored;
    const method = { id: nextId(methodsOf(ctx)), ...stored };
    methodsOf(ctx).push(method);
    return [201, { data: method }];
  }],
  ['PUT', 'gestion', '/communication/sending-methods/:id', (ctx) => {
    const method = findMethod(ctx);
    if (!method) return [404, { message: 'Méthode d’envoi introuvable.' }];
    const stored = applyMethod(ctx, method, ctx.body);
    if (Array.isArray(stored)) return stored;
    Object.assign(method, stored);
    return { data: method };
  }],
  ['DELETE', 'gestion', '/communication/sending-methods/:id', (ctx) => {
    const methods = methodsOf(ctx);
    const at = methods.findIndex((method) => String(method.id) === ctx.params.id);
    if (at < 0) return [404, { message: 'Méthode d’envoi introuvable.' }];
    methods.splice(at, 1);
    return { data: null };
  }],
  ['POST', 'gestion', '/communication/sending-methods/:id/test', (ctx) => {
    if (!findMethod(ctx)) return [404, { message: 'Méthode d’envoi introuvable.' }];
    if (!String(ctx.body?.recipient ?? '').trim()) return [422, { message: 'Données invalides.', errors: { recipient: ['Le destinataire est requis.'] } }];
    return { data: { status: 'queued' } };
  }],
  ['POST', 'gestion', '/communication/sending-methods/:id/oauth/start', (ctx) => {
    const method = findMethod(ctx);
    if (!method) return [404, { message: 'Méthode d’envoi introuvable.' }];
    if (!method.oauth) return [422, { message: 'Cette méthode ne se connecte pas par OAuth.' }];
    return { data: { url: `${ctx.origin}/oauth/consent?method=${encodeURIComponent(method.id)}` } };
  }],

  ['GET', 'gestion', '/communication/branding', (ctx) => ({ data: (ctx.state.communicationBranding ??= structuredClone(ctx.company.communicationBranding ?? {})) })],
  ['PUT', 'gestion', '/communication/branding', (ctx) => {
    const keys = ['company_name', 'logo_url', 'primary_color', 'signature', 'footer'];
    const color = ctx.body?.primary_color;
    if (color != null && !/^#[0-9a-fA-F]{6}$/.test(color)) {
      return [422, { message: 'Données invalides.', errors: { primary_color: ['La couleur doit être au format #RRGGBB.'] } }];
    }
    ctx.state.communicationBranding = Object.fromEntries(keys.map((key) => [key, ctx.body?.[key] ?? null]));
    return { data: ctx.state.communicationBranding };
  }],

  ['PUT', 'gestion', '/communication/quotas/:channel', (ctx) => {
    const row = quotasOf(ctx).find((quota) => quota.channel === ctx.params.channel);
    if (!row || row.channel === 'peppol') return [404, { message: 'Canal inconnu.' }];
    const { per_minute: perMinute, per_day: perDay } = ctx.body ?? {};
    if (!Number.isInteger(perMinute) || !Number.isInteger(perDay) || perMinute < 0 || perDay < 0) {
      return [422, { message: 'Données invalides.', errors: { per_day: ['Les plafonds sont des nombres entiers positifs.'] } }];
    }
    Object.assign(row, { per_minute: perMinute, per_day: perDay });
    return { data: row };
  }],

  ['GET', 'gestion', '/communication/opt-outs', (ctx) => {
    const rows = optOutsOf(ctx);
    const perPage = 30;
    const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
    const q = (ctx.query.get('q') ?? '').toLowerCase();
    const found = rows.filter((row) => !q || row.recipient.toLowerCase().includes(q));
    return {
      data: found.slice((current - 1) * perPage, current * perPage),
      meta: { current_page: current, last_page: Math.max(1, Math.ceil(found.length / perPage)), total: found.length },
    };
  }],
  ['POST', 'gestion', '/communication/opt-outs', (ctx) => {
    const channel = ctx.body?.channel;
    const recipient = String(ctx.body?.recipient ?? '').trim();
    if (!['email', 'sms', 'whatsapp'].includes(channel) || !recipient) {
      return [422, { message: 'Données invalides.', errors: { recipient: ['Le destinataire est requis.'] } }];
    }
    const row = { id: nextId(optOutsOf(ctx)), recipient, channel, created_at: new Date().toISOString() };
    optOutsOf(ctx).unshift(row);
    return [201, { data: row }];
  }],
  ['DELETE', 'gestion', '/communication/opt-outs/:id', (ctx) => {
    const rows = optOutsOf(ctx);
    const at = rows.findIndex((row) => String(row.id) === ctx.params.id);
    if (at < 0) return [404, { message: 'Désinscription introuvable.' }];
    rows.splice(at, 1);
    return { data: null };
  }],
];
