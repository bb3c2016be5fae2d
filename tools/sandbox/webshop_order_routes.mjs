// One web order, its delivery note, the after-sales cases and their photos
// (data/webshop_orders.json over the orders of data/webshop.json). The
// delivery note is an admin call: it answers only under a shop's header.
import { samplePng } from './images.mjs';
import { file, samplePdf } from './router.mjs';
import { returnViewOf, savCasesOf } from './webshop_sav_routes.mjs';

const webshopOf = (ctx) => ctx.company.webshop ?? {};
const shopsById = (ctx) => Object.fromEntries((webshopOf(ctx).shops ?? []).map((shop) => [String(shop.id), { id: shop.id, name: shop.name }]));

const orderOf = (ctx, id) => {
  const listed = [...(webshopOf(ctx).orders ?? []), ...(ctx.company.webshopExtraOrders ?? [])].find((order) => String(order.id) === String(id));
  if (!listed) return null;
  const order = { ...listed, ...(ctx.company.webshopOrderDetails?.[String(id)] ?? {}) };
  return { ...order, integration: shopsById(ctx)[String(order.integration_id)] ?? null };
};

const caseOf = (ctx, id) => savCasesOf(ctx).find((savCase) => String(savCase.id) === String(id)) ?? null;

const photoColours = ['#8D6E63', '#5C6BC0', '#26A69A', '#EF6C00'];

export const webshopOrderRoutes = [
  ['GET', 'webshop', '/pilotage/orders/:id', (ctx) => {
    const order = orderOf(ctx, ctx.params.id);
    return order ? { data: order } : [404, { message: 'Commande introuvable.' }];
  }],
  ['GET', 'webshop', '/admin/commandes/:id/bon-de-livraison', (ctx) => {
    const shop = ctx.req.headers['x-webshop-integration'];
    if (!shop) return [422, { message: 'Boutique non précisée.' }];
    const order = orderOf(ctx, ctx.params.id);
    if (!order || String(order.integration_id) !== String(shop)) return [404, { message: 'Commande introuvable.' }];
    const lines = (order.lines ?? []).map((line) => `${line.quantity_ordered} × ${line.name}`);
    return file(samplePdf('Bon de livraison', order.order_number ?? `#${order.id}`, order.customer_name ?? '', ...lines), 'application/pdf',
      `bon-de-livraison-${order.id}.pdf`);
  }],
  ['GET', 'webshop', '/pilotage/sav/:id', (ctx) => {
    const savCase = caseOf(ctx, ctx.params.id);
    if (!savCase) return [404, { message: 'Dossier SAV introuvable.' }];
    const order = orderOf(ctx, savCase.order_id);
    return { data: { ...savCase, order } };
  }],
  ['GET', 'webshop', '/admin/sav/:id', (ctx) => {
    const savCase = caseOf(ctx, ctx.params.id);
    if (!savCase || String(savCase.integration_id) !== String(ctx.req.headers['x-webshop-integration'] ?? ''))
      return [404, { message: 'Dossier SAV introuvable.' }];
    return { data: returnViewOf(ctx, savCase) };
  }],
  ['GET', 'webshop', '/pilotage/sav/issues/:id/photo', (ctx) => {
    const issue = savCasesOf(ctx).flatMap((savCase) => savCase.issues ?? []).find((line) => String(line.id) === ctx.params.id);
    const n = Number(ctx.query.get('n') ?? 0);
    if (!issue || !Number.isInteger(n) || n < 0 || n >= (issue.photo_count ?? 0)) return [404, { message: 'Photo introuvable.' }];
    return file(samplePng(photoColours[n % photoColours.length], 320, 240), 'image/png');
  }],
];
