// The HR backend (data/rh.json): the company's workers with their manager,
// emergency contact and clocking configuration, the live dashboard (one
// presence line a worker, every presence state), the company's users (some
// already linked to a worker profile), the period statistics, each worker's
// contracts and amendments, the workers' mobile devices and the audit trail.
// Created and changed workers, contracts, photos, revocations and sent
// notifications live in the run's state.
import { samplePng } from './images.mjs';
import { file, samplePdf } from './router.mjs';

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
  ['GET', 'rh', '/statistics', (ctx) => ({
    from: ctx.query.get('from'),
    to: ctx.query.get('to'),
    ...structuredClone(hr(ctx).statistics ?? { totals: {}, workers: [] }),
  })],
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
];
