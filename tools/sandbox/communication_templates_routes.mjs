// The messaging engine's templates and the shared mailboxes' settings
// (data/communication_templates.json). A template keeps one version per
// channel and locale; a saved one becomes the company's own, a reset gives
// the default back. The preview fills "{{name}}" from sample values; an SMS
// preview counts its characters and segments. A mailbox's password is never
// kept nor sent back; the test fails for the sample marked "failing".
const templatesOf = (ctx) => (ctx.state.communicationTemplates ??= structuredClone(ctx.company.communicationTemplates ?? []));
const defaultsOf = (ctx) => ctx.company.communicationTemplates ?? [];
const findTemplate = (ctx) => templatesOf(ctx).find((t) => t.key === ctx.params.key);
const mailboxesOf = (ctx) => (ctx.state.mailboxSettings ??= structuredClone(ctx.company.mailboxSettings ?? []));
const findMailbox = (ctx) => mailboxesOf(ctx).find((m) => String(m.id) === ctx.params.id);
const nextId = (rows) => rows.reduce((top, row) => Math.max(top, Number(row.id) || 0), 0) + 1;
const channels = ['email', 'sms', 'whatsapp'];
const locales = ['fr', 'nl', 'en', 'es'];

const samples = { client: 'Mme Janssens', numero: 'F-2026-0142', montant: '128,45 €', lien: 'https://pay.example/F-2026-0142', prenom: 'Lucie', offre: 'la galette aux pommes' };
const filled = (text) => String(text ?? '').replace(/\{\{\s*([\w.]+)\s*\}\}/g, (whole, name) => samples[name] ?? whole);

function customized(template) {
  const out = [];
  for (const [channel, byLocale] of Object.entries(template.channels ?? {}))
    for (const [locale, version] of Object.entries(byLocale ?? {})) if (version?.custom) out.push(`${channel}/${locale}`);
  return out;
}

const summary = (template) => ({ key: template.key, label: template.label, priority: template.priority, customized: customized(template) });
const versionPath = (ctx) => (channels.includes(ctx.params.channel) && locales.includes(ctx.params.locale) ? null : [422, { message: 'Canal ou langue inconnus.' }]);

// What a mailbox form may send, as stored: the password only marks one as stored.
function applyMailbox(mailbox, body) {
  const errors = {};
  const label = String(body?.label ?? '').trim();
  const email = String(body?.email ?? '').trim();
  if (!label) errors.label = ['Le libellé est requis.'];
  if (!email.includes('@')) errors.email = ['Adresse e-mail invalide.'];
  if (!mailbox && !String(body?.password ?? '')) errors.password = ['Le mot de passe est requis.'];
  if (Object.keys(errors).length) return [422, { message: 'Données invalides.', errors }];
  const next = { ...(mailbox ?? { last_error: null, last_checked_at: null, users: [] }) };
  for (const key of ['label', 'email', 'username', 'imap_host', 'imap_encryption', 'smtp_host', 'smtp_encryption', 'sent_folder', 'archive_folder', 'trash_folder', 'signature'])
    next[key] = typeof body[key] === 'string' ? body[key] : next[key] ?? '';
  next.imap_port = Number(body.imap_port) || 993;
  next.smtp_port = Number(body.smtp_port) || 465;
  next.active = body.active === true;
  if (Array.isArray(body.users)) next.users = body.users.map((u) => ({ user_ref: u.user_ref, name: u.name, email: u.email }));
  else if (!mailbox) next.users = [{ user_ref: 'u-1', name: 'Marie Dupont', email: 'marie@boulangerie-dupont.example' }];
  if (body.password) next.password_stored = true;
  return next;
}

const shown = (mailbox) => {
  const { failing, password_stored, ...rest } = mailbox;
  return rest;
};

