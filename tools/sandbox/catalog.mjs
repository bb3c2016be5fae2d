// The catalog's reference entities (categories, brands, manufacturers,
// units, VAT rates, allergens, warehouses) and the regulatory allergens.
// An entity that a product of the run still uses cannot be deleted.
import { samplePng } from './images.mjs';

export const CATALOG_KINDS = ['categories', 'brands', 'manufacturers', 'units', 'vat-rates', 'allergens', 'warehouses'];

// The 14 regulatory allergens: code, name, pictogram colour.
const STANDARDS = [
  ['gluten', 'Gluten', '#C28B2C'], ['crustaces', 'Crustacés', '#D9534F'], ['oeufs', 'Œufs', '#E0A100'],
  ['poissons', 'Poissons', '#2B7BB9'], ['arachides', 'Arachides', '#A0622D'], ['soja', 'Soja', '#7A9A3A'],
  ['lait', 'Lait', '#3B82C4'], ['fruits_a_coque', 'Fruits à coque', '#8B5A2B'], ['celeri', 'Céleri', '#4E9F3D'],
  ['moutarde', 'Moutarde', '#D4A017'], ['sesame', 'Graines de sésame', '#B08D57'], ['sulfites', 'Anhydride sulfureux et sulfites', '#7D3C98'],
  ['lupin', 'Lupin', '#5D6D7E'], ['mollusques', 'Mollusques', '#1F618D'],
];

const pictogram = (colour) => `data:image/png;base64,${samplePng(colour, 64, 64).toString('base64')}`;
const entitiesOf = (ctx, kind) => {
  ctx.state.catalogEntities ??= structuredClone(ctx.company.catalogEntities ?? {});
  return (ctx.state.catalogEntities[kind] ??= []);
};
const productsOf = (ctx) => ctx.state.products ?? ctx.company.products ?? [];
// How many products of the run use the entity.
const usedBy = (ctx, kind, id) => productsOf(ctx).filter((product) => {
  const same = (ref) => ref && String(ref.id) === String(id);
  switch (kind) {
    case 'categories': return same(product.category) || (product.categories ?? []).some(same);
    case 'brands': return same(product.brand);
    case 'manufacturers': return same(product.manufacturer);
    case 'units': return same(product.unit);
    case 'vat-rates': return same(product.vat_rate);
    case 'allergens': return (product.allergens ?? []).some(same);
    default: return false;
  }
}).length;
const shown = (ctx, kind, entity) => {
  const { pictogram: colour, image, ...rest } = entity;
  const answer = { ...rest, products_count: usedBy(ctx, kind, entity.id) };
  if (kind === 'allergens') answer.image_url = image ?? (colour ? pictogram(colour) : null);
  return answer;
};
const body = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const labelOf = { categories: 'Cette catégorie', brands: 'Cette marque', manufacturers: 'Ce fabricant', units: 'Cette unité',
  'vat-rates': 'Ce taux de TVA', allergens: 'Cet allergène', warehouses: 'Cet entrepôt' };

// Pictures sent as data addresses are kept as given.
const stored = (kind, values, previous = {}) => {
  const { image, reset_image: reset, products_count: _count, image_url: _url, ...rest } = values;
  const next = { ...previous, ...rest };
  if (kind === 'allergens') {
    if (typeof image === 'string' && image.startsWith('data:image/')) Object.assign(next, { image, custom_image: true, pictogram: undefined });
    if (reset === true) {
      delete next.image;
      next.custom_image = false;
      next.pictogram = STANDARDS.find(([code]) => code === next.standard_code)?.[2];
    }
  }
  return next;
};

const kindRoutes = (kind) => [
  ['GET', 'produits', `/${kind}`, (ctx) => {
    const activeOnly = ctx.query.get('active') === '1';
    const perPage = Number(ctx.query.get('per_page') ?? 100);
    const list = entitiesOf(ctx, kind)
      .filter((entity) => !activeOnly || (entity.active !== false && entity.active !== 0))
      .sort((a, b) => String(a.name ?? '').localeCompare(String(b.name ?? ''), 'fr'))
      .slice(0, perPage);
    return { data: list.map((entity) => shown(ctx, kind, entity)) };
  }],
  ['POST', 'produits', `/${kind}`, (ctx) => {
    const list = entitiesOf(ctx, kind);
    const values = body(ctx);
    if (!String(values.name ?? '').trim()) return [422, { message: 'Le nom est obligatoire.', errors: { name: ['Le nom est obligatoire.'] } }];
    const entity = stored(kind, values, { id: 1 + Math.max(0, ...list.map((e) => Number(e.id) || 0)) });
    list.push(entity);
    return [201, { data: shown(ctx, kind, entity) }];
  }],
  ['PUT', 'produits', `/${kind}/:id`, (ctx) => {
    const list = entitiesOf(ctx, kind);
    const index = list.findIndex((entity) => String(entity.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Élément introuvable.' }];
    list[index] = stored(kind, body(ctx), list[index]);
    list[index].id = Number(ctx.params.id);
    return { data: shown(ctx, kind, list[index]) };
  }],
  ['DELETE', 'produits', `/${kind}/:id`, (ctx) => {
    const list = entitiesOf(ctx, kind);
    const index = list.findIndex((entity) => String(entity.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Élément introuvable.' }];
    const count = usedBy(ctx, kind, ctx.params.id);
    if (count > 0) return [422, { message: `${labelOf[kind]} est encore utilisé par ${count} produit${count > 1 ? 's' : ''}.` }];
    list.splice(index, 1);
    return { data: null };
  }],
];

export const catalogRoutes = [
  ['GET', 'produits', '/allergen-standards', (ctx) => {
    const register = entitiesOf(ctx, 'allergens');
    return { data: STANDARDS.map(([code, name, colour]) => ({
      code, name, description: null, image_url: pictogram(colour), present: register.some((a) => a.standard_code === code),
    })) };
  }],
  ['POST', 'produits', '/allergen-standards', (ctx) => {
    const register = entitiesOf(ctx, 'allergens');
    let created = 0;
    for (const [code, name, colour] of STANDARDS) {
      if (register.some((a) => a.standard_code === code)) continue;
      register.push({ id: 1 + Math.max(0, ...register.map((a) => Number(a.id) || 0)), name, code: null, standard_code: code, pictogram: colour, active: true });
      created += 1;
    }
    return { created };
  }],
  ...CATALOG_KINDS.flatMap(kindRoutes),
];
