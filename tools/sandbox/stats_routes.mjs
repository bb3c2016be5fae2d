// The statistics reports of the modules (data/stats.json), in the shape the
// statistics screen reads: "kpis", "series", "tables" and "filters" at the
// top of the answer, and the HR statistics (data/rh.json) in the shape of the
// HR backend. The chart has one label per day, week or month of the period
// asked; a line that belongs to a key figure is that figure spread over the
// days of the period, so that its points add up to it at every granularity.
// The till's figures follow the chosen store, the HR figures the chosen
// establishment, department or worker.

const pad = (n) => String(n).padStart(2, '0');
const months = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];
const MAX_DAYS = 800;
const MAX_MONTHS = 240;

function dayOf(text) {
  const [year, month, day] = (text ?? '').split('-').map(Number);
  const date = new Date(year, (month || 1) - 1, day || 1);
  return Number.isNaN(date.getTime()) ? new Date() : date;
}

// The chart's periods from the first day to the last, both included, and
// for each day covered the index of its period.
export function periodOf(from, to, granularity) {
  const start = dayOf(from);
  const end = dayOf(to);
  const labels = [];
  const dayPeriods = [];
  let key = null;
  for (let d = new Date(start), i = 0; d <= end; d.setDate(d.getDate() + 1), i += 1) {
    const next = granularity === 'month' ? d.getFullYear() * 12 + d.getMonth() : granularity === 'week' ? Math.floor(i / 7) : i;
    if (next !== key) {
      if (labels.length === (granularity === 'month' ? MAX_MONTHS : MAX_DAYS)) break;
      key = next;
      labels.push(granularity === 'month' ? `${months[d.getMonth()]} ${d.getFullYear()}`
        : `${granularity === 'week' ? 'Sem. ' : ''}${pad(d.getDate())}/${pad(d.getMonth() + 1)}`);
    }
    dayPeriods.push(labels.length - 1);
  }
  if (!labels.length) return { labels: [`${pad(start.getDate())}/${pad(start.getMonth() + 1)}`], dayPeriods: [0] };
  return { labels, dayPeriods };
}

// A total spread over the days covered, in whole steps (half cents, seconds
// of a minute, units), each day weighted by a wave: the largest remainders
// take the steps left, so the days add up to the total exactly. The days are
// then summed into the chart's periods.
export function spread(total, { labels, dayPeriods }, { step = 1, phase = 0 } = {}) {
  const units = Math.round(total / step);
  const weights = dayPeriods.map((_, i) => 1 + 0.35 * Math.sin(i * 0.9 + phase * 1.7));
  const sum = weights.reduce((a, b) => a + b, 0);
  const shares = weights.map((weight) => (units * weight) / sum);
  const days = shares.map(Math.floor);
  let left = units - days.reduce((a, b) => a + b, 0);
  const order = shares.map((share, i) => [share - Math.floor(share), i]).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (let k = 0; left > 0; k = (k + 1) % order.length, left -= 1) days[order[k][1]] += 1;
  const values = labels.map(() => 0);
  days.forEach((count, i) => { values[dayPeriods[i]] += count; });
  // Summed in steps, then scaled once: no rounding error piles up.
  return values.map((count) => count * step);
}

const stepOf = (format) => ({ money: 0.5, hours: 60 })[format] ?? 1;

function statsOf(ctx, module) {
  return ctx.company.stats?.[module] ?? {};
}

// Values keep their half cents; a share scales them.
const scaled = (value, share) => (share === 1 ? value : Math.round(value * share * 2) / 2);

