// The employee's own space and time clock on the HR backend (data/rh_self.json):
// every /me route answers for the company's own worker record ("me"); a
// company without one (the sandbox's tokens name nobody, so the record is the
// company's) answers 404 on every /me route, as for an account without a
// worker record. Clock events check their version 4 key, ignore a repeated
// one and move the status; leave requests, cancels, acknowledgements and
// correction requests live in the run's state.
import { file, samplePdf } from './router.mjs';

const pad = (n) => String(n).padStart(2, '0');
const isoDay = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const me = (ctx) => ctx.company.rh?.me ?? null;
const noRecord = [404, { message: 'Aucune fiche travailleur n’est liée à votre compte dans cette société.' }];
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const nextStatus = { clock_in: 'working', break_start: 'on_break', break_end: 'working', clock_out: 'off_work' };

const selfOf = (ctx) => (ctx.state.rhSelf ??= {
  status: me(ctx).status ?? 'off_work',
  leave: structuredClone(me(ctx).leave ?? { balances: [], requests: [], absence_types: [] }),
  documents: structuredClone(me(ctx).documents ?? []),
  events: [],
  keys: {},
  corrections: [],
  nextId: 5000,
});

// A /me route: 404 for a company without the worker's record.
const mine = (handler) => (ctx) => (me(ctx) ? handler(ctx, selfOf(ctx)) : noRecord);

// The last days as the data gives them (days back from today), with the
// events clocked today in this run.
const historyOf = (ctx, self) => {
  const today = new Date();
  const days = (me(ctx).history ?? []).map(({ days_ago: back, events = [], ...day }) => {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back);
    const work = isoDay(date);
    return {
      work_date: work,
      ...day,
      events: events.map(([type, time]) => ({ type, occurred_at: new Date(`${work}T${time}:00`).toISOString() })),
    };
  });
  if (self.events.length) days.push({ work_date: isoDay(today), worked_seconds: 0, events: self.events, anomalies: [] });
  // Oldest first, as the backend answers: the page shows them the other way round.
  return days.sort((a, b) => a.work_date.localeCompare(b.work_date));
};

export const rhSelfRoutes = [
  ['GET', 'rh', '/me/profile', mine((ctx) => structuredClone(me(ctx).profile ?? {}))],
  ['GET', 'rh', '/me/leave', mine((ctx, self) => self.leave)],
  ['POST', 'rh', '/me/leave', mine((ctx, self) => {
    const request = bodyObject(ctx);
    const type = self.leave.absence_types.find((entry) => String(entry.id) === String(request.absence_type_id));
    if (!type) return [422, { message: 'Choisissez un type d’absence.' }];
    if (!/^\d{4}-\d{2}-\d{2}$/.test(request.starts_on ?? '') || !/^\d{4}-\d{2}-\d{2}$/.test(request.ends_on ?? '') || request.ends_on < request.starts_on) {
      return [422, { message: 'Les dates de la demande ne sont pas valables.' }];
    }
    const made = { id: ++self.nextId, absence_type: { id: type.id, name: type.name }, status: 'pending', ...request };
    self.leave.requests.unshift(made);
    return [201, { data: made }];
  })],
  ['POST', 'rh', '/me/leave/:id/cancel', mine((ctx, self) => {
    const request = self.leave.requests.find((entry) => String(entry.id) === ctx.params.id);
    if (!request) return [404, { message: 'Demande introuvable.' }];
    if (request.status !== 'pending') return [422, { message: 'Cette demande est déjà traitée.' }];
    request.status = 'cancelled';
    return { data: request };
  })],
  ['GET', 'rh', '/me/documents', mine((ctx, self) => ({ data: self.documents }))],
  ['GET', 'rh', '/me/documents/:id/download', mine((ctx, self) => {
    const document = self.documents.find((entry) => String(entry.id) === ctx.params.id);
    if (!document) return [404, { message: 'Document introuvable.' }];
    return file(samplePdf(document.title ?? 'Document'), 'application/pdf', document.original_name ?? `${document.title}.pdf`);
  })],
  ['POST', 'rh', '/me/documents/:id/acknowledge', mine((ctx, self) => {
    const document = self.documents.find((entry) => String(entry.id) === ctx.params.id);
    if (!document) return [404, { message: 'Document introuvable.' }];
    document.acknowledged_at ??= new Date().toISOString();
    return { data: document };
  })],
  ['GET', 'rh', '/me/contracts', mine((ctx) => ({ data: structuredClone(me(ctx).contracts ?? []) }))],
  ['GET', 'rh', '/me/contracts/:id/document', mine((ctx) => {
    const contract = (me(ctx).contracts ?? []).find((entry) => String(entry.id) === ctx.params.id);
    if (!contract?.document_available) return [404, { message: 'Aucun document.' }];
    return file(samplePdf(`Contrat ${contract.type}`), 'application/pdf', contract.document_name ?? 'contrat.pdf');
  })],
  ['GET', 'rh', '/me/qualifications', mine((ctx) => structuredClone(me(ctx).qualifications ?? { trainings: [], certificates: [], skills: [] }))],
  ['GET', 'rh', '/me/time-clock/status', mine((ctx, self) => ({ status: self.status }))],
  ['GET', 'rh', '/me/settings', mine((ctx) => ({ data: structuredClone(me(ctx).settings ?? {}) }))],
  ['GET', 'rh', '/me/time-history', mine((ctx, self) => {
    const from = ctx.query.get('from') ?? '';
    const to = ctx.query.get('to') ?? '';
    return { from, to, days: historyOf(ctx, self).filter((day) => day.work_date >= from && day.work_date <= to) };
  })],
  ['POST', 'rh', '/me/time-corrections', mine((ctx, self) => {
    const request = bodyObject(ctx);
    if (!String(request.reason ?? '').trim()) return [422, { errors: { reason: ['Le motif est obligatoire.'] }, message: 'Données invalides.' }];
    if (!nextStatus[request.requested_type]) return [422, { errors: { requested_type: ['Type de pointage inconnu.'] } }];
    const made = { id: ++self.nextId, status: 'pending', ...request };
    self.corrections.push(made);
    return [201, { data: made }];
  })],
  // Not under /me: the backend finds the worker from the account all the same.
  ['POST', 'rh', '/time-clock/events', mine((ctx, self) => {
    const event = ctx.body && typeof ctx.body === 'object' ? ctx.body : (ctx.fields ?? {});
    const key = String(event.idempotency_key ?? '');
    if (!uuidV4.test(key)) return [422, { errors: { idempotency_key: ['La clé d’idempotence doit être un UUID v4.'] } }];
    if (key in self.keys) return [200, { status: self.keys[key], duplicate: true }];
    const moved = nextStatus[event.type];
    if (!moved) return [422, { errors: { type: ['Type de pointage inconnu.'] } }];
    const settings = me(ctx).settings ?? {};
    if (settings.geolocation_mode === 'required' && !event.latitude) return [422, { message: 'La position est obligatoire.' }];
    if (settings.selfie_mode === 'required' && !(ctx.files ?? []).some((part) => part.field === 'selfie')) {
      return [422, { message: 'Le selfie est obligatoire.' }];
    }
    self.status = moved;
    self.keys[key] = moved;
    self.events.push({ type: event.type, occurred_at: String(event.occurred_at ?? new Date().toISOString()) });
    return [201, { status: moved }];
  })],
];
