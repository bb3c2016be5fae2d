// Worked time, leave and payroll of the HR backend (data/rh.json): the time
// correction requests by status and their review, the batch and one-day
// validations, 30 days of clocked time per worker (built from one sample
// week: weekends without events, anomalies, overtime), the leave requests
// with their evidence, the absence types and each worker's balances by year,
// the payroll periods, export profiles and exports (CSV bytes kept).
// Reviews, validations, balances, closings, profiles and exports live in
// the run's state.
import { file, samplePdf } from './router.mjs';

const pad = (n) => String(n).padStart(2, '0');
const dayText = (date) => `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
const parseDay = (text) => (/^\d{4}-\d{2}-\d{2}$/.test(text ?? '') ? new Date(`${text}T00:00:00Z`) : null);
const hr = (ctx) => ctx.company.rh ?? {};
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const nextId = (ctx) => (ctx.state.rhNextId = (ctx.state.rhNextId ?? 9000) + 1);
const kept = (ctx, key) => (ctx.state[key] ??= structuredClone(hr(ctx)[key] ?? []));
const byId = (list, id) => list.find((entry) => String(entry.id) === id);
const decisions = { approve: 'approved', reject: 'rejected' };
const workerOf = (ctx, id) => (ctx.state.rhWorkers ?? hr(ctx).workers ?? []).find((worker) => String(worker.id) === String(id));

// The validated days of each worker, "id:yyyy-mm-dd".
const validatedOf = (ctx) => (ctx.state.rhValidatedDays ??= new Set());
// One worker's day, from the sample week by its weekday (Monday first).
const sampleDay = (ctx, date) => {
  const week = hr(ctx).timeHistoryWeek ?? [];
  const sample = week[(date.getUTCDay() + 6) % 7] ?? { net_seconds: 0 };
  const events = sample.net_seconds > 0
    ? [{ type: 'clock_in', at: `${dayText(date)}T07:00:00+01:00` }, { type: 'clock_out', at: `${dayText(date)}T15:30:00+01:00` }]
    : [];
  return { date: dayText(date), ...structuredClone(sample), events };
};
const daysBetween = (from, to) => {
  const days = [];
  for (let day = new Date(from); day <= to && days.length < 400; day = new Date(day.getTime() + 86400000)) days.push(day);
  return days;
};

const balancesOf = (ctx, workerId, year) => {
  const all = (ctx.state.rhBalances ??= {});
  return (all[`${workerId}:${year}`] ??= year === new Date().getFullYear() ? structuredClone(hr(ctx).leaveBalances ?? []) : []);
};

const csvOf = (ctx, profile, startsOn, endsOn) => {
  const columns = profile.columns ?? [];
  const separator = profile.separator ?? ';';
  const rows = (hr(ctx).statistics?.workers ?? []).slice(0, 3).map((row, index) => columns.map((column) => ({
    employee_number: `B${pad(index + 1).padStart(3, '0')}`, last_name: row.last_name, first_name: row.first_name, date: startsOn,
    worked_hours: String((row.worked_seconds ?? 0) / 3600).replace('.', profile.decimal_separator ?? ','), normal_hours: '7,6',
    overtime_hours: '0', break_hours: '0,5', anomalies: String(row.anomalies ?? 0),
  })[column.key] ?? '').join(separator));
  return { content: [columns.map((column) => column.label).join(separator), ...rows].join('\r\n') + '\r\n', rows: rows.length, endsOn };
};

export const rhTimeRoutes = [
  ['GET', 'rh', '/time-corrections', (ctx) => ({ data: kept(ctx, 'timeCorrections').filter((entry) => entry.status === (ctx.query.get('status') ?? 'pending')) })],
  ['POST', 'rh', '/time-corrections/:id/review', (ctx) => {
    const request = byId(kept(ctx, 'timeCorrections'), ctx.params.id);
    const { decision, comment } = bodyObject(ctx);
    if (!request) return [404, { message: 'Demande de correction introuvable.' }];
    if (!decisions[decision]) return [422, { message: 'Décision inconnue.' }];
    if (request.status !== 'pending') return [422, { message: 'Cette demande a déjà été traitée.' }];
    request.status = decisions[decision];
    request.histories = [...(request.histories ?? []), { to_status: request.status }];
    if (comment) request.review_comment = String(comment);
    return { data: request };
  }],
  ['POST', 'rh', '/time-validations/batch', (ctx) => {
    const { worker_ids: ids, from, to, approve_overtime: overtime } = bodyObject(ctx);
    const start = parseDay(from);
    const end = parseDay(to);
    if (!Array.isArray(ids) || !ids.length || !start || !end || end < start) return [422, { message: 'Choisis des travailleurs et une période valide.' }];
    if ((end - start) / 86400000 > 30) return [422, { message: 'La période ne peut dépasser 31 jours.' }];
    let validated = 0;
    let rejected = 0;
    for (const id of ids) {
      for (const date of daysBetween(start, end)) {
        const day = sampleDay(ctx, date);
        if (!day.events.length) continue;
        if ((day.anomalies ?? []).length) rejected += 1;
        else if (!validatedOf(ctx).has(`${id}:${day.date}`)) {
          validatedOf(ctx).add(`${id}:${day.date}`);
          validated += 1;
        }
      }
    }
    return { data: { approve_overtime: overtime === true }, summary: { validated, rejected } };
  }],
  ['GET', 'rh', '/workers/:id/time-history', (ctx) => {
    if (!workerOf(ctx, ctx.params.id)) return [404, { message: 'Travailleur introuvable.' }];
    const start = parseDay(ctx.query.get('from'));
    const end = parseDay(ctx.query.get('to'));
    if (!start || !end) return [422, { message: 'La période doit être au format AAAA-MM-JJ.' }];
    const days = daysBetween(start, end).map((date) => sampleDay(ctx, date));
    const validations = days.filter((day) => validatedOf(ctx).has(`${ctx.params.id}:${day.date}`))
      .map((day, index) => ({ work_date: index % 2 ? `${day.date}T00:00:00+01:00` : day.date }));
    return { days, validations };
  }],
  ['POST', 'rh', '/workers/:id/time-validations', (ctx) => {
    const { work_date: date } = bodyObject(ctx);
    if (!parseDay(date)) return [422, { message: 'Journée inconnue.' }];
    const day = sampleDay(ctx, parseDay(date));
    if ((day.anomalies ?? []).length) return [422, { message: 'Cette journée a encore des anomalies.' }];
    validatedOf(ctx).add(`${ctx.params.id}:${date}`);
    return { data: { work_date: date } };
  }],
  ['GET', 'rh', '/leave-requests', (ctx) => ({ data: kept(ctx, 'leaveRequests').filter((entry) => entry.status === (ctx.query.get('status') ?? 'pending')) })],
  ['POST', 'rh', '/leave-requests/:id/review', (ctx) => {
    const request = byId(kept(ctx, 'leaveRequests'), ctx.params.id);
    const { decision } = bodyObject(ctx);
    if (!request) return [404, { message: 'Demande introuvable.' }];
    if (!decisions[decision]) return [422, { message: 'Décision inconnue.' }];
    if (request.status !== 'pending') return [422, { message: 'Cette demande a déjà été traitée.' }];
    request.status = decisions[decision];
    return { data: request };
  }],
  ['GET', 'rh', '/leave-requests/:id/evidence', (ctx) => {
    const request = byId(kept(ctx, 'leaveRequests'), ctx.params.id);
    if (!request?.evidence_original_name) return [404, { message: 'Aucun justificatif.' }];
    return file(samplePdf(`Justificatif ${request.evidence_original_name}`), 'application/pdf', request.evidence_original_name);
  }],
  ['GET', 'rh', '/absence-types/manage', (ctx) => ({ data: kept(ctx, 'absenceTypes') })],
  ['GET', 'rh', '/workers/:id/leave-balances', (ctx) => {
    const year = Number(ctx.query.get('year'));
    if (!Number.isInteger(year)) return [422, { message: 'Année invalide.' }];
    return { data: balancesOf(ctx, ctx.params.id, year) };
  }],
  ['PUT', 'rh', '/workers/:id/leave-balance', (ctx) => {
    const { absence_type_id: typeId, year, allocated_days: allocated, carried_days: carried } = bodyObject(ctx);
    if (!byId(kept(ctx, 'absenceTypes'), String(typeId))) return [422, { message: 'Type d’absence inconnu.' }];
    if (!Number.isInteger(year) || typeof allocated !== 'number' || typeof carried !== 'number') return [422, { message: 'Les jours doivent être des nombres.' }];
    const balances = balancesOf(ctx, ctx.params.id, year);
    let balance = balances.find((entry) => String(entry.absence_type_id) === String(typeId));
    if (!balance) balances.push((balance = { absence_type_id: Number(typeId), used_days: 0 }));
    Object.assign(balance, { allocated_days: allocated, carried_days: carried, remaining_days: allocated + carried - (balance.used_days ?? 0) });
    return { data: balance };
  }],
  ['GET', 'rh', '/payroll/periods', (ctx) => ({ data: kept(ctx, 'payrollPeriods') })],
  ['POST', 'rh', '/payroll/periods/close', (ctx) => {
    const { starts_on: startsOn, ends_on: endsOn } = bodyObject(ctx);
    if (!parseDay(startsOn) || !parseDay(endsOn)) return [422, { message: 'La période doit être au format AAAA-MM-JJ.' }];
    const periods = kept(ctx, 'payrollPeriods');
    const known = periods.find((entry) => entry.starts_on === startsOn && entry.ends_on === endsOn);
    if (known?.status === 'closed') return [422, { message: 'Cette période est déjà clôturée.' }];
    if (known) known.status = 'closed';
    else periods.unshift({ id: nextId(ctx), starts_on: startsOn, ends_on: endsOn, status: 'closed' });
    return { data: known ?? periods[0] };
  }],
  ['POST', 'rh', '/payroll/periods/:id/reopen', (ctx) => {
    const period = byId(kept(ctx, 'payrollPeriods'), ctx.params.id);
    const justification = String(bodyObject(ctx).justification ?? '').trim();
    if (!period) return [404, { message: 'Période introuvable.' }];
    if (justification.length < 3) return [422, { message: 'La justification est obligatoire.' }];
    period.status = 'reopened';
    return { data: period };
  }],
  ['GET', 'rh', '/payroll/export-profiles', (ctx) => ({ data: kept(ctx, 'payrollProfiles') })],
  ['POST', 'rh', '/payroll/export-profiles', (ctx) => {
    const form = bodyObject(ctx);
    if (!String(form.name ?? '').trim()) return [422, { message: 'Le nom du profil est requis.' }];
    const profile = { id: nextId(ctx), version: 1, active: true, ...form };
    kept(ctx, 'payrollProfiles').push(profile);
    return [201, { data: profile }];
  }],
  ['POST', 'rh', '/payroll/export-profiles/:id/generate', (ctx) => {
    const profile = byId(kept(ctx, 'payrollProfiles'), ctx.params.id);
    const { starts_on: startsOn, ends_on: endsOn } = bodyObject(ctx);
    if (!profile || profile.active !== true) return [404, { message: 'Profil d’export introuvable.' }];
    if (!parseDay(startsOn) || !parseDay(endsOn)) return [422, { message: 'La période doit être au format AAAA-MM-JJ.' }];
    const { content, rows } = csvOf(ctx, profile, startsOn, endsOn);
    const exported = {
      id: nextId(ctx), profile_id: profile.id, filename: `paie-${startsOn.slice(0, 7)} ${profile.name}.${profile.format ?? 'csv'}`,
      starts_on: startsOn, ends_on: endsOn, row_count: rows, status: 'generated', content,
    };
    kept(ctx, 'payrollExports').unshift(exported);
    return [201, { data: exported }];
  }],
  ['GET', 'rh', '/payroll/exports', (ctx) => ({ data: kept(ctx, 'payrollExports').map(({ content, ...exported }) => exported) })],
  ['GET', 'rh', '/payroll/exports/:id/download', (ctx) => {
    const exported = byId(kept(ctx, 'payrollExports'), ctx.params.id);
    if (!exported) return [404, { message: 'Export introuvable.' }];
    return file(Buffer.from(exported.content ?? '', 'utf8'), 'text/csv; charset=utf-8', exported.filename);
  }],
  ['POST', 'rh', '/payroll/exports/:id/transmitted', (ctx) => {
    const exported = byId(kept(ctx, 'payrollExports'), ctx.params.id);
    if (!exported) return [404, { message: 'Export introuvable.' }];
    exported.status = 'transmitted';
    const { content, ...shown } = exported;
    return { data: shown };
  }],
];