// Cents (half cents rounded away from zero) as the screens write euros.
export function euros(cents) {
  const whole = Math.round(Math.abs(cents));
  const grouped = String(Math.floor(whole / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');
  return `${cents < 0 ? '-' : ''}${grouped},${pad(whole % 100)}\u00a0€`;
}

function reportOf(ctx, sample, { share = 1, tables = sample.tables ?? [], filters = [] } = {}) {
  const period = periodOf(ctx.query.get('from'), ctx.query.get('to'), ctx.query.get('granularity') ?? 'day');
  const kpis = (sample.kpis ?? []).map(({ fixed, ...kpi }) => (fixed ? kpi : { ...kpi, value: scaled(kpi.value, share), previous: scaled(kpi.previous, share) }));
  const series = sample.series ?? { title: '', lines: [] };
  return {
    kpis,
    series: {
      title: series.title,
      format: series.format,
      labels: period.labels,
      // A line tied to a key figure ("kpi": its index) sums to it; another keeps its daily base.
      lines: series.lines.map(({ label, base, kpi }, j) => ({
        label,
        values: spread(kpi === undefined ? scaled(base * period.dayPeriods.length, share) : kpis[kpi].value, period,
          { step: stepOf(series.format), phase: j }),
      })),
    },
    tables,
    filters,
  };
}

function caisseReport(ctx) {
  const sample = statsOf(ctx, 'caisse');
  const stores = sample.stores ?? [];
  const chosen = stores.find((store) => store.id === ctx.query.get('store'));
  const shown = chosen ? [chosen] : stores;
  const total = sample.kpis?.[0]?.value ?? 0;
  return reportOf(ctx, sample, {
    share: chosen?.share ?? 1,
    filters: [{ key: 'store', label: 'Magasin', options: Object.fromEntries(stores.map((store) => [store.id, store.name])) }],
    tables: [
      { title: 'Ventes par magasin', columns: ['Magasin', 'Part', 'Chiffre d’affaires'],
        rows: shown.map((store) => [store.name, `${Math.round(store.share * 100)}\u00a0%`, euros(scaled(total, store.share))]) },
      { title: 'Meilleurs produits', columns: ['Produit', 'Quantité', 'Chiffre d’affaires'], rows: sample.products ?? [] },
    ],
  });
}

// The HR statistics: one row a worker of the sample, narrowed by the
// filters asked, the totals summed from the rows shown; the options list
// every establishment, department and active worker.
function rhReport(ctx) {
  const hr = ctx.company.rh ?? {};
  const sample = hr.statistics ?? { totals: {}, workers: [] };
  const workers = ctx.state.rhWorkers ?? hr.workers ?? [];
  const byId = new Map(workers.map((worker) => [String(worker.id), worker]));
  const wanted = Object.fromEntries(['establishment', 'department', 'worker_id'].map((key) => [key, ctx.query.get(key)]).filter(([, v]) => v));
  const narrowed = Object.keys(wanted).length > 0;
  const rows = (sample.workers ?? []).flatMap((row) => {
    const worker = byId.get(String(row.worker_id)) ?? {};
    if ((wanted.establishment && worker.establishment !== wanted.establishment) || (wanted.department && worker.department !== wanted.department)
      || (wanted.worker_id && String(row.worker_id) !== wanted.worker_id)) return [];
    const hourlyCents = Math.round((worker.internal_hourly_cost ?? 0) * 100);
    return [{
      ...row,
      worker: { id: row.worker_id, first_name: worker.first_name ?? row.first_name, last_name: worker.last_name ?? row.last_name },
      days_worked: Math.round((row.worked_seconds ?? 0) / ((worker.daily_hours || 7.6) * 3600)),
      estimated_internal_cost: Math.round(((row.worked_seconds ?? 0) * hourlyCents) / 3600) / 100,
    }];
  });
  const sum = (key) => rows.reduce((total, row) => total + (row[key] ?? 0), 0);
  const worked = sum('worked_seconds');
  const overtime = sum('overtime_seconds');
  // Figures the rows do not hold are the whole company's: left out once narrowed.
  const { approved_leave_days: leave, early_departure_seconds: early, validations, trainings_completed: trained,
    certificates_expired: expired, absence_hours: absence, ...rest } = sample.totals ?? {};
  const totals = {
    ...rest,
    ...(narrowed ? {} : { approved_leave_days: leave, early_departure_seconds: early, validations, trainings_completed: trained,
      certificates_expired: expired, absence_hours: absence }),
    workers: rows.length,
    worked_seconds: worked,
    normal_seconds: worked - overtime,
    overtime_seconds: overtime,
    worked_hours: worked / 3600,
    overtime_hours: overtime / 3600,
    late_seconds: sum('late_seconds'),
    anomalies: sum('anomalies'),
    estimated_internal_cost: Math.round(sum('estimated_internal_cost') * 100) / 100,
  };
  const period = periodOf(ctx.query.get('from'), ctx.query.get('to'), ctx.query.get('granularity') ?? 'day');
  const workedSeries = spread(worked, period, { step: 60 });
  const overtimeSeries = spread(overtime, period, { step: 60, phase: 1 });
  const distinct = (key) => [...new Set(workers.map((worker) => worker[key]).filter(Boolean))].sort((a, b) => a.localeCompare(b, 'fr'));
  return {
    from: ctx.query.get('from'),
    to: ctx.query.get('to'),
    totals,
    series: period.labels.map((label, i) => ({ label, worked_seconds: workedSeries[i], overtime_seconds: overtimeSeries[i] })),
    workers: rows,
    options: {
      establishments: distinct('establishment'),
      departments: distinct('department'),
      workers: workers.filter((worker) => worker.active !== false)
        .map((worker) => ({ id: worker.id, first_name: worker.first_name, last_name: worker.last_name })),
    },
  };
}

export const statsRoutes = [
  ['GET', 'clients', '/clients/statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'clients'))],
  ['GET', 'gestion', '/caisse/statistics', caisseReport],
  ['GET', 'gestion', '/chantiers/statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'chantiers'))],
  ['GET', 'gestion', '/stock-statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'stock'))],
  ['GET', 'main', '/reminders/statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'rappels'))],
  ['GET', 'rh', '/statistics', rhReport],
];
