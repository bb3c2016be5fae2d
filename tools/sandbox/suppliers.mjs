// The suppliers of the products backend and their catalogue connectors:
// the list (all or active ones), creation and update (the credentials kept
// only as "configured"), a delete refused while products use the supplier,
// the connection test, the synchronisation queue, and a connector's
// catalogue search and import (kept for the run).

// The run's suppliers: the catalog's ones, then those of the directory.
export function suppliersOf(ctx) {
  if (ctx.state.suppliers) return ctx.state.suppliers;
  const directory = ctx.company.supplierDirectory ?? {};
  ctx.state.suppliers = structuredClone([...(ctx.company.suppliers ?? []), ...(directory.suppliers ?? [])]);
  return ctx.state.suppliers;
}

const findSupplier = (ctx) => suppliersOf(ctx).find((s) => String(s.id) === ctx.params.id);

function fromBody(body, previous = {}) {
  const credentials = body.encrypted_credentials;
  const connector = body.connector_code ?? null;
  return {
    ...previous,
    name: body.name, slug: body.slug, website: body.website ?? null, connector_code: connector, active: body.active !== false,
    // Only the fact that credentials exist comes back, never the values.
    credentials_configured: Boolean(connector && (credentials?.password || (previous.connector_code === connector && previous.credentials_configured))),
  };
}

const invalid = (body) => (!body?.name?.trim()
  ? [422, { message: 'Le nom du fournisseur est obligatoire.', errors: { name: ['Le nom est obligatoire.'] } }] : null);

export const supplierRoutes = [
  ['GET', 'produits', '/suppliers', (ctx) => {
    const activeOnly = ctx.query.get('active') === '1';
    const q = (ctx.query.get('q') ?? '').toLowerCase();
    const found = suppliersOf(ctx)
      .filter((s) => !activeOnly || s.active !== false)
      .filter((s) => !q || s.name.toLowerCase().includes(q))
      .sort((a, b) => (ctx.query.get('sort') === 'name' ? a.name.localeCompare(b.name, 'fr') : 0));
    return { data: found.slice(0, Number(ctx.query.get('per_page') ?? 100) || 100) };
  }],
  ['GET', 'produits', '/supplier-connectors', (ctx) => ({ data: ctx.company.supplierDirectory?.connectors ?? [] })],
  ['POST', 'produits', '/suppliers', (ctx) => {
    const refused = invalid(ctx.body);
    if (refused) return refused;
    const suppliers = suppliersOf(ctx);
    const supplier = { id: 1 + Math.max(0, ...suppliers.map((s) => s.id)), ...fromBody(ctx.body) };
    suppliers.push(supplier);
    return [201, supplier];
  }],
  ['PUT', 'produits', '/suppliers/:id', (ctx) => {
    const supplier = findSupplier(ctx);
    if (!supplier) return [404, { message: 'Fournisseur introuvable.' }];
    const refused = invalid(ctx.body);
    if (refused) return refused;
    Object.assign(supplier, fromBody(ctx.body, supplier));
    return supplier;
  }],
  ['DELETE', 'produits', '/suppliers/:id', (ctx) => {
    const supplier = findSupplier(ctx);
    if (!supplier) return [404, { message: 'Fournisseur introuvable.' }];
    if ((ctx.company.supplierDirectory?.linkedToProducts ?? []).includes(supplier.id)) {
      return [409, { message: 'Ce fournisseur est encore lié à des produits.' }];
    }
    ctx.state.suppliers = suppliersOf(ctx).filter((s) => s !== supplier);
    return {};
  }],
  ['POST', 'produits', '/suppliers/:id/test', (ctx) => {
    const supplier = findSupplier(ctx);
    if (!supplier) return [404, { message: 'Fournisseur introuvable.' }];
    return { ok: Boolean(supplier.connector_code && supplier.credentials_configured) };
  }],
  ['POST', 'produits', '/suppliers/:id/synchronize', (ctx) => {
    const supplier = findSupplier(ctx);
    if (!supplier) return [404, { message: 'Fournisseur introuvable.' }];
    if (!supplier.credentials_configured) return [422, { message: 'Identifiants du connecteur manquants.' }];
    ctx.state.supplierSyncs ??= [];
    ctx.state.supplierSyncs.push({ id: supplier.id, limit: ctx.body?.limit });
    return [202, { data: { queued: true } }];
  }],
  ['POST', 'produits', '/suppliers/:id/search', (ctx) => {
    const supplier = findSupplier(ctx);
    if (!supplier?.connector_code) return [422, { message: 'Ce fournisseur n’a pas d’intégration.' }];
    const q = String(ctx.body?.q ?? '').trim().toLowerCase();
    const found = (ctx.company.supplierDirectory?.catalog ?? [])
      .filter((a) => [a.reference, a.name, a.description].some((v) => String(v ?? '').toLowerCase().includes(q)));
    return { data: found.slice(0, Number(ctx.body?.limit) || 20) };
  }],
  ['POST', 'produits', '/suppliers/:id/import', (ctx) => {
    const articles = Array.isArray(ctx.body?.articles) ? ctx.body.articles : [];
    if (!articles.length) return [422, { message: 'Aucun article à importer.' }];
    ctx.state.importedSupplierArticles ??= [];
    const created = articles.map((a, i) => ({ id: 9000 + ctx.state.importedSupplierArticles.length + i, uuid: `imp-${Date.now()}-${i}`,
      name: a.name ?? a.description ?? a.reference, sku: a.reference ?? null, active: true }));
    ctx.state.importedSupplierArticles.push(...created);
    return [201, { data: created }];
  }],
];
