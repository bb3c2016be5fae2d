// The billing statistics and the store-order report of the management
// backend (data/stats.json, "facturation" and "commandes"), with the PDF
// export job that advances 0 → 40 → 100 over its polls.

import { randomUUID } from 'node:crypto';

import { file, samplePdf } from './router.mjs';

const sampleOf = (ctx, key) => structuredClone(ctx.company.stats?.[key] ?? {});
const jobs = new Map();

const steps = [
  { status: 'queued', progress: 0, step: 'En file d’attente' },
  { status: 'running', progress: 40, step: 'Mise en page des commandes' },
  { status: 'done', progress: 100, step: 'PDF prêt' },
];

// The backend writes its scope sentence for people: days as 14/12/2026.
const frenchDay = (iso) => (/^\d{4}-\d{2}-\d{2}$/.test(iso ?? '') ? iso.split('-').reverse().join('/') : iso);

function orderReport(ctx) {
  const sample = sampleOf(ctx, 'commandes');
  const store = ctx.query.get('store_uuid');
  const category = ctx.query.get('category');
  const data = { ...sample.common, scope_label: `${sample.origins?.[ctx.query.get('source')] ?? 'Commandes'} du ${frenchDay(ctx.query.get('from'))} au ${frenchDay(ctx.query.get('to'))}${store ? ' · un magasin' : ''}.` };
  const report = ctx.query.get('report') ?? 'clients';
  if (report === 'clients') data.order_details = sample.order_details ?? [];
  if (report === 'categories') data.category_products = sample.category_products ?? [];
  if (report === 'quantities') data.product_quantities = sample.product_quantities ?? [];
  if (report === 'preparation') {
    const preparation = sample.preparation ?? { groups: [], categories: [] };
    data.preparation = { categories: preparation.categories, groups: preparation.groups.filter((group) => !category || group.category === category) };
  }
  return { data };
}

function jobAnswer(job) {
  return { data: { id: job.id, ...steps[Math.min(job.polls, steps.length - 1)] } };
}

export const statsReportRoutes = [
  ['GET', 'gestion', '/statistics', (ctx) => ({ data: sampleOf(ctx, 'facturation') })],
  ['GET', 'gestion', '/reports/orders', orderReport],
  ['POST', 'gestion', '/reports/orders/exports', (ctx) => {
    const job = { id: randomUUID(), polls: 0, report: ctx.body?.report ?? 'clients' };
    jobs.set(job.id, job);
    return jobAnswer(job);
  }],
  ['GET', 'gestion', '/reports/orders/exports/:id', (ctx) => {
    const job = jobs.get(ctx.params.id);
    if (!job) return [404, { message: 'Export introuvable.' }];
    job.polls += 1;
    return jobAnswer(job);
  }],
  ['GET', 'gestion', '/reports/orders/exports/:id/file', (ctx) => {
    const job = jobs.get(ctx.params.id);
    if (!job) return [404, { message: 'Export introuvable.' }];
    return file(samplePdf('Rapport des commandes', `Variante : ${job.report}`), 'application/pdf', `commandes-${job.report}.pdf`);
  }],
];
