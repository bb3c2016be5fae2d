// What the product detail page and the label page read: a product's stock
// levels and commercial history, its documents' files, the management
// backend's reservation links, and the labels it composes (data and PDF).
import { file, samplePdf } from './router.mjs';

const detailOf = (ctx) => ctx.company.productDetail ?? {};
const productsOf = (ctx) => (ctx.state.products ??= structuredClone(ctx.company.products ?? []));
const byUuid = (ctx) => productsOf(ctx).find((p) => p.uuid === ctx.params.uuid);

// The label of a product made on a day: the best-before date counts its
// shelf life from that day.
function labelOf(ctx, product) {
  const day = /^\d{4}-\d{2}-\d{2}$/.test(ctx.query.get('date') ?? '') ? ctx.query.get('date') : new Date().toISOString().slice(0, 10);
  const horeca = ctx.company.features?.horeca === true;
  const days = product.shelf_life_days;
  const bestBefore = Number.isInteger(days)
    ? new Date(Date.parse(`${day}T00:00:00Z`) + days * 86400000).toISOString().slice(0, 10) : null;
  return {
    horeca,
    ...(bestBefore ? { best_before: bestBefore } : {}),
    product: {
      name: product.name,
      reference: product.internal_reference ?? '',
      ingredients: product.ingredients ?? '',
      allergens: (product.allergens ?? []).map((a) => a.name),
    },
  };
}

export const productDetailRoutes = [
  ['GET', 'produits', '/stock/levels/:id', (ctx) => detailOf(ctx).stock?.[ctx.params.id]
    ?? { totals: {}, warehouses: [], valuation: {}, reservations: [], sales_by_warehouse: [] }],
  ['GET', 'produits', '/product-documents/:id/file', (ctx) => {
    const document = Object.values(detailOf(ctx).extras ?? {}).flatMap((e) => e.documents ?? [])
      .find((d) => String(d.id) === ctx.params.id);
    if (!document) return [404, { message: 'Document introuvable.' }];
    return file(samplePdf(document.title, 'Boulangerie Dupont'), 'application/pdf');
  }],
  ['GET', 'gestion', '/products/:uuid/history', (ctx) => detailOf(ctx).history?.[ctx.params.uuid] ?? { orders: [], purchases: [] }],
  ['GET', 'gestion', '/labels/:uuid', (ctx) => {
    const product = byUuid(ctx);
    return product ? { data: labelOf(ctx, product) } : [404, { message: 'Produit introuvable.' }];
  }],
  ['GET', 'gestion', '/labels/:uuid/pdf', (ctx) => {
    const product = byUuid(ctx);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const label = labelOf(ctx, product);
    const copies = Math.min(100, Math.max(1, Number(ctx.query.get('copies')) || 1));
    const lines = [label.product.name, `Réf. ${label.product.reference}`];
    if (label.horeca) {
      lines.push(`Ingrédients : ${label.product.ingredients}`, `Allergènes : ${label.product.allergens.join(', ') || 'aucun déclaré'}`);
      if (label.best_before) lines.push(`À consommer jusqu’au ${label.best_before.split('-').reverse().join('/')}`);
    }
    lines.push(`${copies} exemplaire(s)`);
    return file(samplePdf(...lines), 'application/pdf');
  }],
];
