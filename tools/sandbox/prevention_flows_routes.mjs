// The prevention module's guided flows: site analyses created and completed,
// the analyses near a position (distances from the sample coordinates),
// LMRA with their field risks, and incidents with their photos, decoded and
// kept in memory, served without a token. What a flow records joins the
// company's lists of this run (safetyRecords).
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';

import haversine from 'haversine';

import { signedInUser } from './prevention_settings_routes.mjs';
import { file } from './router.mjs';

// How far an analysis counts as near, and how many photos an incident takes.
const NEARBY_METRES = 5000;
const MAX_PHOTOS = 10;

// The photos by the token of their address: fetched without a token, so
// without the company header that names a company's state.
const photoStore = new Map();

// The records of a list as this run changed them: the sample ones first copied.
export const safetyRecords = (ctx, key) => {
  ctx.state.preventionRecords ??= {};
  ctx.state.preventionRecords[key] ??= structuredClone(ctx.company.prevention?.[key] ?? []);
  return ctx.state.preventionRecords[key];
};

const listsOf = (ctx) => ctx.company.prevention?.lists ?? {};
const labelOf = (list, id) => (list ?? []).find((entry) => String(entry.id) === String(id))?.label;
const labelsOf = (list, ids) => (Array.isArray(ids) ? ids : []).map((id) => labelOf(list, id)).filter(Boolean);
const today = () => new Date().toISOString().slice(0, 10);

// Who records an LMRA or a risk: the signed-in user as the settings take it,
// by full name, as the sample records are signed.
const sampleUsers = JSON.parse(readFileSync(new URL('./users.json', import.meta.url), 'utf8'));
const signedInName = (ctx) => {
  const user = sampleUsers.find((u) => u.username === signedInUser(ctx));
  return user ? [user.given_name, user.family_name].filter(Boolean).join(' ') : null;
};
const plusDays = (days) => new Date(Date.now() + days * 86400000).toISOString().slice(0, 10);
const nextId = (records, floor) => 1 + Math.max(floor, ...records.map((r) => Number(r.id) || 0));
const addressOf = (body) => [[body.street, body.street_number].filter(Boolean).join(' '), [body.postal_code, body.city].filter(Boolean).join(' ')]
  .filter(Boolean).join(', ');
const placeOf = (body) => {
  const place = {};
  for (const key of ['client_name', 'street', 'street_number', 'postal_code', 'city']) place[key] = String(body[key] ?? '').trim();
  place.latitude = typeof body.latitude === 'number' ? body.latitude : null;
  place.longitude = typeof body.longitude === 'number' ? body.longitude : null;
  place.address = addressOf(place);
  return place;
};
const placeMissing = (body) => ['client_name', 'street', 'postal_code', 'city'].filter((key) => !String(body?.[key] ?? '').trim());
const invalid = (fields) => [422, {
  message: 'Renseignez le client et l’adresse.',
  errors: Object.fromEntries(fields.map((field) => [field, ['Ce champ est obligatoire.']])),
}];

const analysisFields = (ctx, body) => {
  const lists = listsOf(ctx);
  return {
    building_type: labelOf(lists.building_types, body.building_type_id) ?? null,
    structural_risks: labelsOf(lists.structural_risks, body.structural_risk_ids),
    specific_constraints: labelsOf(lists.specific_constraints, body.specific_constraint_ids),
    custom_structural_risk: String(body.custom_structural_risk ?? ''),
    custom_constraint: String(body.custom_constraint ?? ''),
  };
};

// Standard padded base64 only: what does not read back the same is refused.
const photoBytes = (photo) => {
  const data = typeof photo?.data === 'string' ? photo.data : '';
  const bytes = Buffer.from(data, 'base64');
  return data && bytes.toString('base64') === data ? bytes : null;
};

