// What the product form sends: products created and updated (kept for the
// run), their picture and PDF documents (multipart), the first stock per
// depot, the per-store choices, and the suppliers it offers.
import { randomUUID } from 'node:crypto';

const productsOf = (ctx) => (ctx.state.products ??= structuredClone(ctx.company.products ?? []));
const findProduct = (ctx) => productsOf(ctx).find((p) => String(p.id) === ctx.params.id);
const refOf = (ctx, kind, id) => {
  if (id == null) return null;
  const entity = (ctx.state.catalogEntities?.[kind] ?? ctx.company.catalogEntities?.[kind] ?? []).find((e) => e.id === id);
  if (!entity) return { id, name: `#${id}` };
  const { rate, symbol, parent_id: parent } = entity;
  return { id: entity.id, name: entity.name, ...(rate == null ? {} : { rate }), ...(symbol == null ? {} : { symbol }),
    ...(parent == null ? {} : { parent_id: parent }) };
};

// The product record as the backend answers it (the object itself, no
// envelope), from the form's body.
function applyBody(ctx, product, body) {
  const { sale_price: sale, purchase_price: purchase, currency = 'EUR', category_ids: categoryIds = [], image_url: imageUrl,
    brand_id: brand, unit_id: unit, vat_rate_id: vat, manufacturer_id: manufacturer, category_id: _main, allergen_ids: allergens = [],
    supplier_id: _supplier, ...rest } = body;
  Object.assign(product, rest);
  product.prices = [
    ...(sale == null ? [] : [{ type: 'sale', amount: sale, currency, active: true }]),
    ...(purchase == null ? [] : [{ type: 'purchase', amount: purchase, currency, active: true }]),
  ];
  product.brand = refOf(ctx, 'brands', brand);
  product.manufacturer = refOf(ctx, 'manufacturers', manufacturer);
  product.unit = refOf(ctx, 'units', unit);
  product.vat_rate = refOf(ctx, 'vat-rates', vat);
  product.categories = categoryIds.map((id) => refOf(ctx, 'categories', id));
  product.category = product.categories[0] ?? null;
  product.allergens = allergens.map((id) => refOf(ctx, 'allergens', id));
  if (imageUrl === null) product.images = [];
  else if (imageUrl !== undefined) product.images = [{ path: imageUrl, url: imageUrl, is_primary: true }];
  return product;
}

const invalid = (body) => (typeof body?.name === 'string' && body.name.trim()
  ? null : [422, { message: 'Le nom est obligatoire.', errors: { name: ['Le nom est obligatoire.'] } }]);

export const productFormRoutes = [
  ['POST', 'produits', '/products', (ctx) => {
    const refused = invalid(ctx.body);
    if (refused) return refused;
    const products = productsOf(ctx);
    const id = Math.max(0, ...products.map((p) => p.id)) + 1;
    const product = applyBody(ctx, { id, uuid: randomUUID(), archived: false, documents: [], images: [] }, ctx.body);
    products.push(product);
    return [201, product];
  }],
  ['PUT', 'produits', '/products/:id', (ctx) => {
    const product = findProduct(ctx);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const refused = invalid(ctx.body);
    return refused ?? applyBody(ctx, product, ctx.body);
  }],
  ['POST', 'produits', '/products/:id/image', (ctx) => {
    const product = findProduct(ctx);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const upload = ctx.files.find((f) => f.field === 'image_file');
    if (!upload) return [422, { message: 'Image manquante.', errors: { image_file: ['Image manquante.'] } }];
    ctx.state.productPictures ??= {};
    const path = `products/${product.id}/${upload.filename}`;
    ctx.state.productPictures[path] = upload.data?.length ?? 0;
    product.images = [{ path, is_primary: true }];
    return product;
  }],
  ['POST', 'produits', '/products/:id/documents', (ctx) => {
    const product = findProduct(ctx);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const files = ctx.files.filter((f) => f.field === 'document_files[]');
    if (!files.length) return [422, { message: 'Aucun fichier.', errors: { document_files: ['Aucun fichier.'] } }];
    ctx.state.nextDocumentId ??= 900;
    product.documents ??= [];
    const added = files.map((f) => ({ id: ++ctx.state.nextDocumentId, title: f.filename, type: ctx.fields.document_type ?? 'other' }));
    product.documents.push(...added);
    return [201, { data: added }];
  }],
  ['PUT', 'produits', '/product-documents/:id', (ctx) => {
    const document = productsOf(ctx).flatMap((p) => p.documents ?? []).find((d) => String(d.id) === ctx.params.id);
    if (!document) return [404, { message: 'Document introuvable.' }];
    document.type = ctx.body?.category ?? document.type;
    return { data: document };
  }],
  ['DELETE', 'produits', '/product-documents/:id/file', (ctx) => {
    for (const product of productsOf(ctx)) {
      const index = (product.documents ?? []).findIndex((d) => String(d.id) === ctx.params.id);
      if (index >= 0) {
        product.documents.splice(index, 1);
        return [204, null];
      }
    }
    return [404, { message: 'Document introuvable.' }];
  }],
  ['POST', 'produits', '/stock-movements', (ctx) => {
    const { product_id: product, warehouse_id: warehouse, quantity, reference_id: reference } = ctx.body ?? {};
    if (!product || !warehouse || !(quantity > 0)) {
      return [422, { message: 'Mouvement invalide.', errors: { quantity: ['La quantité doit être positive.'] } }];
    }
    ctx.state.stockMovements ??= [];
    // The same reference twice is the same movement.
    const known = ctx.state.stockMovements.find((m) => m.reference_id === reference);
    if (known) return { data: known };
    const movement = { id: ctx.state.stockMovements.length + 1, ...ctx.body };
    ctx.state.stockMovements.push(movement);
    return [201, { data: movement }];
  }],
  ['PUT', 'gestion', '/product-store-availability/:uuid', (ctx) => {
    const rows = ctx.body?.store_availability;
    if (!Array.isArray(rows)) return [422, { message: 'Choix invalides.', errors: { store_availability: ['La liste des points de vente est requise.'] } }];
    ctx.state.storeChoices ??= {};
    ctx.state.storeChoices[ctx.params.uuid] = Object.fromEntries(rows.map((row) => [row.store_uuid, row]));
    return { data: rows };
  }],
];
