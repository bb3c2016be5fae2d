// The e-mails linked to records ("/mail/linked-…"): the record search in
// five groups, the suggestions for a message (one of them already linked
// in the sample), linking by uid or by Message-ID, unlinking, and per
// record the list of stored copies, their details (HTML with a remote
// picture, skipped attachments), attachment bytes, the copy into a
// document and the proposed recipient. One message of the first inbox is
// linked from the start to the client Claire Lambert and to a draft.
import { mailMessageOf } from './mail_routes.mjs';
import { samplePng } from './images.mjs';
import { file, samplePdf } from './router.mjs';

const GROUPS = ['clients', 'chantiers', 'documents', 'purchases', 'interventions'];
const SUGGESTION_GROUPS = GROUPS.slice(0, 4);

const linksOf = (ctx) => {
  ctx.state.mailLinks ??= structuredClone(ctx.company.mailLinks ?? { records: {}, suggestions: {}, links: [] });
  const state = ctx.state.mailLinks;
  state.nextLink ??= Math.max(40, ...state.links.map((l) => Number(l.id))) + 1;
  state.nextTarget ??= Math.max(0, ...state.links.flatMap((l) => l.targets.map((t) => Number(t.id)))) + 1;
  return state;
};

// The stored copy of a linked message, taken when it was linked.
function copyOf(box, message) {
  const html = message.html
    ? `${message.html}<p><img src="https://images.example.test/signature.png" alt="signature"></p>`
    : '';
  return {
    subject: message.subject, from: message.from, to: message.to, date: message.date, mailbox: { label: box.label },
    attachments: message.attachments.map((a) => ({ id: a.index, name: a.name, mime: a.mime })),
    html, body: message.body ?? '', body_truncated: false,
  };
}

function link(ctx, found, targets) {
  if (!found) return [404, { message: 'E-mail introuvable.' }];
  if (!Array.isArray(targets) || targets.length === 0) return [422, { errors: { targets: ['Choisissez au moins une fiche.'] } }];
  const state = linksOf(ctx);
  const { box, message } = found;
  let entry = state.links.find((l) => l.mailbox === String(box.id) && l.folder === message.folder && l.uid === message.uid);
  if (!entry) {
    entry = { id: state.nextLink++, mailbox: String(box.id), folder: message.folder, uid: message.uid, partial: false, skipped_attachments: [],
      linked_by: { name: 'Marie Dupont' }, linked_at: new Date().toISOString(), targets: [] };
    state.links.push(entry);
  }
  for (const target of targets) {
    const key = `${target.type}:${target.id}`;
    if (entry.targets.some((t) => `${t.type}:${t.target_id}` === key)) continue;
    entry.targets.push({ id: state.nextTarget++, app: target.app ?? 'gestion', type: String(target.type), target_id: String(target.id), label: target.label ?? '' });
  }
  return { data: { id: entry.id, targets: entry.targets } };
}

// The link and its message as the mailbox holds it now.
function storedOf(ctx, entry) {
  const found = mailMessageOf(ctx, entry.mailbox, entry.folder, { uid: entry.uid });
  return found ? { entry, box: found.box, message: found.message } : null;
}

const byId = (ctx) => {
  const entry = linksOf(ctx).links.find((l) => String(l.id) === ctx.params.id);
  return entry ? storedOf(ctx, entry) : null;
};
const missingLink = [404, { message: 'E-mail lié introuvable.' }];

