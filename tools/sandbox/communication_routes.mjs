// The messaging engine of the management backend: its quotas and the
// journal of the messages it sent, with each message's body, events and
// replies (data/communication.json). A message marked "forbidden" stands for
// one the user may not open.
const DETAIL_ONLY = ['body', 'format', 'events', 'replies', 'attempts', 'forbidden'];

const listRow = (message) => Object.fromEntries(Object.entries(message).filter(([key]) => !DETAIL_ONLY.includes(key)));

const pageOf = (items, ctx) => {
  const perPage = Math.max(1, Number(ctx.query.get('per_page') ?? 30));
  const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), meta: { current_page: current, last_page: last, total: items.length } };
};

export const communicationRoutes = [
  ['GET', 'gestion', '/communication/quotas', (ctx) => ({ data: ctx.company.communicationQuotas ?? [] })],

  ['GET', 'gestion', '/communication/messages', (ctx) => {
    const channel = ctx.query.get('channel');
    const status = ctx.query.get('status');
    const clientId = ctx.query.get('client_id');
    const q = (ctx.query.get('q') ?? '').toLowerCase();
    const found = (ctx.company.communicationMessages ?? [])
      .filter((message) => !clientId || String(message.client_id) === clientId)
      .filter((message) => (!channel || message.channel === channel) && (!status || message.status === status))
      .filter((message) => !q || String(message.recipient ?? '').toLowerCase().includes(q));
    const { data, meta } = pageOf(found, ctx);
    return { data: data.map(listRow), meta };
  }],

  ['GET', 'gestion', '/communication/messages/:id', (ctx) => {
    const message = (ctx.company.communicationMessages ?? []).find((m) => String(m.id) === ctx.params.id);
    if (!message) return [404, { message: 'Message introuvable.' }];
    if (message.forbidden) return [403, { message: 'Forbidden' }];
    const { forbidden, ...shown } = message;
    return { data: ctx.query.get('with_body') === '1' ? shown : listRow(shown) };
  }],
];
