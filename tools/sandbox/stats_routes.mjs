// The statistics reports of the modules (data/stats.json), in the shape the
// statistics screen reads: "kpis", "series", "tables" and "filters" at the
// top of the answer. The chart has one label per day, week or month of the
// period asked; the till's figures follow the chosen store.

const pad = (n) => String(n).padStart(2, '0');
const months = ['janv.', 'févr.', 'mars', 'avr.', 'mai', 'juin', 'juil.', 'août', 'sept.', 'oct.', 'nov.', 'déc.'];

function dayOf(text) {
  const [year, month, day] = (text ?? '').split('-').map(Number);
  const date = new Date(year, (month || 1) - 1, day || 1);
  return Number.isNaN(date.getTime()) ? new Date() : date;
}

// The chart's periods from the first day to the last, both included.
export function periodLabels(from, to, granularity) {
  const start = dayOf(from);
  const end = dayOf(to);
  const labels = [];
  if (granularity === 'month') {
    for (let d = new Date(start.getFullYear(), start.getMonth(), 1); d <= end && labels.length < 240; d.setMonth(d.getMonth() + 1))
      labels.push(`${months[d.getMonth()]} ${d.getFullYear()}`);
  } else {
    const step = granularity === 'week' ? 7 : 1;
    for (let d = new Date(start); d <= end && labels.length < 800; d.setDate(d.getDate() + step))
      labels.push(`${step === 7 ? 'Sem. ' : ''}${pad(d.getDate())}/${pad(d.getMonth() + 1)}`);
  }
  return labels.length ? labels : [`${pad(start.getDate())}/${pad(start.getMonth() + 1)}`];
}

function statsOf(ctx, module) {
  return ctx.company.stats?.[module] ?? {};
}

// Values keep their half cents; a share scales them.
const scaled = (value, share) => (share === 1 ? value : Math.round(value * share * 2) / 2);

function reportOf(ctx, sample, { share = 1, tables = sample.tables ?? [], filters = [] } = {}) {
  const granularity = ctx.query.get('granularity') ?? 'day';
  const labels = periodLabels(ctx.query.get('from'), ctx.query.get('to'), granularity);
  const weight = { day: 1, week: 7, month: 30 }[granularity] ?? 1;
  const series = sample.series ?? { title: '', lines: [] };
  return {
    kpis: (sample.kpis ?? []).map(({ fixed, ...kpi }) => (fixed ? kpi : { ...kpi, value: scaled(kpi.value, share), previous: scaled(kpi.previous, share) })),
    series: {
      title: series.title,
      format: series.format,
      labels,
      lines: series.lines.map(({ label, base }, j) => ({
        label,
        values: labels.map((_, i) => scaled(Math.round(base * weight * (1 + 0.35 * Math.sin(i * 0.9 + j * 1.7)) * 2) / 2, share)),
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
        rows: shown.map((store) => [store.name, `${Math.round(store.share * 100)} %`, scaled(total, store.share)]) },
      { title: 'Meilleurs produits', columns: ['Produit', 'Quantité', 'Chiffre d’affaires'], rows: sample.products ?? [] },
    ],
  });
}

export const statsRoutes = [
  ['GET', 'clients', '/clients/statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'clients'))],
  ['GET', 'gestion', '/caisse/statistics', caisseReport],
  ['GET', 'gestion', '/chantiers/statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'chantiers'))],
  ['GET', 'gestion', '/stock-statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'stock'))],
  ['GET', 'main', '/reminders/statistics', (ctx) => reportOf(ctx, statsOf(ctx, 'rappels'))],
];
