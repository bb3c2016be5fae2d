// The terminal API of order-taking ("Prise de commande"): the stores that
// take orders and each store's order-taking settings (data/quick_orders.json).
// The closed day is set a few days after the day of the run, so that it
// shows among the date step's tiles; the ticket printer is the sandbox's
// loopback one (sandbox.mjs) when it runs.
import { sellerCompany, sellerGone } from './caisse_routes.mjs';

// A day counted from today on this machine's calendar, as the program counts its tiles.
const localDay = (offsetDays) => {
  const day = new Date();
  day.setDate(day.getDate() + offsetDays);
  const pad = (n) => String(n).padStart(2, '0');
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
};

export const quickOrderConfigOf = (data, company) => {
  const { order_rules: { closed_in_days: closedIn, closed_reason: reason, ...rules } = {}, ...config } = company.quickOrders?.config ?? {};
  const printer = data.ticketPrinter ? { enabled: true, host: data.ticketPrinter.host, port: data.ticketPrinter.port, paper_mm: 80 }
    : { enabled: false };
  const closedDays = closedIn === undefined ? [] : [{ date: localDay(closedIn), reason }];
  return { ...config, printer, order_rules: { ...rules, closed_days: closedDays } };
};

// What the recording answer says of the order's store: its name, and the
// store's daily-order notice when it has one (data/quick_orders.json).
export const quickOrderStoreAnswer = (company, storeUuid) => {
  const store = (company.quickOrders?.stores ?? []).find((entry) => entry.uuid === storeUuid);
  const daily = company.quickOrders?.dailyOrders?.[storeUuid];
  return { store_name: store?.name ?? 'Menuiserie Martin Atelier', ...(daily ? { daily_order: daily } : {}) };
};

export const quickOrderRoutes = [
  ['GET', 'caisse', '/v1/terminal/quick-orders/stores', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: seller.company.quickOrders?.stores ?? [] };
  }],
  ['GET', 'caisse', '/v1/terminal/quick-orders/config', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const uuid = ctx.query.get('store_uuid') ?? '';
    if (!(seller.company.quickOrders?.stores ?? []).some((store) => store.uuid === uuid)) return [404, { message: 'Magasin introuvable.' }];
    return { data: quickOrderConfigOf(ctx.data, seller.company) };
  }],
  // A modified order is the same whole order sent again, without uuid or deposit.
  ['PUT', 'caisse', '/v1/terminal/quick-orders/:id', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const body = ctx.body ?? {};
    if (!Array.isArray(body.lines)) return [422, { message: 'Commande vide.' }];
    const { store_name: storeName } = quickOrderStoreAnswer(seller.company, body.store_uuid);
    // An order of the documents' list keeps its number.
    const stored = (seller.company.documents?.orders ?? []).find((order) => String(order.id) === ctx.params.id);
    const number = stored?.document_number ?? ctx.params.id;
    return { data: { uuid: ctx.params.id, order_number: number, store_name: storeName, modified: true } };
  }],
];
