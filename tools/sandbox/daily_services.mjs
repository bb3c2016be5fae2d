// The daily services of the interventions backend: the technicians' days to
// review, one task of an intervention, its validation, photo deletion,
// archiving, sheets and reports, and the interventions statistics. The
// sample days live in data/interventions.json, each day as "days_ago" from
// the run's day, so that the review always shows today and yesterday.
import { samplePng } from './images.mjs';
import { file, samplePdf } from './router.mjs';

const PREFIX = '/interventions/api/v1';
const isoDay = (date) => date.toISOString().slice(0, 10);
const dayOf = (daysAgo) => {
  const today = new Date();
  return isoDay(new Date(Date.UTC(today.getFullYear(), today.getMonth(), today.getDate() - (daysAgo ?? 0))));
};
const sampleOf = (ctx) => ctx.company.dailyServices ?? { workers: [], interventions: [], catalogs: {} };
// What the run changed: validated tasks ("12:0"), archived interventions, deleted photos.
const changesOf = (ctx) => (ctx.state.dailyServices ??= { validated: new Map(), archived: new Set(), deleted: new Set(), nextRecord: 500 });
const interventionOf = (ctx, id) => sampleOf(ctx).interventions.find((item) => String(item.id) === String(id));
// The backend's task id: the intervention id for a lone task, else minus (id × 1000 + index + 1).
const detailId = (intervention, index) => (intervention.tasks.length === 1 ? intervention.id : -(intervention.id * 1000 + index + 1));
const workTypeOf = (ctx, id) => (sampleOf(ctx).catalogs.work_types ?? []).find((type) => type.id === id) ?? {};
const photoUrl = (ctx, name) => `${ctx.origin}${PREFIX}/daily-services/photos/${name}.png`;
// A task photo is a name, or an object with its name, label, caption and no_path (a photo the server can't delete).
const photoName = (entry) => (typeof entry === 'string' ? entry : entry.name);
const photoPath = (intervention, entry, folder = '') => `${intervention.id}/${folder}${photoName(entry)}.png`;
// Every path of the intervention's photos that stands for that file: task photos and supplementary copies.
const pathsOfFile = (intervention, name) => intervention.tasks.flatMap((task) => [
  ...(task.photos ?? []).filter((entry) => photoName(entry) === name && !entry.no_path).map((entry) => photoPath(intervention, entry)),
  ...(task.supplementary?.photos ?? []).filter((entry) => photoName(entry) === name).map((entry) => photoPath(intervention, entry, 'supplementary/')),
]);
// The follow-ups this run stored, per company and intervention.
const followUpsOf = (ctx, id) => {
  const all = (ctx.state.followUps ??= new Map());
  if (!all.has(String(id))) all.set(String(id), []);
  return all.get(String(id));
};
const openTasks = (ctx, intervention) =>
  intervention.tasks.map((task, index) => ({ task, index })).filter(({ index }) => !changesOf(ctx).validated.has(`${intervention.id}:${index}`));

const summaryOf = (ctx, intervention) => {
  const presentations = openTasks(ctx, intervention).map(({ task, index }) => {
    const type = workTypeOf(ctx, task.work_type_id);
    return { detail_id: detailId(intervention, index), work_type_label: type.libelle, work_type_color: type.color,
      original_minutes: task.original_minutes, minutes: task.billable_minutes ?? task.original_minutes };
  });
  const { tasks, client_record: record, ...summary } = intervention;
  // A lone task comes without presentations: the intervention's own work type stands for it.
  return intervention.work_type ? summary : { ...summary, presentations };
};

