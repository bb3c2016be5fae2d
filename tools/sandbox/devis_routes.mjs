// The quotes list and the site surveys of the management backend: the
// quotes searched and filtered by status, page by page; the surveys searched
// by title or number and filtered by workflow step, one survey, its copy and
// its conversion into a quote (data/devis.json, "surveys" of a company).
import { documentsOf } from './documents.mjs';

const matches = (text, query) => !query || text.toLowerCase().includes(query.toLowerCase());
const paged = (items, ctx) => {
  const perPage = Math.max(1, Number(ctx.query.get('per_page') ?? 30) || 30);
  const current = Math.max(1, Number(ctx.query.get('page') ?? 1) || 1);
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), meta: { current_page: current, last_page: last, total: items.length } };
};

const surveysOf = (ctx) => {
  ctx.state.surveys ??= structuredClone(ctx.company.surveys ?? []);
  return ctx.state.surveys;
};
const surveyOf = (ctx) => surveysOf(ctx).find((survey) => String(survey.id) === ctx.params.id);
const numberOf = (survey) => String(survey.document?.document_number ?? '');

export const devisRoutes = [
  ['GET', 'gestion', '/quotes', (ctx) => {
    const q = ctx.query.get('q') ?? '';
    const status = ctx.query.get('status') ?? '';
    const found = documentsOf(ctx, 'quotes').filter((quote) => matches(`${quote.document_number ?? ''} ${quote.client_snapshot?.display_name ?? ''}`, q)
      && (!status || quote.status === status));
    return paged(found, ctx);
  }],
  ['GET', 'gestion', '/surveys', (ctx) => {
    const q = ctx.query.get('q') ?? '';
    const step = ctx.query.get('workflow_status') ?? '';
    const found = surveysOf(ctx).filter((survey) => matches(`${survey.title ?? ''} ${numberOf(survey)}`, q)
      && (!step || survey.workflow_status === step));
    return paged(found, ctx);
  }],
  ['GET', 'gestion', '/surveys/:id', (ctx) => {
    const survey = surveyOf(ctx);
    return survey ? { data: survey } : [404, { message: 'Relevé introuvable.' }];
  }],
  ['POST', 'gestion', '/surveys/:id/duplicate', (ctx) => {
    const survey = surveyOf(ctx);
    if (!survey) return [404, { message: 'Relevé introuvable.' }];
    const surveys = surveysOf(ctx);
    const id = 1 + Math.max(0, ...surveys.map((entry) => Number(entry.id) || 0));
    const copy = { ...structuredClone(survey), id, title: `${survey.title ?? 'Relevé'} (copie)`, workflow_status: 'field_draft' };
    delete copy.document;
    surveys.unshift(copy);
    return [201, { data: copy }];
  }],
  ['POST', 'gestion', '/surveys/:id/convert-to-quote', (ctx) => {
    const survey = surveyOf(ctx);
    if (!survey) return [404, { message: 'Relevé introuvable.' }];
    if (survey.workflow_status !== 'ready_for_pricing') return [422, { message: 'Ce relevé n’est pas prêt à chiffrer.' }];
    const rule = String(ctx.body?.tax_rule_uuid ?? '');
    if (!rule) return [422, { errors: { tax_rule_uuid: ['Choisissez une règle de TVA.'] } }];
    const quotes = documentsOf(ctx, 'quotes');
    const id = 1 + Math.max(0, ...quotes.map((quote) => Number(quote.id) || 0));
    const quote = {
      id,
      document_type: 'quote',
      document_number: `DEV-2026-${String(100 + id).padStart(4, '0')}`,
      status: 'draft',
      title: survey.title ?? null,
      client_snapshot: survey.document?.client_snapshot ?? null,
      document_date: new Date().toISOString().slice(0, 10),
      valid_until: null,
      total_minor: 0,
      tax_rule_uuid: rule,
      lines: [],
    };
    quotes.unshift(quote);
    survey.workflow_status = 'quote_created';
    survey.document = { ...(survey.document ?? {}), document_number: quote.document_number };
    return [201, { data: quote }];
  }],
];
