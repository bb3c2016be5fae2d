// The prevention records one by one (the list records of data/prevention.json
// completed by data/prevention_details.json under prevention.details): read,
// deleted, an incident confirmed, decided and given photos; the dashboard
// with its reminder of the day, the statistics, and the reminders' reports.
// Every record carries a "pdf_url" to a sample PDF, every photo a "url" to
// a picture served without sign-in (the program fetches them plainly).
import { file, samplePdf } from './router.mjs';
import { samplePng } from './images.mjs';
import { safetyRecords } from './prevention_flows_routes.mjs';

const PREFIX = '/gestion/api/v1';
const KINDS = { analyses: 'analyses', lmra: 'lmras', incidents: 'incidents' };

const preventionOf = (ctx) => ctx.company.prevention ?? {};
const extrasOf = (ctx) => preventionOf(ctx).details ?? {};
const pdfUrl = (ctx, kind, id) => `${ctx.origin}${PREFIX}/safety/pdf/${kind}/${id}.pdf`;
const photoUrl = (ctx, name) => `${ctx.origin}${PREFIX}/safety/photos/${name}.png`;

// The run's records (the samples, then what the flows created), shared with
// the lists; a record gets its sample details the first time a page reads it,
// so what a page changes shows in its list too.
const storeOf = (ctx) => (ctx.state.preventionDetails ??= { detailed: new WeakSet(), reminderActions: [] });
const recordOf = (ctx, key, id) => {
  const record = safetyRecords(ctx, key).find((entry) => String(entry.id) === String(id));
  if (!record) return undefined;
  const { detailed } = storeOf(ctx);
  if (!detailed.has(record)) {
    Object.assign(record, structuredClone(extrasOf(ctx)[key]?.[record.id] ?? {}));
    detailed.add(record);
  }
  return record;
};

// The run's uploaded pictures, by name, whatever company sent them (they are
// fetched without a company).
const uploadsOfRun = new WeakMap();
const uploadsOf = (ctx) => {
  if (!uploadsOfRun.has(ctx.data)) uploadsOfRun.set(ctx.data, new Map());
  return uploadsOfRun.get(ctx.data);
};

const missing = [404, { message: 'Cet élément est introuvable ou appartient à une autre société.' }];

// The record as the detail pages read it.
function shown(ctx, kind, record) {
  const answer = { ...structuredClone(record), pdf_url: pdfUrl(ctx, kind, record.id) };
  if (kind === 'analyses') {
    answer.lmras = safetyRecords(ctx, 'lmras').filter((lmra) => String(lmra.analysis_id) === String(record.id))
      .map(({ id, reference, date, created_by, valid }) => ({ id, reference, date, created_by, valid }));
    // The risks reported on this analysis during the run, after the sample ones.
    const reported = (ctx.state.preventionRisks ?? []).filter((risk) => String(risk.analysis_id) === String(record.id));
    answer.field_risks = [...(answer.field_risks ?? []), ...structuredClone(reported)];
  }
  if (kind === 'lmra') {
    const analysis = recordOf(ctx, 'analyses', record.analysis_id);
    answer.analysis = analysis ? { id: analysis.id, reference: analysis.reference } : null;
    answer.field_risks ??= [];
  }
  if (kind === 'incidents')
    answer.photos = (record.photos ?? []).map((photo) => ({ id: photo.id, url: photo.url ?? photoUrl(ctx, photo.name) }));
  return answer;
}

const finite = (value) => typeof value === 'number' && Number.isFinite(value);

