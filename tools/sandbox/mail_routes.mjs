// The shared mailboxes of the management backend ("/mail"): two mailboxes,
// their folders (one without a display name), 40 messages in the first
// inbox, 25 to a page, with search and the unread filter; bodies taken from
// the tests' e-mail corpus; a conversation with a sent entry; PNG, WebP and
// PDF attachments as raw bytes; flags, moves, the preview and the send (JSON,
// or multipart when files go with it). Each company's run keeps its own
// changes.
import { readFileSync } from 'node:fs';

import { samplePng } from './images.mjs';
import { file, samplePdf } from './router.mjs';

const corpus = (name) => readFileSync(new URL(`../../tests/kit/email_corpus/${name}`, import.meta.url), 'utf8');
// A 64 by 48 WebP picture (a blue tile with an amber disc).
const sampleWebp = Buffer.from(
  'UklGRowBAABXRUJQVlA4IIABAAAwDACdASpAADAAPo06l0elI6IhMrSbMKARiWwAxyftfcejfihwrPYD8cL4z7QG2A8wHQW9AD/Af3LrAPQA8rX9kPhA/c70ZokDWB4AFK6M1f+SWUxGsrYbmHdY2ulhG6f5GPaUk0PWHCwAAP7udn//tLOpZ1K8y//lJMv1MAxuCwJqjPZ7UIMr53F/lzm98hSD0QW829naP0yDlkb5fPiV4g50vQ2EDTmBcZPTCFDPTXslnX6o2EgrB9rYsqZAULHd/zVtakSfWwj0yd/x8erVMZHHvyF00DkXVARUftXlx5wLf1fl9phbMXFxJ+GEvpuF923EPTSHxSpJmtOtaSC1XcUVANaWiPEj4ke9Wx0cum9jZ0MQw1kaBuFzmNT7y0JlEUmG6XalhOcUrHbpXvMlBm3NOyfbXgrfV0KLJ47KdcJhDkZLcxrv7AGjVrSNPVR8pukKJojhz3HeJE7WzW7+T/zlvnvBbSi/eAXdQKAAVQdi4JnBwrzUG1gCXo5LIAA=',
  'base64',
);

const PER_PAGE = 25;
const SENDERS = [
  { name: 'Sophie Lambert', email: 'sophie@lambert.example' },
  { name: 'Jean Martin', email: 'jean.martin@menuiserie-martin.example' },
  { name: '', email: 'factures@fournisseur.example' },
  { name: 'Boulangerie Dupont', email: 'nouvelles@boulangerie-dupont.example' },
];
const SUBJECTS = ['Commande de la semaine', 'Question sur la facture', 'Livraison de mardi', 'Rendez-vous', 'Devis pour la vitrine'];

