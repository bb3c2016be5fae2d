// The till's orders on the terminal API: counter orders (set aside with
// their stock reserved), dated store orders and the open ones to pay, the
// confirmation of an order to its customer, and the web shop's pickups.
// A store's order-taking settings are order-taking's (quick_order_routes.mjs).
// Sample rows: data/caisse_orders.json ("caisseOrders" of a company), copied
// per company for the run.
import { randomUUID } from 'node:crypto';
import { sellerCompany, sellerGone } from './caisse_routes.mjs';
import { quickOrderStoreAnswer } from './quick_order_routes.mjs';

// A "today" or "yesterday" date of the samples, as a day of this run.
const dayOf = (text) => {
  const offset = { today: 0, yesterday: -1, tomorrow: 1 }[text];
  if (offset === undefined) return text;
  const day = new Date();
  day.setDate(day.getDate() + offset);
  return `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
};

const states = new WeakMap();
// The orders of the seller's company for this sandbox run.
const ordersOf = (ctx) => {
  const seller = sellerCompany(ctx);
  if (!seller) return null;
  if (!states.has(ctx.data)) states.set(ctx.data, new Map());
  const byCompany = states.get(ctx.data);
  if (!byCompany.has(seller.slug)) {
    const sample = structuredClone(seller.company.caisseOrders ?? {});
    byCompany.set(seller.slug, {
      counterOrders: sample.counterOrders ?? [],
      openOrders: (sample.openOrders ?? []).map((order) => ({ ...order, for_date: dayOf(order.for_date) })),
      delivery: sample.delivery ?? { channels: {} },
      storePickups: sample.storePickups ?? [],
      sent: [],
    });
  }
  return byCompany.get(seller.slug);
};

const isDay = (text) => typeof text === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(text);
const cents = (value) => (Number.isInteger(value) && value >= 0 ? value : null);

// The till's printer setting marked "sandbox_printer" points at the sandbox's loopback ticket printer.
export const withTicketPrinter = (ctx, config) => {
  const printer = config?.settings?.printer;
  if (!printer?.sandbox_printer || !ctx.data.ticketPrinter) return config;
  const { sandbox_printer: _marker, ...rest } = printer;
  return { ...config, settings: { ...config.settings, printer: { ...rest, enabled: true, host: ctx.data.ticketPrinter.host, port: ctx.data.ticketPrinter.port } } };
};

export const orderRoutes = [
  ['GET', 'caisse', '/v1/terminal/orders', (ctx) => {
    const orders = ordersOf(ctx);
    return orders ? { data: orders.counterOrders } : sellerGone;
  }],
  ['POST', 'caisse', '/v1/terminal/orders', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    const body = ctx.body ?? {};
    if (typeof body.order_uuid !== 'string' || !Array.isArray(body.lines) || body.lines.length === 0) return [422, { message: 'Commande incomplète.' }];
    const deposit = cents(body.deposit_minor);
    if (deposit === null) return [422, { message: 'Acompte invalide.' }];
    if (deposit > 0 && typeof body.payment_method !== 'string') return [422, { message: 'Moyen de paiement de l’acompte manquant.' }];
    // One order per uuid: a repeated creation answers the first one.
    const known = orders.counterOrders.find((order) => order.uuid === body.order_uuid);
    if (known) return [201, { data: known }];
    const catalog = sellerCompany(ctx).company.caisse?.catalog ?? [];
    const priceOf = (uuid) => catalog.find((product) => product.uuid === uuid)?.unit_ttc_minor ?? 0;
    const total = body.lines.reduce((sum, line) => sum + Math.round((Number(line.quantity) || 0) * priceOf(line.product_uuid)), 0);
    if (deposit > 0 && deposit >= total) return [422, { message: 'L’acompte doit rester inférieur au total.' }];
    orders.counterNumber = (orders.counterNumber ?? 42) + 1;
    const order = {
      uuid: body.order_uuid, order_number: `MC-${String(orders.counterNumber).padStart(4, '0')}`,
      customer_name: body.customer_name ?? undefined, total_minor: total, deposit_minor: deposit, balance_minor: total - deposit,
      reservation_expired: false,
    };
    orders.counterOrders.unshift(order);
    return [201, { data: order }];
  }],
  ['POST', 'caisse', '/v1/terminal/orders/:uuid/pickup', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    const at = orders.counterOrders.findIndex((order) => order.uuid === ctx.params.uuid);
    if (at < 0) return [404, { message: 'Commande introuvable.' }];
    const payment = ctx.body?.payments?.[0];
    if (!payment || cents(payment.amount_minor) !== orders.counterOrders[at].balance_minor) return [422, { message: 'Le solde ne correspond pas.' }];
    const [done] = orders.counterOrders.splice(at, 1);
    return { data: { ...done, balance_minor: 0 } };
  }],
  ['POST', 'caisse', '/v1/terminal/orders/:uuid/cancel', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    const at = orders.counterOrders.findIndex((order) => order.uuid === ctx.params.uuid);
    if (at < 0) return [404, { message: 'Commande introuvable.' }];
    const [done] = orders.counterOrders.splice(at, 1);
    return { data: { ...done, cancelled: true } };
  }],
  ['POST', 'caisse', '/v1/terminal/quick-orders', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    const body = ctx.body ?? {};
    if (!isDay(body.for_date)) return [422, { message: 'Date invalide.', errors: { for_date: ['Choisis un jour.'] } }];
    if (!body.customer?.name) return [422, { message: 'Client manquant.', errors: { customer: ['Choisis le client.'] } }];
    if (!Array.isArray(body.lines) || body.lines.length === 0) return [422, { message: 'Commande vide.' }];
    const known = orders.openOrders.find((order) => order.uuid === body.order_uuid);
    if (known) return [201, { data: known }];
    const order = {
      uuid: body.order_uuid ?? randomUUID(), order_number: `CMD-${String((orders.quickNumber = (orders.quickNumber ?? 108) + 1)).padStart(4, '0')}`,
      ...quickOrderStoreAnswer(sellerCompany(ctx).company, body.store_uuid), customer: { id: body.customer.id, name: body.customer.name },
      customer_name: body.customer.name, for_date: body.for_date, note: body.note, deposit_minor: body.deposit_minor ?? 0,
      deposit_method: body.deposit_method, lines: body.lines.map((line) => ({ ...line, description: line.product_uuid })),
    };
    orders.openOrders.push(order);
    return [201, { data: order }];
  }],
  ['GET', 'caisse', '/v1/terminal/quick-orders/open', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    const query = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const found = orders.openOrders.filter((order) => !query
      || [order.order_number, order.customer_name, order.phone].some((text) => String(text ?? '').toLowerCase().includes(query)));
    return { data: found };
  }],
  ['GET', 'caisse', '/v1/terminal/quick-orders/:uuid/delivery', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    if (!orders.openOrders.some((order) => order.uuid === ctx.params.uuid)) return [404, { message: 'Commande introuvable.' }];
    return { data: orders.delivery };
  }],
  ['POST', 'caisse', '/v1/terminal/quick-orders/:uuid/send', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    const { channel, recipient } = ctx.body ?? {};
    if (!orders.delivery.channels?.[channel]) return [422, { message: 'Canal indisponible.', errors: { channel: ['Canal indisponible.'] } }];
    if (typeof recipient !== 'string' || !recipient.trim()) return [422, { message: 'Destinataire manquant.', errors: { recipient: ['Destinataire manquant.'] } }];
    if (channel === 'email' && !recipient.includes('@')) return [422, { message: 'Adresse refusée.', errors: { recipient: ['Adresse e-mail invalide.'] } }];
    orders.sent.push({ order: ctx.params.uuid, channel, recipient, method_id: ctx.body.method_id });
    return { data: { recipient } };
  }],
  ['GET', 'caisse', '/v1/terminal/store-pickups', (ctx) => {
    const orders = ordersOf(ctx);
    return orders ? { data: orders.storePickups } : sellerGone;
  }],
  ['POST', 'caisse', '/v1/terminal/store-pickups/:id/deliver', (ctx) => {
    const orders = ordersOf(ctx);
    if (!orders) return sellerGone;
    if (typeof ctx.body?.signer_name !== 'string' || !ctx.body.signer_name.trim()) return [422, { message: 'Nom de la personne requis.' }];
    // A repeated handover of a pickup already given counts once.
    orders.storePickups = orders.storePickups.filter((pickup) => String(pickup.id) !== ctx.params.id);
    return { data: { id: ctx.params.id, signer_name: ctx.body.signer_name } };
  }],
];
