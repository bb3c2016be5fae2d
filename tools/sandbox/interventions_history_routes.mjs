// The interventions history of the interventions backend
// (data/interventions_history.json): interventions of this week and the last,
// each dated "days_ago" from the run's day, in every status, one merged from
// two sources and one day of 200; their task details with three tasks,
// travel segments and a validated billing record; merging, splitting and
// archiving. The day list also carries the technicians' planning of that day
// (technicians_routes.mjs), and the other details and sheets stay those of
// the daily services (daily_services.mjs).
import { dailyServiceRoutes } from './daily_services.mjs';
import { file, samplePdf } from './router.mjs';
import { technicianRoutes } from './technicians_routes.mjs';

const handlerOf = (routes, method, path) => routes.find(([m, , p]) => m === method && p === path)[3];
const planningDay = handlerOf(technicianRoutes, 'GET', '/interventions');
const dailyDetail = handlerOf(dailyServiceRoutes, 'GET', '/daily-services/interventions/:id');
const dailySheet = handlerOf(dailyServiceRoutes, 'GET', '/daily-services/interventions/:id/pdf');
const dailyReport = handlerOf(dailyServiceRoutes, 'GET', '/daily-services/reports/:id/pdf');

const LABELS = {
  en_cours: 'En cours', a_confirmer: 'À confirmer', a_completer: 'À compléter', completee: 'Complétée',
  fusionnee: 'Fusionnée', scindee: 'Scindée', archivee: 'Archivée',
};
const CLOSED = ['archivee', 'fusionnee', 'scindee'];
const pad = (n) => String(n).padStart(2, '0');
const dayText = (day) => `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
const localDay = (daysAgo) => {
  const day = new Date();
  day.setDate(day.getDate() - (daysAgo ?? 0));
  return dayText(day);
};
const timeText = (minutes) => `${pad(Math.floor(minutes / 60) % 24)}:${pad(minutes % 60)}`;
const minutesOfTime = (dateTime) => {
  const [hours, minutes] = String(dateTime).slice(11, 16).split(':').map(Number);
  return hours * 60 + minutes;
};

const sampleOf = (ctx) => ctx.company.interventionsHistory ?? { interventions: [], presentations: [], travel: [] };

const recordOf = ({ days_ago: daysAgo, start, end, status, technician, keycloak_id: keycloakId, fusion, ...rest }) => {
  const date = localDay(daysAgo);
  const at = (time) => `${date}T${time}:00`;
  return {
    ...rest,
    date,
    date_debut: at(start),
    ...(end ? { date_fin: at(end) } : {}),
    keycloak_id: keycloakId,
    utilisateur: { nom: technician, keycloak_id: keycloakId },
    statut: { code: status, libelle: LABELS[status] },
    ...(fusion ? {
      fusion: {
        sources: fusion.sources.map((source) => ({
          id: source.id, started_at: at(source.start), ended_at: at(source.end), duration_minutes: source.duration_minutes,
        })),
      },
    } : {}),
  };
};

// The run's interventions: the sample's, then what merges, splits and archives made of them.
const historyOf = (ctx) => (ctx.state.interventionsHistory ??= {
  records: sampleOf(ctx).interventions.map(recordOf),
  nextId: 9500,
});
const recordFor = (ctx, id) => historyOf(ctx).records.find((record) => String(record.id) === String(id));
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const listed = ({ date, keycloak_id: keycloakId, ...record }) => ({ ...record, keycloak_id: keycloakId });

// The day of 200, at the backend's limit: short visits of the whole day.
const crowdedDay = (ctx, date) => {
  const daysAgo = sampleOf(ctx).crowdedDaysAgo;
  if (daysAgo === undefined || date !== localDay(daysAgo)) return [];
  return Array.from({ length: 200 }, (_, i) => ({
    id: 20000 + i,
    date_debut: `${date}T${timeText(6 * 60 + i * 4)}:00`,
    date_fin: `${date}T${timeText(6 * 60 + i * 4 + 3)}:00`,
    nomClient: `Relevé compteur n° ${i + 1}`,
    adresse: `Rue des Compteurs ${i + 1}, 1000 Bruxelles`,
    utilisateur: { nom: 'Jean Martin' },
    keycloak_id: '7c8d9e0f-1a2b-4c3d-9e4f-5a6b7c8d9e0f',
    statut: { code: 'completee', libelle: LABELS.completee },
  }));
};

// The task of a history intervention, as the daily services give one.
const detailOf = (ctx, record, index) => {
  const sample = sampleOf(ctx);
  const total = Number(record.duree_minutes) || 0;
  const share = (i) => Math.floor(total / sample.presentations.length) + (i < total % sample.presentations.length ? 1 : 0);
  const presentations = sample.presentations.map((task, i) => ({
    task_index: i, detail_id: -(record.id * 1000 + i + 1), ...task, original_minutes: share(i),
  }));
  const task = presentations[index];
  const validator = sample.validator ?? {};
  return {
    detail_id: task.detail_id,
    intervention_id: record.id,
    task_index: index,
    date: record.date,
    client: { id: 1, name: record.nomClient, address: record.adresse ?? '' },
    status: record.statut,
    schedule: { started_at: record.date_debut, ended_at: record.date_fin ?? '', duration_minutes: total },
    work: { original_minutes: task.original_minutes, billable_minutes: task.original_minutes,
      description_from_assistant: `${task.work_type_label} chez ${record.nomClient}.` },
    travel: {
      actual_minutes: 25, billable_minutes: 25, distance_km: 18.44,
      segments: (sample.travel ?? []).map((segment) => ({
        from_intervention_id: segment.from_previous ? record.id - 1 : null, to_intervention_id: record.id,
        duration_minutes: segment.duration_minutes, distance_km: segment.distance_km,
      })),
    },
    pricing: { hourly_rate: 52.5, km_rate: 0.45, default_km_rate: 0.45, hourly_rate_manual: false },
    materials: { assistant_text: '', purchase_amount: 0, price_pending: false },
    selection: { job_type_id: 1, work_type_id: 10, billing_target_id: 1 },
    catalogs: ctx.company.dailyServices?.catalogs ?? {},
    presentations,
    billing_record: {
      id: 7100 + index, validated_at: `${record.date}T17:30:00`, validated_by_keycloak_id: validator.keycloak_id ?? null,
    },
  };
};

export const interventionsHistoryRoutes = [
  ['GET', 'interventions', '/interventions', (ctx) => {
    const date = ctx.query.get('date') ?? '';
    const technician = ctx.query.get('keycloak_id');
    const status = ctx.query.get('status');
    const own = historyOf(ctx).records
      .filter((record) => record.date === date && (!technician || record.keycloak_id === technician)
        && (!status || record.statut.code === status))
      .map(listed);
    const crowded = crowdedDay(ctx, date).filter((record) => (!technician || record.keycloak_id === technician)
      && (!status || record.statut.code === status));
    return { data: [...own, ...planningDay(ctx).data, ...crowded].slice(0, 200) };
  }],
  ['POST', 'interventions', '/interventions/merge-batch', (ctx) => {
    const ids = bodyOf(ctx).ids;
    if (!Array.isArray(ids) || ids.length < 2) return [422, { message: 'Choisissez au moins deux interventions.' }];
    const sources = ids.map((id) => recordFor(ctx, id));
    if (sources.some((record) => !record || CLOSED.includes(record.statut.code))) {
      return [422, { message: 'Une de ces interventions ne peut pas être fusionnée.' }];
    }
    if (new Set(sources.map((record) => record.keycloak_id)).size > 1) {
      return [422, { message: 'Les interventions fusionnées doivent être d’un même technicien.' }];
    }
    const history = historyOf(ctx);
    const byStart = [...sources].sort((a, b) => a.date_debut.localeCompare(b.date_debut));
    const first = byStart[0];
    const ends = byStart.map((record) => record.date_fin).filter(Boolean).sort();
    const merged = {
      id: history.nextId++,
      date: first.date,
      date_debut: first.date_debut,
      ...(ends.length ? { date_fin: ends[ends.length - 1] } : {}),
      duree_minutes: sources.reduce((sum, record) => sum + (Number(record.duree_minutes) || 0), 0),
      nomClient: first.nomClient,
      adresse: first.adresse,
      keycloak_id: first.keycloak_id,
      utilisateur: first.utilisateur,
      statut: { code: 'fusionnee', libelle: LABELS.fusionnee },
      fusion: {
        sources: byStart.map((record) => ({
          id: record.id, started_at: record.date_debut, ended_at: record.date_fin ?? null, duration_minutes: Number(record.duree_minutes) || 0,
        })),
      },
    };
    const at = history.records.indexOf(first);
    history.records.splice(at, 0, merged);
    history.records = history.records.filter((record) => !sources.includes(record));
    return { success: true, data: merged };
  }],
  ['POST', 'interventions', '/interventions/:id/split', (ctx) => {
    const record = recordFor(ctx, ctx.params.id);
    if (!record) return [404, { message: 'Intervention introuvable.' }];
    if (CLOSED.includes(record.statut.code)) return [422, { message: 'Cette intervention ne peut plus être scindée.' }];
    const parts = bodyOf(ctx).parts;
    const minutes = Array.isArray(parts) ? parts.map((part) => part?.duree_minutes) : [];
    if (minutes.length < 2 || minutes.some((value) => !Number.isInteger(value) || value <= 0)) {
      return [422, { message: 'Chaque partie doit durer au moins une minute.' }];
    }
    if (minutes.reduce((sum, value) => sum + value, 0) !== Number(record.duree_minutes)) {
      return [422, { message: 'La somme des parties doit égaler la durée de l’intervention.' }];
    }
    const history = historyOf(ctx);
    record.statut = { code: 'scindee', libelle: LABELS.scindee };
    let start = minutesOfTime(record.date_debut);
    const pieces = minutes.map((value) => {
      const piece = {
        ...listed(record), date: record.date, id: history.nextId++,
        date_debut: `${record.date}T${timeText(start)}:00`, date_fin: `${record.date}T${timeText(start + value)}:00`,
        duree_minutes: value, statut: { code: 'en_cours', libelle: LABELS.en_cours },
      };
      delete piece.pdfPreviews;
      delete piece.reports;
      start += value;
      return piece;
    });
    history.records.splice(history.records.indexOf(record) + 1, 0, ...pieces);
    return { success: true, data: pieces };
  }],
  ['POST', 'interventions', '/interventions/:id/archive', (ctx) => {
    const record = recordFor(ctx, ctx.params.id);
    if (!record) return [404, { message: 'Intervention introuvable.' }];
    record.statut = { code: 'archivee', libelle: LABELS.archivee };
    const reason = bodyOf(ctx).raison;
    if (typeof reason === 'string') record.raison = reason;
    return { success: true };
  }],
  ['GET', 'interventions', '/daily-services/interventions/:id', (ctx) => {
    const record = recordFor(ctx, ctx.params.id);
    if (!record) return dailyDetail(ctx);
    const index = Number(ctx.query.get('task_index') ?? 0);
    if (!Number.isInteger(index) || index < 0 || index >= sampleOf(ctx).presentations.length) {
      return [404, { message: 'Tâche introuvable.' }];
    }
    return { success: true, data: detailOf(ctx, record, index) };
  }],
  ['GET', 'interventions', '/daily-services/interventions/:id/pdf', (ctx) => {
    const record = recordFor(ctx, ctx.params.id);
    if (!record) return dailySheet(ctx);
    const index = Number(ctx.query.get('task_index') ?? 0);
    return file(samplePdf(`Fiche intervention n° ${record.id} – tâche ${index + 1}`, record.nomClient),
      'application/pdf', `fiche-intervention-${record.id}-${index + 1}.pdf`);
  }],
  ['GET', 'interventions', '/daily-services/reports/:id/pdf', (ctx) => {
    const report = historyOf(ctx).records.flatMap((record) => (record.reports ?? []).map((entry) => ({ record, entry })))
      .find(({ entry }) => String(entry.id) === ctx.params.id);
    if (!report) return dailyReport(ctx);
    return file(samplePdf(`Rapport de prestation n° ${report.entry.id}`, report.record.nomClient, report.entry.label),
      'application/pdf', `rapport-prestation-${report.entry.id}.pdf`);
  }],
];