function mailboxesOf(ctx) {
  if (ctx.state.mail) return ctx.state.mail;
  const domain = String(ctx.req?.headers?.['x-vortan-company-slug'] ?? 'societe').replace(/[^a-z0-9-]/gi, '') || 'societe';
  const at = (day, hour) => new Date(Date.UTC(2026, 0, 31 - day, 8 + hour, 5 * day % 60)).toISOString();
  const messages = [];
  const add = (message) => messages.push({ seen: true, flagged: false, answered: false, cc: [], attachments: [], html: '', body: '', ...message });
  add({
    uid: '1001', folder: 'INBOX', from: SENDERS[0], to: [{ email: `accueil@${domain}.example` }], cc: [{ email: 'jean.martin@menuiserie-martin.example' }],
    subject: 'RE: Devis châssis', date: at(0, 1), seen: false, html: corpus('outlook_reply.html'), message_id: '<devis-1001@lambert.example>',
    attachments: [
      { index: 0, name: 'facade.png', mime: 'image/png', bytes: () => samplePng('#b45309', 320, 240) },
      { index: 1, name: 'plan-etage.webp', mime: 'Image/WEBP; name=plan-etage.webp', bytes: () => sampleWebp },
      { index: 2, name: 'devis-2024-0117.pdf', mime: 'application/pdf', bytes: () => samplePdf('Devis 2024-0117', 'Châssis et pose') },
    ],
    thread: ['1001', '5001'],
  });
  add({ uid: '1002', folder: 'INBOX', from: SENDERS[3], to: [{ email: `accueil@${domain}.example` }], subject: 'Les nouvelles de janvier',
    date: at(1, 2), html: corpus('newsletter.html'), message_id: '<lettre-1002@boulangerie-dupont.example>' });
  for (let k = 3; k <= 40; k += 1) {
    const from = SENDERS[k % SENDERS.length];
    add({
      uid: String(1000 + k), folder: 'INBOX', from, to: [{ email: `accueil@${domain}.example` }],
      subject: `${SUBJECTS[k % SUBJECTS.length]} n° ${k}`, date: at(k, k % 9), seen: k % 3 !== 0, flagged: k % 7 === 0, answered: k % 5 === 0,
      body: `Bonjour,\n\nVoici le message n° ${k}.\n\nBien à vous,\n${from.name || from.email}`, message_id: `<m${k}@exemple.example>`,
    });
  }
  add({ uid: '5001', folder: 'INBOX.Sent', from: { name: 'Accueil', email: `accueil@${domain}.example` }, to: [{ email: SENDERS[0].email }],
    subject: 'Devis châssis', date: at(2, 0), body: 'Madame Lambert,\n\nVeuillez trouver notre devis ci-joint.', message_id: '<devis-5001@sandbox.example>',
    thread: ['1001', '5001'] });
  const second = [];
  for (let k = 1; k <= 5; k += 1)
    second.push({ uid: String(2000 + k), folder: 'INBOX', from: SENDERS[2], to: [{ email: `factures@${domain}.example` }], subject: `Facture F-${k}`,
      date: at(k, 1), seen: k > 2, flagged: false, answered: false, cc: [], attachments: [], html: '', body: `Facture F-${k} en pièce jointe.`,
      message_id: `<f${k}@fournisseur.example>` });
  const folders = [
    { path: 'INBOX', name: 'Boîte de réception' },
    { path: 'INBOX.Sent', name: 'Envoyés' },
    { path: 'INBOX.Archives', name: 'Archives' },
    { path: 'INBOX.Brouillons', name: '' },
  ];
  ctx.state.mail = {
    boxes: [
      { id: 1, label: 'Accueil', email: `accueil@${domain}.example`, folders, messages },
      { id: '2', label: 'Factures', email: `factures@${domain}.example`, folders: folders.slice(0, 3), messages: second },
    ],
    sent: 0,
  };
  return ctx.state.mail;
}

const boxOf = (ctx) => mailboxesOf(ctx).boxes.find((box) => String(box.id) === ctx.params.mailbox);
const folderOf = (ctx) => ctx.query.get('folder') ?? ctx.body?.folder ?? 'INBOX';
const messageIn = (box, uid, folder) => box.messages.find((m) => m.uid === String(uid) && m.folder === folder);
const summary = (box, m) => {
  const thread = (m.thread ?? [m.uid]).map((uid) => box.messages.find((x) => x.uid === uid)).filter(Boolean);
  return { uid: Number(m.uid), seen: m.seen, thread_unread: thread.some((x) => x.seen === false), thread_count: thread.length, from: m.from,
    subject: m.subject, date: m.date, flagged: m.flagged, has_attachments: m.attachments.length > 0, answered: m.answered };
};
const detail = (m) => ({ ...m, attachments: m.attachments.map(({ bytes, ...shown }) => shown), thread: undefined, body_truncated: false });
const missing = [404, { message: 'E-mail introuvable.' }];
const uidsOf = (ctx) => (Array.isArray(ctx.body?.uids) ? ctx.body.uids.map(String) : []);

