// The work sites and after-sales report of the management backend. The
// sample rows live in data/chantiers.json; an after-sales row gives its day
// as "days_ago" so that "Ce mois" always finds some.
const STATUSES = ['en_preparation', 'en_cours', 'termine', 'cloture'];
const ACTIVE = ['en_preparation', 'en_cours'];

const sitesOf = (ctx) => (ctx.state.chantiers ??= structuredClone(ctx.company.chantiers ?? []));
const siteOf = (ctx) => sitesOf(ctx).find((site) => String(site.id) === ctx.params.id);
const includes = (text, query) => String(text ?? '').toLowerCase().includes(query.toLowerCase());
// The list card's figures only: the linked records belong to the detail.
const summaryOf = (site) => {
  const { margin, quotes, invoices, delivery_notes: notes, supplier_purchases: purchases, interventions, ...card } = site;
  return card;
};
const isoDay = (date) => date.toISOString().slice(0, 10);

export const chantierRoutes = [
  ['GET', 'gestion', '/chantiers', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    const status = ctx.query.get('status') ?? '';
    const active = ctx.query.get('active') === '1';
    const found = sitesOf(ctx).filter((site) =>
      (!q || includes(site.title, q) || includes(site.reference, q) || includes(site.client_snapshot?.display_name, q))
      && (!status || site.status === status)
      && (!active || ACTIVE.includes(site.status)));
    const perPage = 30;
    const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
    const last = Math.max(1, Math.ceil(found.length / perPage));
    return {
      data: found.slice((current - 1) * perPage, current * perPage).map(summaryOf),
      meta: { current_page: current, last_page: last, total: found.length },
    };
  }],
  ['GET', 'gestion', '/chantiers/:id', (ctx) => {
    const site = siteOf(ctx);
    return site ? { data: site } : [404, { message: 'Chantier introuvable.' }];
  }],
  ['PUT', 'gestion', '/chantiers/:id', (ctx) => {
    const site = siteOf(ctx);
    if (!site) return [404, { message: 'Chantier introuvable.' }];
    const status = ctx.body?.status;
    if (!STATUSES.includes(status)) return [422, { message: 'Statut inconnu.', errors: { status: ['Statut inconnu.'] } }];
    site.status = status;
    return { data: site };
  }],
  ['POST', 'gestion', '/chantiers', (ctx) => {
    const body = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const title = typeof body.title === 'string' ? body.title.trim() : '';
    if (!body.client_uuid || !title) {
      return [422, { message: 'Le client et l’intitulé sont requis.', errors: { title: ['Le client et l’intitulé sont requis.'] } }];
    }
    const sites = sitesOf(ctx);
    const site = {
      id: 1 + Math.max(0, ...sites.map((item) => Number(item.id) || 0)),
      title,
      ...(typeof body.reference === 'string' && body.reference.trim() ? { reference: body.reference.trim() } : {}),
      status: 'en_preparation',
      client_uuid: String(body.client_uuid),
      client_snapshot: body.client_snapshot ?? {},
      accepted_quotes_total_minor: 0,
      issued_invoices_total_minor: 0,
      margin: {},
    };
    sites.unshift(site);
    return [201, { data: site }];
  }],
  // The management backend's client search: name, reference, e-mail or
  // phone, archived clients left out (a merged client is gone).
  ['GET', 'gestion', '/clients/search', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    if (q.length < 2) return { data: [] };
    const data = (ctx.state.clients ?? [])
      .filter((client) => client.status !== 'archived')
      .filter((client) => ['display_name', 'reference', 'email', 'phone_mobile', 'phone'].some((key) => includes(client[key], q)))
      .slice(0, 20)
      .map(({ id, uuid, display_name, company_name, email, phone_mobile, phone }) => ({ id, uuid, display_name, company_name, email, phone_mobile, phone }));
    return { data };
  }],
  ['GET', 'gestion', '/sav', (ctx) => {
    const sav = ctx.company.sav ?? { rows: [], technicians: [] };
    const technician = ctx.query.get('keycloak_id') ?? '';
    const from = ctx.query.get('from') ?? '';
    const to = ctx.query.get('to') ?? '';
    const today = new Date();
    const rows = sav.rows
      .map(({ days_ago: daysAgo, keycloak_id: keycloakId, ...row }) => ({
        ...row,
        keycloakId,
        date: isoDay(new Date(Date.UTC(today.getFullYear(), today.getMonth(), today.getDate() - (daysAgo ?? 0)))),
      }))
      .filter((row) => (!technician || row.keycloakId === technician) && (!from || row.date >= from) && (!to || row.date <= to))
      .map(({ keycloakId, ...row }) => row);
    const totals = {
      count: rows.length,
      total_minutes: rows.reduce((sum, row) => sum + (Number(row.total_minutes) || 0), 0),
      cost: Math.round(rows.reduce((sum, row) => sum + (Number(row.cost) || 0), 0) * 100) / 100,
    };
    return { rows, totals, technicians: sav.technicians };
  }],
];