export const communicationTemplatesRoutes = [
  ['GET', 'gestion', '/communication/templates', (ctx) => ({ data: templatesOf(ctx).map(summary) })],
  ['GET', 'gestion', '/communication/templates/:key', (ctx) => {
    const template = findTemplate(ctx);
    if (!template) return [404, { message: 'Modèle introuvable.' }];
    return { data: { label: template.label, variables: template.variables ?? {}, channels: template.channels ?? {} } };
  }],
  ['PUT', 'gestion', '/communication/templates/:key/:channel/:locale', (ctx) => {
    const template = findTemplate(ctx);
    if (!template) return [404, { message: 'Modèle introuvable.' }];
    const wrong = versionPath(ctx);
    if (wrong) return wrong;
    const { channel, locale } = ctx.params;
    const byLocale = ((template.channels ??= {})[channel] ??= {});
    const before = byLocale[locale] ?? {};
    const version = { ...before, custom: true, version: before.custom ? (Number(before.version) || 0) + 1 : 1 };
    for (const key of ['subject', 'body', 'whatsapp_template']) if (typeof ctx.body?.[key] === 'string') version[key] = ctx.body[key];
    if (Array.isArray(ctx.body?.whatsapp_parameters)) version.whatsapp_parameters = ctx.body.whatsapp_parameters.map(String);
    byLocale[locale] = version;
    return { data: version };
  }],
  ['DELETE', 'gestion', '/communication/templates/:key/:channel/:locale', (ctx) => {
    const template = findTemplate(ctx);
    if (!template) return [404, { message: 'Modèle introuvable.' }];
    const wrong = versionPath(ctx);
    if (wrong) return wrong;
    const { channel, locale } = ctx.params;
    const original = defaultsOf(ctx).find((t) => t.key === template.key)?.channels?.[channel]?.[locale];
    const byLocale = ((template.channels ??= {})[channel] ??= {});
    if (original && !original.custom) byLocale[locale] = structuredClone(original);
    else delete byLocale[locale];
    return { data: {} };
  }],
  ['POST', 'gestion', '/communication/templates/:key/preview', (ctx) => {
    if (!findTemplate(ctx)) return [404, { message: 'Modèle introuvable.' }];
    const channel = ctx.body?.channel;
    const draft = ctx.body?.draft ?? {};
    const body = filled(draft.body);
    if (channel === 'email') {
      // The e-mail is wrapped the way it leaves: a paragraph when the text holds no markup.
      const html = /<\w/.test(body) ? body : `<p>${body.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</p>`;
      return { data: { subject: filled(draft.subject), body: `${html}<p><i>Boulangerie Dupont — Rue du Four 12, 1000 Bruxelles</i></p>` } };
    }
    const characters = [...body].length;
    const segments = characters <= 160 ? 1 : Math.ceil(characters / 153);
    return { data: { body, sms: { characters, segments } } };
  }],
  ['POST', 'gestion', '/communication/templates/:key/test', (ctx) => {
    if (!findTemplate(ctx)) return [404, { message: 'Modèle introuvable.' }];
    if (!String(ctx.body?.recipient ?? '').trim()) return [422, { message: 'Données invalides.', errors: { recipient: ['Le destinataire est requis.'] } }];
    return { data: { queued: true } };
  }],

  ['GET', 'gestion', '/mail/settings/mailboxes', (ctx) => ({
    data: mailboxesOf(ctx).map((m) => ({ id: m.id, label: m.label, email: m.email, active: m.active, last_error: m.last_error, last_checked_at: m.last_checked_at, users: m.users })),
  })],
  ['GET', 'gestion', '/mail/settings/mailboxes/:id', (ctx) => {
    const mailbox = findMailbox(ctx);
    return mailbox ? { data: shown(mailbox) } : [404, { message: 'Boîte mail introuvable.' }];
  }],
  ['POST', 'gestion', '/mail/settings/mailboxes', (ctx) => {
    const stored = applyMailbox(null, ctx.body);
    if (Array.isArray(stored)) return stored;
    const mailbox = { id: nextId(mailboxesOf(ctx)), ...stored };
    mailboxesOf(ctx).push(mailbox);
    return [201, { data: shown(mailbox) }];
  }],
  ['PUT', 'gestion', '/mail/settings/mailboxes/:id', (ctx) => {
    const mailbox = findMailbox(ctx);
    if (!mailbox) return [404, { message: 'Boîte mail introuvable.' }];
    const stored = applyMailbox(mailbox, ctx.body);
    if (Array.isArray(stored)) return stored;
    Object.assign(mailbox, stored);
    return { data: shown(mailbox) };
  }],
  ['DELETE', 'gestion', '/mail/settings/mailboxes/:id', (ctx) => {
    const list = mailboxesOf(ctx);
    const index = list.findIndex((m) => String(m.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Boîte mail introuvable.' }];
    list.splice(index, 1);
    return { data: {} };
  }],
  ['POST', 'gestion', '/mail/settings/mailboxes/:id/test', (ctx) => {
    const mailbox = findMailbox(ctx);
    if (!mailbox) return [404, { message: 'Boîte mail introuvable.' }];
    mailbox.last_checked_at = new Date().toISOString();
    if (mailbox.failing) {
      mailbox.last_error = 'Identifiants refusés par le serveur IMAP.';
      return [422, { ok: false, message: 'Connexion impossible : identifiants refusés.', errors: { imap: ['Identifiants refusés par le serveur IMAP.'] } }];
    }
    mailbox.last_error = null;
    return { ok: true, message: 'Connexion réussie.' };
  }],
  ['GET', 'gestion', '/mail/settings/collaborators', (ctx) => {
    const q = String(ctx.query?.get?.('q') ?? ctx.query?.q ?? '').trim().toLowerCase();
    const all = ctx.company.mailCollaborators ?? [];
    return { data: q ? all.filter((c) => `${c.name} ${c.email}`.toLowerCase().includes(q)) : all };
  }],
];
