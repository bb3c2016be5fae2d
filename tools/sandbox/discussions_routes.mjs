// The internal discussions of the management backend ("/discussions"):
// eight discussions over the four statuses (data/discussions.json), one
// about a work site, one the user only reads, unread counts and an internal
// note; the counters; the colleague and object searches; one thread of 60
// messages over three days of which the first page holds the last 50; the
// read mark; messages as JSON or as a multipart form with files; the status
// changes and the deletion; the PDF export as raw bytes; the access journal;
// the invited outside people. Each company's run keeps its own changes.
//
// Sandbox only: POST /discussions/:id/colleague posts as a colleague, so
// that a thread open in `scripts/run` shows its poll bring the message in.
import { samplePdf, file } from './router.mjs';

const PER_PAGE = 30;
const MESSAGES_PAGE = 50;
const TRANSITIONS = { close: 'closed', reopen: 'open', archive: 'archived', unarchive: 'open' };

// Three days of a busy thread: 60 messages, 20 a day, today's spread
// between midnight and now (none in the future).
function longThread(sample) {
  const [me, colleague] = sample.people;
  const messages = [];
  const now = Date.now();
  const midnight = new Date(now);
  midnight.setUTCHours(0, 0, 0, 0);
  const todayStep = Math.max(1000, Math.floor((now - midnight.getTime() - 60000) / 20));
  for (let k = 1; k <= 60; k += 1) {
    const day = 2 - Math.floor((k - 1) / 20);
    const index = (k - 1) % 20;
    const at = new Date(day === 0 ? midnight.getTime() + index * todayStep : midnight.getTime() - day * 86400000 + (6 * 60 + index * 20) * 60000);
    const author = k % 3 === 0 ? me : colleague;
    messages.push({
      id: `m${k}`, created_at: at.toISOString(), author: { ref: author.ref, name: author.name, kind: 'user' },
      body: `${sample.lines[k % sample.lines.length]} (${k})`, internal_note: k === 58, attachments: k === 12 ? [{ id: 'a12', name: 'plan-etage.pdf' }] : [],
    });
  }
  return messages;
}

function storeOf(ctx) {
  if (ctx.state.discussions) return ctx.state.discussions;
  const sample = ctx.data.discussions;
  const list = structuredClone(sample.list);
  const messages = {};
  for (const discussion of list) messages[discussion.id] = structuredClone(sample.messages[discussion.id] ?? []);
  messages[sample.longThread] = longThread(sample);
  ctx.state.discussions = {
    list, messages, people: sample.people, subjects: sample.subjects, read: new Set(),
    externals: structuredClone(sample.externals), journal: structuredClone(sample.journal), nextId: 100, nextMessage: 1000,
  };
  return ctx.state.discussions;
}

const findOf = (ctx) => storeOf(ctx).list.find((d) => String(d.id) === ctx.params.id);
const missing = [404, { message: 'Discussion introuvable.' }];

function latestOf(store, discussion) {
  const last = store.messages[discussion.id]?.at(-1);
  if (!last) return undefined;
  return { at: last.created_at, author_name: last.author.name, excerpt: (last.body ?? '').slice(0, 80) || '(pièce jointe)', internal_note: last.internal_note };
}

function summaryOf(store, discussion) {
  const latest = latestOf(store, discussion);
  const unread = store.read.has(String(discussion.id)) ? 0 : discussion.unread_count ?? 0;
  return { ...discussion, unread_count: unread, latest_message: latest, last_message_at: latest?.at ?? discussion.last_message_at };
}

function journalOf(store, id, event, detail) {
  (store.journal[id] ??= []).unshift({ event, created_at: new Date().toISOString(), detail });
}

// The body of a message: JSON, or the fields and files of a multipart form.
function messageOf(ctx) {
  if (ctx.body && typeof ctx.body === 'object') return { body: ctx.body.body, note: ctx.body.internal_note === true, files: [] };
  return { body: ctx.fields?.body, note: ctx.fields?.internal_note === 'true', files: ctx.files ?? [] };
}