// A draft arrives as JSON, or as form fields ("to[0]", "include_signature" "1") with files.
function draftOf(ctx) {
  if (ctx.body && typeof ctx.body === 'object') return { draft: ctx.body, files: [] };
  const draft = {};
  for (const [name, value] of Object.entries(ctx.fields ?? {})) {
    const listed = /^(\w+)\[(\d+)\]$/.exec(name);
    if (listed) (draft[listed[1]] ??= [])[Number(listed[2])] = value;
    else draft[name] = name === 'include_signature' ? value === '1' : value;
  }
  return { draft, files: ctx.files ?? [] };
}

function previewOf(box, draft) {
  const original = draft.uid ? messageIn(box, draft.uid, draft.folder ?? 'INBOX') : null;
  const list = (value) => (Array.isArray(value) ? value.map(String) : []);
  let { subject } = draft;
  let to = list(draft.to);
  let cc = list(draft.cc);
  if (original && draft.mode !== 'new') {
    const prefix = draft.mode === 'forward' ? 'TR : ' : 'RE : ';
    subject ??= original.subject.startsWith(prefix.trim()) ? original.subject : prefix + original.subject;
    if (draft.mode !== 'forward' && !draft.to) to = [original.from.email];
    if (draft.mode === 'reply_all' && !draft.cc) cc = [...original.to, ...original.cc].map((x) => x.email).filter((e) => e !== box.email);
  }
  const signature = draft.include_signature === false ? '' : `\n\n-- \n${box.label}\n${box.email}`;
  const attachments = draft.mode === 'forward' && original ? original.attachments.map(({ name }) => ({ name })) : [];
  return { to, cc, bcc: list(draft.bcc), subject: subject ?? '', body: `${draft.body ?? ''}${signature}`, attachments };
}

// A message of a mailbox (its folder and uid, or its Message-ID), for the
// record links (mail_links_routes.mjs).
export function mailMessageOf(ctx, mailbox, folder, { uid, messageId }) {
  const box = mailboxesOf(ctx).boxes.find((b) => String(b.id) === String(mailbox));
  if (!box) return null;
  const message = box.messages.find((m) => m.folder === folder && (uid !== undefined ? m.uid === String(uid) : m.message_id === messageId));
  return message ? { box, message } : null;
}

