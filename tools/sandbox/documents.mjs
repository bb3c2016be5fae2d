// The commercial documents of the management backend: what the document
// editor creates (POST /{path}) and updates (PUT /{path}/:id) for its six
// kinds, kept for the run beside the sample documents of
// data/documents.json ("documents" of a company, by path word; the quotes
// start from the quotes list's own sample). An update that names an older
// "expected_version" than the stored one is refused with a 409.
export const EDITOR_PATHS = ['quotes', 'orders', 'delivery-notes', 'proformas', 'invoices', 'credit-notes'];
const NUMBER_PREFIX = {
  quotes: 'DEV', orders: 'BC', 'delivery-notes': 'BL', proformas: 'PF', invoices: 'FAC', 'credit-notes': 'AV', tickets: 'TK',
};
const DOCUMENT_TYPE = {
  quotes: 'quote', orders: 'order', 'delivery-notes': 'delivery_note', proformas: 'proforma', invoices: 'invoice', 'credit-notes': 'credit_note',
};
const LAYOUT_TYPES = ['title', 'subtotal', 'page_break', 'text'];

const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

// The stored documents of one path word, changed for the run.
export const documentsOf = (ctx, path) => {
  ctx.state.documents ??= {};
  ctx.state.documents[path] ??= structuredClone(
    ctx.company.documents?.[path] ?? (path === 'quotes' ? ctx.company.quotes ?? [] : []));
  return ctx.state.documents[path];
};
export const documentOf = (ctx, path, id) => documentsOf(ctx, path).find((doc) => String(doc.id) === String(id));

// The company's tax rules, each with an id (the code stands in where the sample gives none).
export const taxRulesOf = (ctx) => (ctx.company.taxRules ?? []).map((rule) => ({ ...rule, id: rule.id ?? rule.code }));

// The figures the backend works out from the lines: net of each line after
// its discount, options and layout lines left out, VAT by the line's rule,
// then the global discounts spread over the VAT.
export const withTotals = (ctx, doc) => {
  const rates = new Map(taxRulesOf(ctx).map((rule) => [String(rule.id), Number(rule.rate) || 0]));
  let net = 0;
  let vat = 0;
  for (const line of doc.lines ?? []) {
    if (LAYOUT_TYPES.includes(line.line_type) || line.is_option === true || line.is_option === 1) continue;
    const amount = Number(line.quantity ?? 1) * Number(line.unit_price_minor ?? 0) * (1 - Number(line.discount_rate ?? 0) / 100);
    line.total_excl_minor = Math.round(amount);
    net += amount;
    vat += amount * (rates.get(String(line.tax_rule_uuid)) ?? 0) / 100;
  }
  const discount = net > 0
    ? Math.min(net, net * (Number(doc.global_discount_rate) || 0) / 100 + (Number(doc.global_discount_fixed_minor) || 0)) : 0;
  const kept = net > 0 ? (net - discount) / net : 1;
  doc.subtotal_minor = Math.round(net);
  doc.discount_minor = Math.round(discount);
  doc.tax_minor = Math.round(vat * kept);
  doc.total_minor = Math.round(net - discount + vat * kept);
  return doc;
};

const refusedBody = (body) => {
  if (!String(body.client_uuid ?? '').trim()) return 'Le client est obligatoire.';
  if (!Array.isArray(body.lines) || body.lines.length === 0) return 'Le document doit contenir au moins une ligne.';
  return null;
};

// What the editor sends becomes the stored document: lines and sections get ids.
const storeBody = (doc, body) => {
  const { expected_version: _version, ...fields } = body;
  Object.assign(doc, fields);
  let nextLine = 1 + Math.max(0, ...(doc.lines ?? []).map((line) => Number(line.id) || 0));
  doc.lines = (doc.lines ?? []).map((line) => ({ ...line, id: line.id ?? nextLine++ }));
  let nextSection = 1 + Math.max(0, ...(doc.sections ?? []).map((section) => Number(section.id) || 0));
  doc.sections = (doc.sections ?? []).map((section) => ({ ...section, id: section.id ?? nextSection++ }));
  return doc;
};

export const documentEditorRoutes = [
  ...EDITOR_PATHS.flatMap((path) => [
    ['POST', 'gestion', `/${path}`, (ctx) => {
      const body = bodyObject(ctx);
      const refusal = refusedBody(body);
      if (refusal) return [422, { message: refusal, errors: { client_uuid: [refusal] } }];
      const docs = documentsOf(ctx, path);
      const id = 1 + Math.max(0, ...docs.map((doc) => Number(doc.id) || 0));
      const year = String(body.document_date ?? new Date().toISOString()).slice(0, 4);
      const doc = storeBody({
        id,
        uuid: `d${String(id).padStart(7, '0')}-0000-4000-8000-${path.length.toString().padStart(12, '0')}`,
        document_type: DOCUMENT_TYPE[path],
        document_number: `${NUMBER_PREFIX[path]}-${year}-${String(id).padStart(4, '0')}`,
        status: 'draft',
        current_version: 1,
      }, body);
      docs.unshift(withTotals(ctx, doc));
      return [201, { data: doc }];
    }],
    ['PUT', 'gestion', `/${path}/:id`, (ctx) => {
      const doc = documentOf(ctx, path, ctx.params.id);
      if (!doc) return [404, { message: 'Document introuvable.' }];
      const body = bodyObject(ctx);
      if ('expected_version' in body && doc.current_version != null && body.expected_version !== doc.current_version) {
        return [409, { message: 'Ce document a été modifié entre-temps (version ' + doc.current_version + '). Rechargez-le avant d’enregistrer.' }];
      }
      const refusal = refusedBody(body);
      if (refusal) return [422, { message: refusal, errors: { client_uuid: [refusal] } }];
      storeBody(doc, body);
      doc.current_version = (Number(doc.current_version) || 0) + 1;
      return { data: withTotals(ctx, doc) };
    }],
  ]),
];