const taskOf = (ctx, intervention, index) => {
  const task = intervention.tasks[index];
  const changes = changesOf(ctx);
  const validated = changes.validated.get(`${intervention.id}:${index}`);
  const photos = (task.photos ?? []).filter((entry) => !changes.deleted.has(photoPath(intervention, entry)));
  const extraPhotos = (task.supplementary?.photos ?? []).filter((entry) => !changes.deleted.has(photoPath(intervention, entry, 'supplementary/')));
  const worker = sampleOf(ctx).workers.find((item) => item.interventions.includes(intervention.id));
  return {
    detail_id: detailId(intervention, index),
    intervention_id: intervention.id,
    task_index: index,
    date: dayOf(worker?.days_ago),
    client: intervention.client_record,
    schedule: { started_at: intervention.started_at, ended_at: intervention.ended_at },
    work: { original_minutes: task.original_minutes, billable_minutes: task.billable_minutes ?? task.original_minutes,
      description_from_assistant: task.description },
    travel: { actual_minutes: task.travel_minutes, billable_minutes: task.travel_minutes, distance_km: task.distance_km },
    pricing: { hourly_rate: 52.5, km_rate: 0.45, default_km_rate: 0.45, hourly_rate_manual: false },
    pause: { enabled: true, minutes: 30 },
    materials: { assistant_text: task.materials, purchase_amount: task.purchase_amount ?? 0, price_pending: false },
    selection: { job_type_id: task.job_type_id, work_type_id: task.work_type_id, billing_target_id: 1 },
    original_selection: { job_type_id: task.job_type_id, work_type_id: task.work_type_id, billing_target_id: 1 },
    catalogs: sampleOf(ctx).catalogs,
    photos: photos.map((entry) => ({ url: photoUrl(ctx, photoName(entry)), label: entry.label ?? 'Photo', caption: entry.caption ?? '',
      path: entry.no_path ? '' : photoPath(intervention, entry) })),
    assistant: { answers: task.answers ?? [], ...(task.job_sheet ? { job_sheet: task.job_sheet } : {}) },
    supplementary: {
      photos: extraPhotos.map((entry, id) => ({ id: id + 1, url: photoUrl(ctx, photoName(entry)), label: entry.label ?? 'Photo',
        caption: entry.caption ?? '', group: entry.group ?? '', path: photoPath(intervention, entry, 'supplementary/') })),
      notes: task.supplementary?.notes ?? [],
      answers: task.supplementary?.answers ?? [],
    },
    complements: {
      text: task.complements?.text ?? '',
      photos: (task.complements?.photos ?? []).map((name, id) => ({ id: id + 1, url: photoUrl(ctx, name), path: `${intervention.id}/${name}.png` })),
    },
    billing_record: validated ? { id: validated.record } : null,
  };
};