export const discussionsRoutes = [
  ['GET', 'gestion', '/discussions', (ctx) => {
    const store = storeOf(ctx);
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const status = ctx.query.get('status') ?? 'open';
    const page = Math.max(1, Number(ctx.query.get('page') ?? 1));
    const perPage = Number(ctx.query.get('per_page') ?? PER_PAGE) || PER_PAGE;
    const found = store.list
      .filter((d) => status === 'all' || d.status === status)
      .filter((d) => ctx.query.get('mine') !== '1' || d.mine)
      .filter((d) => ctx.query.get('unread') !== '1' || summaryOf(store, d).unread_count > 0)
      .filter((d) => ctx.query.get('mentions') !== '1' || d.mentioned)
      .filter((d) => !q || `${d.title} ${d.subject?.label ?? ''}`.toLowerCase().includes(q))
      .map((d) => summaryOf(store, d))
      .sort((a, b) => String(b.last_message_at ?? b.created_at).localeCompare(String(a.last_message_at ?? a.created_at)));
    return { data: found.slice((page - 1) * perPage, page * perPage),
      meta: { current_page: page, per_page: perPage, last_page: Math.max(1, Math.ceil(found.length / perPage)), total: found.length } };
  }],

  ['GET', 'gestion', '/discussions/badges', (ctx) => {
    const store = storeOf(ctx);
    const open = store.list.map((d) => summaryOf(store, d));
    return { data: { unread_total: open.reduce((sum, d) => sum + d.unread_count, 0), mention_total: open.filter((d) => d.mentioned && d.unread_count > 0).length } };
  }],

  ['GET', 'gestion', '/discussions/participants', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const people = storeOf(ctx).people.filter((p) => !p.me && q.length >= 2 && `${p.name} ${p.email}`.toLowerCase().includes(q));
    return { data: people.map((p) => ({ id: p.ref, name: p.name, email: p.email, detail: p.detail })) };
  }],

  ['GET', 'gestion', '/discussions/objets', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const type = ctx.query.get('type');
    return { data: storeOf(ctx).subjects.filter((s) => s.type === type && (!q || `${s.id} ${s.label} ${s.detail}`.toLowerCase().includes(q))) };
  }],

  ['POST', 'gestion', '/discussions', (ctx) => {
    const store = storeOf(ctx);
    const title = String(ctx.body?.title ?? '').trim();
    if (!title) return [422, { errors: { title: ['Le titre est obligatoire.'] } }];
    const id = String((store.nextId += 1));
    const me = store.people.find((p) => p.me);
    const participants = [me, ...(ctx.body.participants ?? []).map((p) => store.people.find((x) => x.ref === p.user_ref)).filter(Boolean)];
    store.list.push({ id, title, status: 'open', visibility: ctx.body.visibility ?? 'private', subject: ctx.body.subject, mine: true,
      participant: true, unread_count: 0, created_at: new Date().toISOString(),
      participants: participants.map((p) => ({ user_ref: p.ref, name: p.name, kind: 'user' })) });
    store.messages[id] = [];
    journalOf(store, id, 'Discussion créée', me.name);
    return [201, { data: { id, title } }];
  }],

  ['GET', 'gestion', '/discussions/:id', (ctx) => {
    const store = storeOf(ctx);
    const discussion = findOf(ctx);
    if (!discussion) return missing;
    const all = store.messages[discussion.id] ?? [];
    const { participants = [], ...shown } = discussion;
    // The first page holds the latest messages, oldest first.
    return { discussion: shown, messages: all.slice(-MESSAGES_PAGE), participants,
      meta: { total: all.length, per_page: MESSAGES_PAGE } };
  }],

  ['POST', 'gestion', '/discussions/:id/read', (ctx) => {
    if (!findOf(ctx)) return missing;
    storeOf(ctx).read.add(ctx.params.id);
    return [204];
  }],

  ['POST', 'gestion', '/discussions/:id/messages', (ctx) => {
    const store = storeOf(ctx);
    const discussion = findOf(ctx);
    if (!discussion) return missing;
    if (discussion.status !== 'open') return [422, { message: 'La discussion n’est pas ouverte.' }];
    const { body, note, files } = messageOf(ctx);
    // A file name is a name, never a path of the sender's machine.
    const named = files.find((f) => /[\\/]/.test(f.filename ?? ''));
    if (named) return [422, { errors: { attachments: [`Nom de fichier refusé : ${named.filename}`] } }];
    if (!String(body ?? '').trim() && !files.length) return [422, { errors: { body: ['Le message est vide.'] } }];
    const me = store.people.find((p) => p.me);
    const message = { id: `n${(store.nextMessage += 1)}`, created_at: new Date().toISOString(), author: { ref: me.ref, name: me.name, kind: 'user' },
      body: String(body ?? ''), internal_note: note, attachments: files.map((f, index) => ({ id: `f${index}`, name: f.filename, size: f.data.length })) };
    (store.messages[discussion.id] ??= []).push(message);
    return [201, { data: message }];
  }],

  // Sandbox only: a colleague answers, for the poll to bring in.
  ['POST', 'gestion', '/discussions/:id/colleague', (ctx) => {
    const store = storeOf(ctx);
    const discussion = findOf(ctx);
    if (!discussion) return missing;
    const colleague = store.people.find((p) => !p.me);
    const message = { id: `n${(store.nextMessage += 1)}`, created_at: new Date().toISOString(),
      author: { ref: colleague.ref, name: colleague.name, kind: 'user' }, body: String(ctx.body?.body ?? 'Bien reçu, merci !'), internal_note: false, attachments: [] };
    (store.messages[discussion.id] ??= []).push(message);
    discussion.unread_count = (discussion.unread_count ?? 0) + 1;
    store.read.delete(String(discussion.id));
    return [201, { data: message }];
  }],

  ['GET', 'gestion', '/discussions/:id/export.pdf', (ctx) => {
    const store = storeOf(ctx);
    const discussion = findOf(ctx);
    if (!discussion) return missing;
    const lines = (store.messages[discussion.id] ?? []).slice(-20).map((m) => `${m.author.name} : ${m.body}`);
    return file(samplePdf(discussion.title, ...lines), 'application/pdf');
  }],

  ['GET', 'gestion', '/discussions/:id/journal', (ctx) => (findOf(ctx) ? { data: storeOf(ctx).journal[ctx.params.id] ?? [] } : missing)],
  ['GET', 'gestion', '/discussions/:id/externals', (ctx) => (findOf(ctx) ? { data: storeOf(ctx).externals[ctx.params.id] ?? [] } : missing)],

  ['POST', 'gestion', '/discussions/:id/externals', (ctx) => {
    const store = storeOf(ctx);
    if (!findOf(ctx)) return missing;
    const email = String(ctx.body?.email ?? '').trim();
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email)) return [422, { errors: { email: ['Adresse e-mail invalide.'] } }];
    const list = (store.externals[ctx.params.id] ??= []);
    const invited = { id: `e${list.length + 1}`, email, name: ctx.body.name ?? '', status: 'active' };
    list.push(invited);
    journalOf(store, ctx.params.id, 'Client invité', email);
    return [201, { data: invited }];
  }],

  ['DELETE', 'gestion', '/discussions/:id/externals/:external', (ctx) => {
    const store = storeOf(ctx);
    const invited = (store.externals[ctx.params.id] ?? []).find((e) => e.id === ctx.params.external);
    if (!invited) return [404, { message: 'Invitation introuvable.' }];
    invited.status = 'revoked';
    journalOf(store, ctx.params.id, 'Accès retiré', invited.email);
    return [204];
  }],

  ['POST', 'gestion', '/discussions/:id/:action', (ctx) => {
    const store = storeOf(ctx);
    const discussion = findOf(ctx);
    if (!discussion) return missing;
    const status = TRANSITIONS[ctx.params.action];
    if (!status) return [404, { message: 'Action inconnue.' }];
    discussion.status = status;
    journalOf(store, discussion.id, { closed: 'Discussion close', archived: 'Discussion archivée', open: 'Discussion rouverte' }[status], '');
    return { data: { id: discussion.id, status } };
  }],

  ['DELETE', 'gestion', '/discussions/:id', (ctx) => {
    const store = storeOf(ctx);
    const index = store.list.findIndex((d) => String(d.id) === ctx.params.id);
    if (index < 0) return missing;
    store.list.splice(index, 1);
    delete store.messages[ctx.params.id];
    return [204];
  }],
];