export const preventionDetailsRoutes = [
  ...Object.entries(KINDS).flatMap(([kind, key]) => [
    ['GET', 'gestion', `/safety/${kind}/:id`, (ctx) => {
      const record = recordOf(ctx, key, ctx.params.id);
      return record ? { data: shown(ctx, kind, record) } : missing;
    }],
    ['DELETE', 'gestion', `/safety/${kind}/:id`, (ctx) => {
      const records = safetyRecords(ctx, key);
      const at = records.findIndex((entry) => String(entry.id) === ctx.params.id);
      if (at < 0) return missing;
      records.splice(at, 1);
      return { message: 'Supprimé.' };
    }],
  ]),
  ['POST', 'gestion', '/safety/incidents/:id/confirm', (ctx) => {
    const incident = recordOf(ctx, 'incidents', ctx.params.id);
    if (!incident) return missing;
    const body = ctx.body ?? {};
    if (body.report_confirmed !== true) return [422, { message: 'La confirmation est obligatoire.' }];
    for (const key of ['confirmation_latitude', 'confirmation_longitude'])
      if (key in body && !finite(body[key])) return [422, { message: 'Position invalide.', errors: { [key]: ['Position invalide.'] } }];
    Object.assign(incident, { report_confirmed: true, confirmation_latitude: body.confirmation_latitude ?? null,
      confirmation_longitude: body.confirmation_longitude ?? null });
    return { data: shown(ctx, 'incidents', incident) };
  }],
  ['POST', 'gestion', '/safety/incidents/:id/decide', (ctx) => {
    const incident = recordOf(ctx, 'incidents', ctx.params.id);
    if (!incident) return missing;
    const body = ctx.body ?? {};
    const labels = preventionOf(ctx).lists?.incident_decisions ?? {};
    if (!(body.responsible_decision in labels))
      return [422, { message: 'Décision inconnue.', errors: { responsible_decision: ['Décision inconnue.'] } }];
    Object.assign(incident, { responsible_decision: body.responsible_decision, decision_label: labels[body.responsible_decision],
      decision: typeof body.decision === 'string' ? body.decision : '', status_label: 'Décidé' });
    return { data: shown(ctx, 'incidents', incident) };
  }],
  ['POST', 'gestion', '/safety/incidents/:id/photos', (ctx) => {
    const incident = recordOf(ctx, 'incidents', ctx.params.id);
    if (!incident) return missing;
    const photos = ctx.body?.photos_base64;
    if (!Array.isArray(photos) || photos.length === 0 || photos.some((photo) => typeof photo?.data !== 'string' || !photo.filename))
      return [422, { message: 'Aucune photo valable.', errors: { photos_base64: ['Aucune photo valable.'] } }];
    incident.photos ??= [];
    const uploads = uploadsOf(ctx);
    for (const photo of photos) {
      const number = uploads.size + 1;
      uploads.set(`upload-${number}`, { bytes: Buffer.from(photo.data, 'base64'), type: photo.mime_type ?? 'image/jpeg' });
      incident.photos.push({ id: `u${number}`, name: `upload-${number}` });
    }
    return { data: shown(ctx, 'incidents', incident) };
  }],
  ['DELETE', 'gestion', '/safety/incidents/:id/photos/:photo', (ctx) => {
    const incident = recordOf(ctx, 'incidents', ctx.params.id);
    const at = (incident?.photos ?? []).findIndex((photo) => String(photo.id) === ctx.params.photo);
    if (at < 0) return missing;
    incident.photos.splice(at, 1);
    return { data: shown(ctx, 'incidents', incident) };
  }],
  // Fetched without sign-in nor company: the sample colours of every company, then this run's uploads.
  ['GET', 'gestion', '/safety/photos/:name', (ctx) => {
    const name = ctx.params.name.replace(/\.png$/, '');
    const colour = Object.values(ctx.data.byCompany ?? {}).map((company) => company.prevention?.details?.photoColours?.[name]).find(Boolean);
    if (colour) return file(samplePng(colour), 'image/png');
    const upload = uploadsOf(ctx).get(name);
    return upload ? file(upload.bytes, upload.type) : [404, { message: 'Photo introuvable.' }];
  }, { public: true }],
  ['GET', 'gestion', '/safety/pdf/:kind/:name', (ctx) => {
    const reference = ctx.params.name.replace(/\.pdf$/, '');
    return file(samplePdf('Prévention & sécurité', `${ctx.params.kind} ${reference}`), 'application/pdf', `${reference}.pdf`);
  }, { public: true }],
  ['GET', 'gestion', '/safety/dashboard', (ctx) => ({ data: structuredClone(extrasOf(ctx).dashboard ?? { cards: [] }) })],
  ['GET', 'gestion', '/safety/statistics', (ctx) => ({ data: structuredClone(extrasOf(ctx).statistics ?? {}) })],
  ['POST', 'gestion', '/safety/reminders/:id/action', (ctx) => {
    const body = ctx.body ?? {};
    if (!['skip', 'review'].includes(body.action) || !Number.isInteger(body.duration_seconds) || body.duration_seconds < 0)
      return [422, { message: 'Réponse invalide.' }];
    storeOf(ctx).reminderActions.push({ id: ctx.params.id, action: body.action, duration_seconds: body.duration_seconds });
    return { data: { recorded: true } };
  }],
];
