// The HR backend (data/rh.json): the company's workers with their manager,
// emergency contact and clocking configuration, the live dashboard (one
// presence line a worker, every presence state), the company's users (some
// already linked to a worker profile), each worker's
// contracts and amendments, the workers' mobile devices and the audit trail.
// The training catalogue, its sessions with their participants, the
// validities to renew, and each worker's HR documents and qualifications.
// Created and changed workers, contracts, photos, revocations, sent
// notifications, trainings, sessions, participations, documents,
// certificates and skills live in the run's state (uploads kept). The period
// statistics are with the other modules' in stats_routes.mjs.
import { samplePng } from './images.mjs';
import { file, samplePdf } from './router.mjs';
import { rhTimeRoutes } from './rh_time_routes.mjs';
import { rhSettingsRoutes } from './rh_settings_routes.mjs';

const pad = (n) => String(n).padStart(2, '0');
const today = (now = new Date()) => `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const hr = (ctx) => ctx.company.rh ?? {};
const workersOf = (ctx) => (ctx.state.rhWorkers ??= structuredClone(hr(ctx).workers ?? []));
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const findWorker = (ctx) => workersOf(ctx).find((worker) => String(worker.id) === ctx.params.id);
const contractsOf = (ctx) => {
  const all = (ctx.state.rhContracts ??= structuredClone(hr(ctx).contracts ?? {}));
  return (all[ctx.params.id] ??= []);
};
const findContract = (ctx) => contractsOf(ctx).find((contract) => String(contract.id) === ctx.params.contract);
const devicesOf = (ctx) => (ctx.state.rhDevices ??= structuredClone(hr(ctx).devices ?? []));
const nextId = (ctx) => (ctx.state.rhNextId = (ctx.state.rhNextId ?? 9000) + 1);

// A contract form as the client sends it: JSON, or multipart text fields
// with the document as the part "document".
const contractForm = (ctx) => {
  const fields = ctx.body ?? ctx.fields ?? {};
  const hours = fields.weekly_hours === undefined || fields.weekly_hours === null ? null : Number(fields.weekly_hours);
  const document = (ctx.files ?? []).find((part) => part.field === 'document');
  return {
    type: String(fields.type ?? ''),
    starts_on: String(fields.starts_on ?? ''),
    workload_type: fields.workload_type === 'part_time' ? 'part_time' : 'full_time',
    weekly_hours: Number.isFinite(hours) ? hours : null,
    function: String(fields.function ?? ''),
    status: String(fields.status ?? 'active'),
    document_available: Boolean(document),
    ...(document ? { document_name: document.filename } : {}),
  };
};
const documentOf = (record) => (record?.document_available ? file(samplePdf(`Document ${record.document_name}`), 'application/pdf', record.document_name) : null);

const trainingsOf = (ctx) => (ctx.state.rhTrainings ??= structuredClone(hr(ctx).trainings ?? []));
const sessionsOf = (ctx) => (ctx.state.rhSessions ??= structuredClone(hr(ctx).trainingSessions ?? []));
const hrDocumentsOf = (ctx) => {
  const all = (ctx.state.rhHrDocuments ??= structuredClone(hr(ctx).hrDocuments ?? {}));
  return (all[ctx.params.id] ??= []);
};
const qualificationsOf = (ctx) => {
  const all = (ctx.state.rhQualifications ??= structuredClone(hr(ctx).qualifications ?? {}));
  return (all[ctx.params.id] ??= { trainings: [], certificates: [], skills: [] });
};
const uploadsOf = (ctx) => (ctx.state.rhUploads ??= {});
// A form sent as JSON or as multipart text fields; its file part, if any.
const formOf = (ctx) => ctx.body ?? ctx.fields ?? {};
const partOf = (ctx, field) => (ctx.files ?? []).find((part) => part.field === field);
const flagOf = (value) => value === true || value === '1';
const keptFile = (ctx, key, part) => {
  uploadsOf(ctx)[key] = part;
  return part.filename;
};
const sentFile = (ctx, key, name) => {
  const kept = uploadsOf(ctx)[key];
  if (kept) return file(kept.data ?? Buffer.alloc(0), kept.mimeType || 'application/octet-stream', kept.filename);
  return file(samplePdf(`Document ${name}`), 'application/pdf', name);
};
const participationsOf = (ctx) => sessionsOf(ctx).flatMap((session) => session.participants ?? []);

export const trainingRoutes = [
  ['GET', 'rh', '/trainings', (ctx) => ({ data: trainingsOf(ctx) })],
  ['POST', 'rh', '/trainings', (ctx) => {
    const form = bodyObject(ctx);
    if (!String(form.name ?? '').trim()) return [422, { message: 'Le nom de la formation est requis.' }];
    const training = { id: nextId(ctx), ...form };
    trainingsOf(ctx).push(training);
    return [201, { id: training.id, data: training }];
  }],
  ['GET', 'rh', '/training-sessions', (ctx) => ({ data: sessionsOf(ctx) })],
  ['POST', 'rh', '/trainings/:id/sessions', (ctx) => {
    const training = trainingsOf(ctx).find((entry) => String(entry.id) === ctx.params.id);
    if (!training) return [404, { message: 'Formation introuvable.' }];
    const form = formOf(ctx);
    const capacity = form.capacity === undefined ? undefined : Number(form.capacity);
    const id = nextId(ctx);
    const document = partOf(ctx, 'document');
    const session = {
      id, training: { id: training.id, name: training.name }, starts_at: String(form.starts_at ?? ''), ends_at: String(form.ends_at ?? ''),
      timezone: String(form.timezone ?? 'Europe/Brussels'), location: String(form.location ?? ''), trainer: String(form.trainer ?? ''),
      ...(Number.isInteger(capacity) ? { capacity } : {}), status: String(form.status ?? 'planned'),
      document_available: Boolean(document), ...(document ? { document_name: keptFile(ctx, `session-${id}`, document) } : {}),
      participants: [],
    };
    sessionsOf(ctx).push(session);
    return [201, { data: session }];
  }],
  ['GET', 'rh', '/training-sessions/:id/document', (ctx) => {
    const session = sessionsOf(ctx).find((entry) => String(entry.id) === ctx.params.id);
    if (!session?.document_available) return [404, { message: 'Aucun document préparatoire.' }];
    return sentFile(ctx, `session-${session.id}`, session.document_name);
  }],
  ['POST', 'rh', '/workers/:id/trainings', (ctx) => {
    const form = bodyObject(ctx);
    const training = trainingsOf(ctx).find((entry) => String(entry.id) === String(form.training_id));
    if (!training) return [422, { message: 'Choisis une formation du catalogue.' }];
    const worker = findWorker(ctx);
    const participation = { id: nextId(ctx), worker: { id: worker?.id, first_name: worker?.first_name, last_name: worker?.last_name }, ...form };
    const session = sessionsOf(ctx).find((entry) => String(entry.id) === String(form.session_id));
    if (session) {
      if (session.participants.some((entry) => String(entry.worker?.id) === ctx.params.id)) return [422, { message: 'Ce travailleur est déjà inscrit.' }];
      session.participants.push(participation);
    }
    const { training_id: trainingId, session_id: sessionId, ...pivot } = form;
    qualificationsOf(ctx).trainings.push({
      name: training.name, category: training.category, provider: training.provider, internal: training.internal,
      participant_id: participation.id, pivot, ...(session ? { session: { id: session.id, document_available: session.document_available, document_name: session.document_name } } : {}),
    });
    return [201, { data: participation }];
  }],
  ['PATCH', 'rh', '/training-participants/:id', (ctx) => {
    const changes = bodyObject(ctx);
    const participation = participationsOf(ctx).find((entry) => String(entry.id) === ctx.params.id);
    if (participation) Object.assign(participation, changes);
    const all = (ctx.state.rhQualifications ??= structuredClone(hr(ctx).qualifications ?? {}));
    const entry = Object.values(all).flatMap((one) => one.trainings ?? []).find((one) => String(one.participant_id) === ctx.params.id);
    if (entry) entry.pivot = { ...(entry.pivot ?? {}), ...changes };
    if (!participation && !entry) return [404, { message: 'Participation introuvable.' }];
    return { data: participation ?? entry.pivot };
  }],
  ['GET', 'rh', '/training-reminders', (ctx) => ({ data: structuredClone(hr(ctx).trainingReminders ?? []) })],
  ['GET', 'rh', '/workers/:id/documents', (ctx) => ({ data: hrDocumentsOf(ctx) })],
  ['POST', 'rh', '/workers/:id/documents', (ctx) => {
    const form = formOf(ctx);
    const upload = partOf(ctx, 'file');
    if (!upload) return [422, { message: 'Choisis le document à publier.' }];
    const id = nextId(ctx);
    keptFile(ctx, `document-${id}`, upload);
    const document = {
      id, title: String(form.title ?? ''), category: String(form.category ?? 'document'), version: 1,
      visibility: String(form.visibility ?? 'worker'), status: 'published', requires_acknowledgement: flagOf(form.requires_acknowledgement),
      confidentiality: String(form.confidentiality ?? 'confidential'), ...(form.description ? { description: String(form.description) } : {}),
    };
    hrDocumentsOf(ctx).push(document);
    return [201, { data: document }];
  }],
  ['POST', 'rh', '/documents/:id/withdraw', (ctx) => {
    const all = (ctx.state.rhHrDocuments ??= structuredClone(hr(ctx).hrDocuments ?? {}));
    const document = Object.values(all).flat().find((entry) => String(entry.id) === ctx.params.id);
    if (!document) return [404, { message: 'Document introuvable.' }];
    document.status = 'withdrawn';
    return { data: document };
  }],
  ['GET', 'rh', '/workers/:id/qualifications', (ctx) => qualificationsOf(ctx)],
  ['POST', 'rh', '/workers/:id/certificates', (ctx) => {
    const form = formOf(ctx);
    if (!String(form.name ?? '').trim()) return [422, { message: 'Le nom du certificat est requis.' }];
    const id = nextId(ctx);
    const document = partOf(ctx, 'document');
    const certificate = {
      id, name: String(form.name), issuer: String(form.issuer ?? ''), document_available: Boolean(document),
      ...(document ? { document_name: keptFile(ctx, `certificate-${id}`, document) } : {}),
    };
    qualificationsOf(ctx).certificates.push(certificate);
    return [201, { data: certificate }];
  }],
  ['GET', 'rh', '/workers/:id/certificates/:certificate/document', (ctx) => {
    const certificate = qualificationsOf(ctx).certificates.find((entry) => String(entry.id) === ctx.params.certificate);
    if (!certificate?.document_available) return [404, { message: 'Aucun document.' }];
    return sentFile(ctx, `certificate-${certificate.id}`, certificate.document_name);
  }],
  ['PUT', 'rh', '/workers/:id/skills', (ctx) => {
    const form = bodyObject(ctx);
    const name = String(form.name ?? '').trim();
    const level = Number(form.level);
    if (!name || !Number.isInteger(level) || level < 1 || level > 5) return [422, { message: 'La compétence et un niveau de 1 à 5 sont requis.' }];
    const skills = qualificationsOf(ctx).skills;
    const known = skills.find((entry) => entry.name === name);
    if (known) known.level = level;
    else skills.push({ name, level });
    return { data: { name, level } };
  }],
];

export const rhRoutes = [
  ['GET', 'rh', '/dashboard', (ctx) => ({ data: { date: today(), ...structuredClone(hr(ctx).dashboard ?? {}) } })],
  ['GET', 'rh', '/workers', (ctx) => ({ data: workersOf(ctx) })],
  ['POST', 'rh', '/workers', (ctx) => {
    const payload = bodyObject(ctx);
    if (!payload.keycloak_id) return [422, { message: 'Choisis l’utilisateur à lier au travailleur.' }];
    const user = (hr(ctx).companyUsers ?? []).find((candidate) => candidate.keycloak_id === payload.keycloak_id);
    const worker = {
      ...payload,
      id: 1 + Math.max(0, ...workersOf(ctx).map((known) => Number(known.id) || 0)),
      first_name: user?.prenom ?? '',
      last_name: user?.nom ?? '',
      email: user?.email,
      active: payload.active ?? true,
    };
    workersOf(ctx).push(worker);
    return [201, { data: worker }];
  }],
  ['PATCH', 'rh', '/workers/:id', (ctx) => {
    const worker = findWorker(ctx);
    if (!worker) return [404, { message: 'Travailleur introuvable.' }];
    const { id, first_name: first, last_name: last, keycloak_id: identity, ...changes } = bodyObject(ctx);
    Object.assign(worker, changes);
    return { data: worker };
  }],
  ['GET', 'rh', '/workers/:id/photo', (ctx) => {
    const worker = findWorker(ctx);
    if (!worker?.has_photo) return [404, { message: 'Aucune photo.' }];
    return file(samplePng('#7B5EA7', 96, 96), 'image/png', `travailleur-${worker.id}.png`);
  }],
  ['GET', 'rh', '/company/users', (ctx) => ({ data: hr(ctx).companyUsers ?? [] })],
  ['POST', 'rh', '/workers/:id/photo', (ctx) => {
    const worker = findWorker(ctx);
    const upload = (ctx.files ?? []).find((part) => part.field === 'photo');
    if (!worker) return [404, { message: 'Travailleur introuvable.' }];
    if (!upload) return [422, { message: 'Choisis une photo.' }];
    worker.has_photo = true;
    return { data: { id: worker.id } };
  }],
  ['GET', 'rh', '/workers/:id/contracts', (ctx) => ({ data: contractsOf(ctx) })],
  ['POST', 'rh', '/workers/:id/contracts', (ctx) => {
    const form = contractForm(ctx);
    if (!/^\d{4}-\d{2}-\d{2}$/.test(form.starts_on)) return [422, { message: 'La date de début doit être au format AAAA-MM-JJ.' }];
    const contract = { id: nextId(ctx), ...form, amendments: [] };
    contractsOf(ctx).push(contract);
    return [201, { data: contract }];
  }],
  ['POST', 'rh', '/workers/:id/contracts/:contract/amendments', (ctx) => {
    const contract = findContract(ctx);
    if (!contract) return [404, { message: 'Contrat introuvable.' }];
    const { type, workload_type: workload, function: job, status, ...form } = contractForm(ctx);
    const amendment = { id: nextId(ctx), amendment_number: contract.amendments.length + 1, ...form };
    contract.amendments.push(amendment);
    return [201, { data: amendment }];
  }],
  ['POST', 'rh', '/workers/:id/contracts/:contract/archive', (ctx) => {
    const contract = findContract(ctx);
    if (!contract) return [404, { message: 'Contrat introuvable.' }];
    contract.archived_at ??= new Date().toISOString();
    return { data: contract };
  }],
  ['POST', 'rh', '/workers/:id/contracts/:contract/cancel', (ctx) => {
    const contract = findContract(ctx);
    if (!contract) return [404, { message: 'Contrat introuvable.' }];
    if (contract.status === 'cancelled') return [422, { message: 'Ce contrat est déjà annulé.' }];
    contract.status = 'cancelled';
    return { data: contract };
  }],
  // A contract's document, or an amendment's under its own id.
  ['GET', 'rh', '/workers/:id/contracts/:contract/document', (ctx) => {
    for (const contract of contractsOf(ctx)) {
      if (String(contract.id) === ctx.params.contract) return documentOf(contract) ?? [404, { message: 'Aucun document.' }];
      const amendment = (contract.amendments ?? []).find((entry) => String(entry.id) === ctx.params.contract);
      if (amendment) return documentOf(amendment) ?? [404, { message: 'Aucun document.' }];
    }
    return [404, { message: 'Contrat introuvable.' }];
  }],
  ['GET', 'rh', '/worker-devices', (ctx) => ({ data: devicesOf(ctx) })],
  ['POST', 'rh', '/worker-devices/:id/revoke', (ctx) => {
    const device = devicesOf(ctx).find((entry) => String(entry.id) === ctx.params.id);
    if (!device) return [404, { message: 'Appareil introuvable.' }];
    device.active = false;
    return { data: device };
  }],
  ['POST', 'rh', '/notifications', (ctx) => {
    const payload = bodyObject(ctx);
    if (!String(payload.title ?? '').trim() || !String(payload.body ?? '').trim()) return [422, { message: 'Le titre et le message sont requis.' }];
    const notification = { id: nextId(ctx), ...payload };
    (ctx.state.rhNotifications ??= []).push(notification);
    return [201, { data: notification }];
  }],
  ['GET', 'rh', '/audit', (ctx) => {
    const worker = ctx.query.get('worker_id');
    const entries = structuredClone(hr(ctx).audit ?? []);
    return { data: worker === null ? entries : entries.filter((entry) => String(entry.worker_id) === worker) };
  }],
  ...trainingRoutes,
  ...rhTimeRoutes,
  ...rhSettingsRoutes,
];
