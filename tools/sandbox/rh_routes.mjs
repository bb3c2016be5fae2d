// The HR backend (data/rh.json): the company's workers with their manager,
// emergency contact and clocking configuration, the live dashboard (one
// presence line a worker, every presence state), the company's users (some
// already linked to a worker profile) and the period statistics. Created
// and changed workers live in the run's state.
import { samplePng } from './images.mjs';
import { file } from './router.mjs';

const pad = (n) => String(n).padStart(2, '0');
const today = (now = new Date()) => `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const hr = (ctx) => ctx.company.rh ?? {};
const workersOf = (ctx) => (ctx.state.rhWorkers ??= structuredClone(hr(ctx).workers ?? []));
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const findWorker = (ctx) => workersOf(ctx).find((worker) => String(worker.id) === ctx.params.id);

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
];