export const mailLinksRoutes = [
  ['GET', 'gestion', '/mail/linked-emails/lookup', (ctx) => {
    const mailbox = ctx.query.get('mailbox');
    const folder = ctx.query.get('folder');
    const uid = ctx.query.get('uid');
    const messageId = ctx.query.get('message_id');
    const found = linksOf(ctx).links.filter((l) => l.mailbox === mailbox && ((l.folder === folder && l.uid === uid)
      || (messageId && mailMessageOf(ctx, l.mailbox, l.folder, { uid: l.uid })?.message.message_id === messageId)));
    return { data: found.map((l) => ({ id: l.id, targets: l.targets })) };
  }],

  ['GET', 'gestion', '/mail/linked-suggestions', (ctx) => {
    const found = mailMessageOf(ctx, ctx.query.get('mailbox'), ctx.query.get('folder') ?? 'INBOX', { uid: ctx.query.get('uid') });
    const proposed = (found && linksOf(ctx).suggestions[found.message.from?.email]) ?? {};
    return { data: Object.fromEntries(SUGGESTION_GROUPS.map((group) => [group, proposed[group] ?? []])) };
  }],

  ['GET', 'gestion', '/mail/linked-targets', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const { records } = linksOf(ctx);
    const hit = (r) => q.length >= 2 && `${r.label} ${r.hint ?? ''}`.toLowerCase().includes(q);
    return { data: Object.fromEntries(GROUPS.map((group) => [group, (records[group] ?? []).filter(hit).map(({ email, ...shown }) => shown)])) };
  }],

  ['POST', 'gestion', '/mail/linked-emails/by-message', (ctx) => link(ctx,
    mailMessageOf(ctx, ctx.body?.mailbox, ctx.body?.folder ?? 'INBOX.Sent', { messageId: ctx.body?.message_id }), ctx.body?.targets)],

  ['POST', 'gestion', '/mail/linked-emails', (ctx) => link(ctx,
    mailMessageOf(ctx, ctx.body?.mailbox, ctx.body?.folder ?? 'INBOX', { uid: ctx.body?.uid }), ctx.body?.targets)],

  ['DELETE', 'gestion', '/mail/linked-emails/:id/targets/:target', (ctx) => {
    const state = linksOf(ctx);
    const entry = state.links.find((l) => String(l.id) === ctx.params.id);
    const before = entry?.targets.length ?? 0;
    if (!entry || !(entry.targets = entry.targets.filter((t) => String(t.id) !== ctx.params.target)) || entry.targets.length === before)
      return [404, { message: 'Lien introuvable.' }];
    if (entry.targets.length === 0) state.links = state.links.filter((l) => l !== entry);
    return { data: {} };
  }],

  ['GET', 'gestion', '/mail/linked-emails', (ctx) => {
    const type = ctx.query.get('type');
    const id = ctx.query.get('id');
    const listed = linksOf(ctx).links
      .filter((l) => l.targets.some((t) => t.type === type && t.target_id === id))
      .map((l) => storedOf(ctx, l))
      .filter(Boolean)
      .map(({ entry, box, message }) => {
        const { html, body, body_truncated: truncated, ...shown } = copyOf(box, message);
        return { id: entry.id, ...shown, partial: entry.partial, linked_by: entry.linked_by, linked_at: entry.linked_at };
      })
      .sort((a, b) => b.date.localeCompare(a.date));
    return { data: listed };
  }],

  ['GET', 'gestion', '/mail/linked-emails/:id', (ctx) => {
    const stored = byId(ctx);
    if (!stored) return missingLink;
    const { html, body, body_truncated: truncated } = copyOf(stored.box, stored.message);
    return { data: { html, body, body_truncated: truncated, skipped_attachments: stored.entry.skipped_attachments ?? [] } };
  }],

  ['GET', 'gestion', '/mail/linked-emails/:id/attachments/:attachment', (ctx) => {
    const stored = byId(ctx);
    const attachment = stored?.message.attachments.find((a) => String(a.index) === ctx.params.attachment);
    if (!attachment) return [404, { message: 'Pièce jointe introuvable.' }];
    const bytes = attachment.bytes?.() ?? (attachment.mime.includes('pdf') ? samplePdf(attachment.name) : samplePng('#2563eb', 64, 48));
    return file(bytes, attachment.mime.split(';')[0].trim().toLowerCase(), attachment.name);
  }],

  ['POST', 'gestion', '/mail/linked-emails/:id/attachments/:attachment/copy', (ctx) => {
    const stored = byId(ctx);
    const attachment = stored?.message.attachments.find((a) => String(a.index) === ctx.params.attachment);
    if (!attachment) return [404, { message: 'Pièce jointe introuvable.' }];
    const target = ctx.body?.target ?? {};
    if (target.type !== 'document') return [422, { message: 'Seul un document reçoit des pièces jointes.' }];
    return { message: `${attachment.name} ajouté aux pièces jointes du document.` };
  }],

  ['GET', 'gestion', '/mail/linked-recipient', (ctx) => {
    const { records } = linksOf(ctx);
    const record = (records.clients ?? []).find((r) => ctx.query.get('type') === 'client' && r.id === ctx.query.get('id') && r.email);
    return { data: record ? { email: record.email, name: record.label } : null };
  }],
];