export const dailyServiceRoutes = [
  ['GET', 'interventions', '/daily-services/mobile', (ctx) => {
    const archived = changesOf(ctx).archived;
    const workers = sampleOf(ctx).workers.map(({ keycloak_id: keycloakId, days_ago: daysAgo, interventions, ...worker }) => ({
      ...worker,
      keycloak_id: keycloakId,
      date: dayOf(daysAgo),
      interventions: interventions
        .map((id) => interventionOf(ctx, id))
        .filter((item) => item && !archived.has(item.id) && openTasks(ctx, item).length > 0)
        .map((item) => summaryOf(ctx, item)),
    }));
    return { success: true, data: { workers } };
  }],
  ['GET', 'interventions', '/daily-services/interventions/:id', (ctx) => {
    const intervention = interventionOf(ctx, ctx.params.id);
    const index = Number(ctx.query.get('task_index') ?? 0);
    if (!intervention || !Number.isInteger(index) || !intervention.tasks[index]) return [404, { message: 'Tâche introuvable.' }];
    return { success: true, data: taskOf(ctx, intervention, index) };
  }],
  ['POST', 'interventions', '/daily-services/interventions/:id/validate', (ctx) => {
    const intervention = interventionOf(ctx, ctx.params.id);
    const index = Number(ctx.body?.task_index);
    if (!intervention || !intervention.tasks[index]) return [404, { message: 'Tâche introuvable.' }];
    const changes = changesOf(ctx);
    const record = changes.nextRecord++;
    // The body is kept as sent, for the sandbox's checks.
    changes.validated.set(`${intervention.id}:${index}`, { record, body: ctx.body });
    return { success: true, data: { billing_record: { id: record, intervention_id: intervention.id, task_index: index } } };
  }],
  ['DELETE', 'interventions', '/daily-services/interventions/:id/photos', (ctx) => {
    const photo = String(ctx.body?.photo ?? '');
    const intervention = interventionOf(ctx, ctx.params.id);
    if (!intervention || !photo.startsWith(`${ctx.params.id}/`)) return [404, { message: 'Photo introuvable.' }];
    // The file goes with every path that stands for it.
    const name = photo.split('/').pop().replace(/\.png$/, '');
    const deleted = [...new Set([photo, ...pathsOfFile(intervention, name)])];
    for (const path of deleted) changesOf(ctx).deleted.add(path);
    return { success: true, data: { deleted } };
  }],
  ['POST', 'interventions', '/daily-services/interventions/:id/archive', (ctx) => {
    const intervention = interventionOf(ctx, ctx.params.id);
    if (!intervention) return [404, { message: 'Intervention introuvable.' }];
    changesOf(ctx).archived.add(intervention.id);
    return { success: true, message: String(ctx.body?.reason ?? '') };
  }],
  ['GET', 'interventions', '/daily-services/interventions/:id/pdf', (ctx) => {
    const intervention = interventionOf(ctx, ctx.params.id);
    const index = Number(ctx.query.get('task_index') ?? 0);
    const task = intervention?.tasks[index];
    if (!task) return [404, { message: 'Fiche introuvable.' }];
    return file(samplePdf(`Fiche intervention n° ${intervention.id} – tâche ${index + 1}`, intervention.client, task.description),
      'application/pdf', `fiche-intervention-${intervention.id}-${index + 1}.pdf`);
  }],
  ['GET', 'interventions', '/daily-services/reports/:id/pdf', (ctx) => {
    const report = [...changesOf(ctx).validated.values()].find((item) => String(item.record) === ctx.params.id);
    if (report) {
      return file(samplePdf(`Rapport de prestation n° ${report.record}`, report.body?.work?.description_edited ?? ''),
        'application/pdf', `rapport-prestation-${report.record}.pdf`);
    }
    // The services of the encoding queue were validated before the run: the
    // report of one is asked by its id without its sign.
    const queued = ctx.company.validatedServices?.details ?? {};
    const service = queued[ctx.params.id] ?? queued[`-${ctx.params.id}`];
    if (!service) return [404, { message: 'Rapport introuvable.' }];
    return file(samplePdf(`Rapport de prestation n° ${ctx.params.id}`, service.ClientNom ?? '', service.travailRealise ?? ''),
      'application/pdf', `rapport-prestation-${ctx.params.id}.pdf`);
  }],
  ['GET', 'interventions', '/daily-services/photos/:name', (ctx) => {
    // Fetched without the company header: any company's photo of that name.
    const name = ctx.params.name.replace(/\.png$/, '');
    const colour = Object.values(ctx.data.byCompany ?? {}).map((company) => company.dailyServices?.photoColours?.[name]).find(Boolean);
    return colour ? file(samplePng(colour), 'image/png') : [404, { message: 'Photo introuvable.' }];
  }, { public: true }],
  // The follow-ups of an intervention's complements and negative answers, as
  // this run stored them; the sample has none.
  ['GET', 'main', '/intervention-complements/:id/follow-ups', (ctx) => ({ data: followUpsOf(ctx, ctx.params.id) })],
  ['POST', 'main', '/intervention-complements/:id/follow-ups', (ctx) => {
    const body = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
    const text = (key) => (typeof body[key] === 'string' ? body[key] : '');
    const action = text('action');
    if (action !== 'reminder' && action !== 'no_follow_up') return [422, { message: 'Action de suivi inconnue.' }];
    if (action === 'reminder' && (!text('assignee_keycloak_id').trim() || Number.isNaN(Date.parse(text('due_at'))))) {
      return [422, { message: 'Choisissez une personne et une échéance.' }];
    }
    const stored = followUpsOf(ctx, ctx.params.id);
    const record = {
      id: (ctx.state.nextFollowUp = (ctx.state.nextFollowUp ?? 0) + 1),
      subject: text('subject') || 'complements',
      action,
      message: text('message'),
      created_by_name: text('created_by_name'),
      created_at: new Date().toISOString(),
      ...(action === 'reminder'
        ? { assignee_name: text('assignee_name'), due_at: text('due_at'), reminder_status: 'pending', reminder_completed_at: null }
        : {}),
    };
    stored.push(record);
    return [201, { data: record }];
  }],
  ['GET', 'interventions', '/interventions/statistics', (ctx) => {
    const from = ctx.query.get('from') ?? '';
    const to = ctx.query.get('to') ?? '';
    const granularity = ctx.query.get('granularity') ?? 'day';
    const sample = sampleOf(ctx);
    const rows = sample.workers.flatMap((worker) => worker.interventions.map((id) => ({ day: dayOf(worker.days_ago), worker, item: interventionOf(ctx, id) })))
      .filter(({ day, item }) => item && (!from || day >= from) && (!to || day <= to));
    const minutes = rows.reduce((sum, { item }) => sum + item.tasks.reduce((s, task) => s + (task.original_minutes ?? 0), 0), 0);
    const byDay = new Map();
    for (const { day } of rows) byDay.set(day, (byDay.get(day) ?? 0) + 1);
    // In the statistics screen's shape: hours in seconds, one chart label per day worked.
    const days = [...byDay.keys()].sort();
    return {
      kpis: [
        { key: 'interventions', label: 'Interventions', value: rows.length, format: 'count' },
        { key: 'hours', label: 'Heures prestées', value: minutes * 60, format: 'hours' },
      ],
      series: { title: 'Interventions', format: 'count',
        labels: days.map((day) => `${day.slice(8, 10)}/${day.slice(5, 7)}`),
        lines: [{ label: 'Interventions', values: days.map((day) => byDay.get(day)) }] },
      tables: [{ title: 'Par technicien', columns: ['Technicien', 'Interventions'],
        rows: sample.workers.map((worker) => [worker.name, rows.filter((row) => row.worker === worker).length]) }],
      filters: { from, to, granularity },
    };
  }],
];
