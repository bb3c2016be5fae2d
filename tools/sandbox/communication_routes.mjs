// The messaging engine of the management backend: its quotas and the
// journal of the messages it sent, with each message's body, events and
// replies (data/communication.json). A message marked "forbidden" stands for
// one the user may not open.
import { takeNext } from './next_answers.mjs';

const DETAIL_ONLY = ['body', 'format', 'events', 'replies', 'attempts', 'forbidden'];

const listRow = (message) => Object.fromEntries(Object.entries(message).filter(([key]) => !DETAIL_ONLY.includes(key)));

// The journal as this run changed it: the sample messages, then what the
// composer queued.
const messagesOf = (ctx) => (ctx.state.communicationMessages ??= structuredClone(ctx.company.communicationMessages ?? []));

const pageOf = (items, ctx) => {
  const perPage = Math.max(1, Number(ctx.query.get('per_page') ?? 30));
  const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), meta: { current_page: current, last_page: last, total: items.length } };
};

export const communicationRoutes = [
  ['GET', 'gestion', '/communication/quotas', (ctx) => ({ data: ctx.state.communicationQuotas ?? ctx.company.communicationQuotas ?? [] })],

  ['GET', 'gestion', '/communication/messages', (ctx) => {
    const channel = ctx.query.get('channel');
    const status = ctx.query.get('status');
    const clientId = ctx.query.get('client_id');
    const documentRef = ctx.query.get('document_ref');
    const q = (ctx.query.get('q') ?? '').toLowerCase();
    const found = messagesOf(ctx)
      .filter((message) => !clientId || String(message.client_id) === clientId)
      .filter((message) => !documentRef || message.document_ref === documentRef)
      .filter((message) => (!channel || message.channel === channel) && (!status || message.status === status))
      .filter((message) => !q || String(message.recipient ?? '').toLowerCase().includes(q));
    const { data, meta } = pageOf(found, ctx);
    return { data: data.map(listRow), meta };
  }],

  ['GET', 'gestion', '/communication/messages/:id', (ctx) => {
    const message = messagesOf(ctx).find((m) => String(m.id) === ctx.params.id);
    if (!message) return [404, { message: 'Message introuvable.' }];
    if (message.forbidden) return [403, { message: 'Forbidden' }];
    const { forbidden, ...shown } = message;
    return { data: ctx.query.get('with_body') === '1' ? shown : listRow(shown) };
  }],
];

// The composer: its channels and methods, the directory of recipients, and
// the queue, which remembers each idempotency key so that a repeat answers
// as the first send did and adds no second journal row.
const keysOf = (ctx) => (ctx.state.communicationSentKeys ??= new Map());

export const composerRoutes = [
  ['GET', 'gestion', '/communication/composer', (ctx) => {
    const composer = ctx.company.communicationComposer ?? { channels: [] };
    const key = composer.idempotency_key ?? `manual-${Date.now()}000`;
    return { data: { channels: composer.channels, idempotency_key: key }, engine_error: null };
  }],

  ['GET', 'gestion', '/communication/recipients', (ctx) => {
    const type = ctx.query.get('type') ?? '';
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const found = (ctx.company.communicationRecipients ?? [])
      .filter((entry) => entry.type === type)
      .filter((entry) => !q || [entry.name, entry.email, entry.phone].some((value) => String(value ?? '').toLowerCase().includes(q)))
      .map(({ type: _type, ...entry }) => entry);
    return { data: found };
  }],

  ['POST', 'gestion', '/communication/composer', (ctx) => {
    const body = ctx.body;
    if (!body || typeof body !== 'object' || Object.keys(body).length === 0) {
      return [422, { message: 'Données invalides.', errors: { channel: ['Le canal est requis.'] } }];
    }
    const keys = keysOf(ctx);
    const key = String(body.idempotency_key ?? '');
    if (key && keys.has(key)) return keys.get(key);
    const messages = messagesOf(ctx);
    const id = messages.reduce((top, message) => Math.max(top, Number(message.id) || 0), 0) + 1;
    messages.unshift({
      id,
      channel: body.channel,
      status: 'queued',
      subject: body.subject || null,
      created_at: new Date().toISOString(),
      recipient: body.recipient,
      attempts: 0,
      format: 'html',
      body: body.body_html ?? '',
      events: [{ type: 'queued', at: new Date().toISOString() }],
      replies: [],
    });
    const answer = { data: { id, status: 'queued' } };
    if (key) keys.set(key, answer);
    // A walk's plan: the message is queued, but its answer is lost on its way.
    if (takeNext(ctx.data, 'composer') === 'lost') {
      ctx.req.socket.destroy();
      return undefined;
    }
    return answer;
  }],
];