export const preventionFlowsRoutes = [
  ['POST', 'gestion', '/safety/analyses', (ctx) => {
    const missing = placeMissing(ctx.body);
    if (missing.length) return invalid(missing);
    const analyses = safetyRecords(ctx, 'analyses');
    const id = nextId(analyses, 100);
    const analysis = {
      id, reference: `AN-${new Date().getFullYear()}-${String(id).padStart(3, '0')}`, ...placeOf(ctx.body),
      date: today(), time: new Date().toISOString().slice(11, 16), analyst_name: null, ...analysisFields(ctx, ctx.body),
      complete: true, valid: true, valid_until: plusDays(365), lmras_count: 0,
    };
    analysis.complete = analysis.building_type !== null;
    analyses.push(analysis);
    return [201, { data: analysis }];
  }],
  // Before any "/safety/analyses/:id": "nearby" is no id.
  ['GET', 'gestion', '/safety/analyses/nearby', (ctx) => {
    const latitude = Number(ctx.query.get('latitude'));
    const longitude = Number(ctx.query.get('longitude'));
    if (!Number.isFinite(latitude) || !Number.isFinite(longitude) || Math.abs(latitude) > 90 || Math.abs(longitude) > 180)
      return [422, { message: 'Position invalide.', errors: { latitude: ['Position invalide.'] } }];
    const lmras = safetyRecords(ctx, 'lmras');
    const near = safetyRecords(ctx, 'analyses')
      .filter((a) => typeof a.latitude === 'number' && typeof a.longitude === 'number')
      .map((a) => ({ a, metres: Math.round(haversine({ latitude, longitude }, a, { unit: 'meter' })) }))
      .filter((entry) => entry.metres <= NEARBY_METRES)
      .sort((x, y) => x.metres - y.metres)
      .map(({ a, metres }) => {
        const summary = {
          id: a.id, reference: a.reference, client_name: a.client_name, street: a.street, street_number: a.street_number,
          postal_code: a.postal_code, city: a.city, distance: metres, valid: a.valid === true,
        };
        const lmra = lmras.find((l) => String(l.analysis_id) === String(a.id) && l.valid === true);
        if (lmra) summary.valid_lmra = { id: lmra.id, reference: lmra.reference };
        return summary;
      });
    return { data: near };
  }],
  ['PUT', 'gestion', '/safety/analyses/:id', (ctx) => {
    const analysis = safetyRecords(ctx, 'analyses').find((a) => String(a.id) === ctx.params.id);
    if (!analysis) return [404, { message: 'Analyse introuvable.' }];
    const missing = placeMissing(ctx.body);
    if (missing.length) return invalid(missing);
    const place = placeOf(ctx.body);
    if (place.latitude === null) {
      place.latitude = analysis.latitude;
      place.longitude = analysis.longitude;
    }
    Object.assign(analysis, place, analysisFields(ctx, ctx.body));
    analysis.complete = analysis.building_type !== null;
    return { data: analysis };
  }],
  ['POST', 'gestion', '/safety/lmra', (ctx) => {
    const missing = placeMissing(ctx.body);
    if (missing.length) return invalid(missing);
    const analyses = safetyRecords(ctx, 'analyses');
    const place = placeOf(ctx.body);
    let analysis = ctx.body.analysis_id == null ? null : analyses.find((a) => String(a.id) === String(ctx.body.analysis_id));
    if (ctx.body.analysis_id != null && !analysis) return [422, { message: 'Analyse inconnue.', errors: { analysis_id: ['Analyse inconnue.'] } }];
    if (!analysis) {
      // None chosen: one is created for the place.
      const id = nextId(analyses, 100);
      analysis = {
        id, reference: `AN-${new Date().getFullYear()}-${String(id).padStart(3, '0')}`, ...place, date: today(),
        building_type: null, structural_risks: [], specific_constraints: [], custom_structural_risk: '', custom_constraint: '',
        complete: false, valid: true, valid_until: plusDays(365), lmras_count: 0,
      };
      analyses.push(analysis);
    }
    analysis.lmras_count = (analysis.lmras_count ?? 0) + 1;
    const lmras = safetyRecords(ctx, 'lmras');
    const id = nextId(lmras, 200);
    const workers = listsOf(ctx).workers ?? [];
    const lmra = {
      id, reference: `LMRA-${new Date().getFullYear()}-${String(id).padStart(3, '0')}`, client_name: place.client_name,
      address: place.address, date: today(), time: new Date().toISOString().slice(11, 16), created_by: signedInName(ctx), valid: true,
      valid_until: plusDays(7), field_risks_count: 0, analysis_id: analysis.id,
      // As the sample records read them: points with their id, people by name.
      points: (Array.isArray(ctx.body.point_ids) ? ctx.body.point_ids : [])
        .map((id) => (listsOf(ctx).lmra_points ?? []).find((point) => String(point.id) === String(id)))
        .filter(Boolean).map(({ id, label }) => ({ id, label })),
      workers: (ctx.body.worker_ids ?? []).map((kc) => workers.find((w) => w.keycloak_id === kc)?.name).filter(Boolean)
        .map((name) => ({ name })),
    };
    // The risks reported during this visit, before the LMRA existed: those of
    // its analysis, or of its address when the analysis was made with it.
    const visit = (ctx.state.preventionRisks ?? []).filter((risk) => risk.lmra_id == null && (ctx.body.analysis_id == null
      ? risk.analysis_id == null && risk.address === place.address : String(risk.analysis_id) === String(analysis.id)));
    for (const risk of visit) Object.assign(risk, { lmra_id: id, analysis_id: analysis.id });
    lmra.field_risks = structuredClone(visit);
    lmra.field_risks_count = visit.length;
    lmras.push(lmra);
    return [201, { data: lmra }];
  }],
  ['POST', 'gestion', '/safety/lmra/risks', (ctx) => {
    const decisions = listsOf(ctx).risk_decisions ?? {};
    const description = String(ctx.body.description ?? '').trim();
    if (!description) return [422, { message: 'Décrivez le risque.', errors: { description: ['Ce champ est obligatoire.'] } }];
    if (ctx.body.manager_notified !== true)
      return [422, { message: 'Prévenez votre responsable.', errors: { manager_notified: ['Ce champ est obligatoire.'] } }];
    if (!(ctx.body.decision in decisions)) return [422, { message: 'Décision inconnue.', errors: { decision: ['Décision inconnue.'] } }];
    ctx.state.preventionRisks ??= [];
    // Numbered after the sample risks (RT-… 401 and up).
    const id = 501 + ctx.state.preventionRisks.length;
    const risk = {
      id, reference: `RT-${new Date().getFullYear()}-${id}`, ...placeOf(ctx.body), analysis_id: ctx.body.analysis_id ?? null,
      description, action: String(ctx.body.action ?? ''), manager_notified: true, decision: ctx.body.decision,
      decision_label: decisions[ctx.body.decision], created_at: new Date().toISOString(), reported_by: signedInName(ctx),
    };
    ctx.state.preventionRisks.push(risk);
    return [201, { data: risk }];
  }],
  ['POST', 'gestion', '/safety/incidents', (ctx) => {
    const missing = placeMissing(ctx.body);
    if (missing.length) return invalid(missing);
    const lists = listsOf(ctx);
    const types = labelsOf(lists.incident_types, ctx.body.type_ids);
    if (!types.length) return [422, { message: 'Choisissez au moins un type d’incident.', errors: { type_ids: ['Ce champ est obligatoire.'] } }];
    const given = ctx.body.photos_base64 ?? [];
    if (!Array.isArray(given) || given.length > MAX_PHOTOS)
      return [422, { message: `${MAX_PHOTOS} photos au plus.`, errors: { photos_base64: [`${MAX_PHOTOS} photos au plus.`] } }];
    const photos = given.map((photo) => ({ bytes: photoBytes(photo), filename: String(photo?.filename ?? 'photo'), type: photo?.mime_type }));
    if (photos.some((photo) => !photo.bytes))
      return [422, { message: 'Photo illisible.', errors: { photos_base64: ['Photo illisible.'] } }];
    const incidents = safetyRecords(ctx, 'incidents');
    const id = nextId(incidents, 300);
    const token = randomUUID();
    photoStore.set(token, photos);
    const decision = ctx.body.responsible_decision ?? null;
    const decisionLabel = decision ? (lists.incident_decisions ?? {})[decision] ?? null : null;
    const incident = {
      id, reference: `INC-${new Date().getFullYear()}-${String(id).padStart(3, '0')}`, ...placeOf(ctx.body),
      occurred_at: new Date().toISOString(), type_labels: types.join(', '), description: String(ctx.body.description ?? ''),
      declarant_name: null, status_label: decisionLabel ?? 'Décision en attente', report_confirmed: ctx.body.report_confirmed === true,
      responsible_decision: decision, decision_label: decisionLabel, decision: String(ctx.body.decision ?? ''),
      photos: photos.map((photo, index) => ({
        url: `${ctx.origin}${ctx.req.url.split('?')[0].replace(/\/safety\/incidents$/, '')}/safety/incident-photos/${token}/${index}`,
        filename: photo.filename,
      })),
    };
    incidents.push(incident);
    return [201, { data: incident }];
  }],
  // Photos as the incident record names them, without a token, as a web picture is fetched.
  ['GET', 'gestion', '/safety/incident-photos/:token/:index', (ctx) => {
    const photo = photoStore.get(ctx.params.token)?.[Number(ctx.params.index)];
    if (!photo) return [404, { message: 'Photo introuvable.' }];
    return file(photo.bytes, photo.type ?? 'application/octet-stream');
  }, { public: true }],
];