export const mailRoutes = [
  ['GET', 'gestion', '/mail/mailboxes', (ctx) => ({ data: mailboxesOf(ctx).boxes.map(({ id, label, email }) => ({ id, label, email })) })],

  ['GET', 'gestion', '/mail/mailboxes/:mailbox/folders', (ctx) => {
    const box = boxOf(ctx);
    return box ? { data: box.folders } : [404, { message: 'Boîte introuvable.' }];
  }],

  ['GET', 'gestion', '/mail/mailboxes/:mailbox/messages', (ctx) => {
    const box = boxOf(ctx);
    if (!box) return [404, { message: 'Boîte introuvable.' }];
    const folder = folderOf(ctx);
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const unseen = ctx.query.get('unseen') === '1';
    const perPage = Number(ctx.query.get('per_page') ?? PER_PAGE) || PER_PAGE;
    const page = Math.max(1, Number(ctx.query.get('page') ?? 1));
    const found = box.messages
      .filter((m) => m.folder === folder && (!unseen || m.seen === false))
      .filter((m) => !q || `${m.subject} ${m.from.name} ${m.from.email} ${m.body}`.toLowerCase().includes(q))
      .sort((a, b) => b.date.localeCompare(a.date));
    return { data: found.slice((page - 1) * perPage, page * perPage).map((m) => summary(box, m)),
      meta: { current_page: page, per_page: perPage, total: found.length } };
  }],

  ['POST', 'gestion', '/mail/mailboxes/:mailbox/messages/flags', (ctx) => {
    const box = boxOf(ctx);
    if (!box) return [404, { message: 'Boîte introuvable.' }];
    const touched = uidsOf(ctx).map((uid) => messageIn(box, uid, folderOf(ctx))).filter(Boolean);
    for (const m of touched) {
      if (typeof ctx.body.seen === 'boolean') m.seen = ctx.body.seen;
      if (typeof ctx.body.flagged === 'boolean') m.flagged = ctx.body.flagged;
    }
    return { data: { updated: touched.length } };
  }],

  ['POST', 'gestion', '/mail/mailboxes/:mailbox/messages/move', (ctx) => {
    const box = boxOf(ctx);
    if (!box) return [404, { message: 'Boîte introuvable.' }];
    const target = { archive: 'INBOX.Archives', trash: 'INBOX.Trash' }[ctx.body?.target] ?? String(ctx.body?.target ?? '');
    if (target !== 'INBOX.Trash' && !box.folders.some((f) => f.path === target)) return [422, { message: 'Dossier inconnu.' }];
    const touched = uidsOf(ctx).map((uid) => messageIn(box, uid, folderOf(ctx))).filter(Boolean);
    for (const m of touched) m.folder = target;
    return { data: { moved: touched.length } };
  }],

  ['GET', 'gestion', '/mail/mailboxes/:mailbox/messages/:uid', (ctx) => {
    const box = boxOf(ctx);
    const m = box && messageIn(box, ctx.params.uid, folderOf(ctx));
    return m ? { data: detail(m) } : missing;
  }],

  ['GET', 'gestion', '/mail/mailboxes/:mailbox/messages/:uid/conversation', (ctx) => {
    const box = boxOf(ctx);
    const m = box && messageIn(box, ctx.params.uid, folderOf(ctx));
    if (!m) return missing;
    const thread = (m.thread ?? [m.uid]).map((uid) => box.messages.find((x) => x.uid === uid)).filter(Boolean);
    return { data: thread.map((x) => ({ uid: x.uid, folder: x.folder, from: x.from, date: x.date, seen: x.seen })) };
  }],

  ['GET', 'gestion', '/mail/mailboxes/:mailbox/messages/:uid/attachments/:index', (ctx) => {
    const box = boxOf(ctx);
    const m = box && messageIn(box, ctx.params.uid, folderOf(ctx));
    const attachment = m?.attachments.find((a) => String(a.index) === ctx.params.index);
    if (!attachment) return [404, { message: 'Pièce jointe introuvable.' }];
    return file(attachment.bytes(), attachment.mime.split(';')[0].trim().toLowerCase(), ctx.query.get('inline') === '1' ? undefined : attachment.name);
  }],

  ['POST', 'gestion', '/mail/mailboxes/:mailbox/send/preview', (ctx) => {
    const box = boxOf(ctx);
    if (!box) return [404, { message: 'Boîte introuvable.' }];
    return { data: previewOf(box, draftOf(ctx).draft) };
  }],

  ['POST', 'gestion', '/mail/mailboxes/:mailbox/send', (ctx) => {
    const box = boxOf(ctx);
    if (!box) return [404, { message: 'Boîte introuvable.' }];
    const { draft, files } = draftOf(ctx);
    // A file name is a name, never a path of the sender's machine.
    const named = files.find((f) => /[\\/]/.test(f.filename ?? ''));
    if (named) return [422, { errors: { attachments: [`Nom de fichier refusé : ${named.filename}`] } }];
    const preview = previewOf(box, draft);
    if (!preview.to.length && !preview.cc.length && !preview.bcc.length) return [422, { errors: { to: ['Indiquez au moins un destinataire.'] } }];
    const state = mailboxesOf(ctx);
    state.sent += 1;
    const uid = String(9000 + state.sent);
    const messageId = `<envoi-${uid}@sandbox.example>`;
    box.messages.push({ uid, folder: 'INBOX.Sent', from: { name: box.label, email: box.email }, to: preview.to.map((email) => ({ email })),
      cc: preview.cc.map((email) => ({ email })), subject: preview.subject, date: new Date().toISOString(), seen: true, flagged: false,
      answered: false, html: '', body: preview.body, message_id: messageId,
      attachments: files.map((f, index) => ({ index, name: f.filename, mime: f.mimeType, bytes: () => f.data })) });
    const original = draft.uid ? messageIn(box, draft.uid, draft.folder ?? 'INBOX') : null;
    if (original && draft.mode !== 'forward') original.answered = true;
    return { data: { message_id: messageId, sent_folder: 'INBOX.Sent' } };
  }],
];
