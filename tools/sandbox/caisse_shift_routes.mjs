// The till's cash sessions: opening, movements (one per "id"), closing and
// the X/Z report; plus a switch the walks use to make the terminal API
// answer 503 for a while, as a store network gone away would.
import { randomUUID } from 'node:crypto';
import { heldTill, sellerCompany, sellerGone } from './caisse_routes.mjs';

const switches = new WeakMap();
const isDown = (data) => switches.get(data) === true;

// Every terminal route answers 503 while the switch is down.
export function withTerminalSwitch(routes) {
  return routes.map(([method, backend, path, handler, options]) => (backend === null ? [method, backend, path, handler, options] : [method, backend, path,
    (ctx) => (isDown(ctx.data) ? [503, { message: 'Service indisponible.' }] : handler(ctx)), options]));
}

const shiftsOf = (company) => {
  company.caisse ??= {};
  company.caisse.shifts ??= [];
  return company.caisse.shifts;
};
const amountOf = (value) => (Number.isInteger(value) && value >= 0 ? value : null);
const expectedOf = (shift) => shift.opening_fund_minor + (shift.cash_in_minor ?? 0) - (shift.cash_out_minor ?? 0);

// The seller's session of that id, or the answer that refuses it.
const shiftOf = (ctx) => {
  const seller = sellerCompany(ctx);
  if (!seller) return { refused: sellerGone };
  const shift = shiftsOf(seller.company).find((s) => s.id === ctx.params.id);
  return shift ? { seller, shift } : { refused: [404, { message: 'Session introuvable.' }] };
};

// Every block of the report, from the session's own cash figures.
const reportOf = (shift) => ({
  kind: shift.closed_at ? 'Z' : 'X',
  report: {
    sales: { count: 3, total_minor: 12450, discount_minor: 450, promo_minor: 200 },
    returns: { count: 1, total_minor: 1250, promo_minor: 0 },
    net_minor: 11200,
    cash: {
      opening_fund_minor: shift.opening_fund_minor, sales_minor: 4550, orders_minor: 1000, refunds_minor: 1250,
      in_minor: shift.cash_in_minor ?? 0, out_minor: shift.cash_out_minor ?? 0, expected_minor: shift.expected_cash_minor,
      ...(shift.counted_minor == null ? {} : { counted_minor: shift.counted_minor, variance_minor: shift.variance_minor }),
    },
    orders: { deposits_minor: 1000, balances_minor: 0, refunds_minor: 0 },
    unconfirmed: { sales: 0, returns: 0 },
    payments: [{ method: 'cash', net_minor: 3300 }, { method: 'card', net_minor: 7900 }],
    vat: [{ vat_rate: 6, ht_minor: 5000, tax_minor: 300 }, { vat_rate: 21, ht_minor: 4800, tax_minor: 1008 }],
    promotions: [{ label: 'Deux pains achetés, le troisième offert', discount_minor: 200, count: 1 }],
  },
});

export const shiftRoutes = [
  ['POST', 'caisse', '/v1/terminal/shifts', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const fund = amountOf(ctx.body?.opening_fund_minor);
    if (fund === null) return [422, { message: 'Fond de caisse invalide.' }];
    const tillId = heldTill(ctx, seller);
    const shifts = shiftsOf(seller.company);
    if (shifts.some((s) => s.till_uuid === tillId && !s.closed_at)) return [409, { message: 'Une session est déjà ouverte sur cette caisse.' }];
    const till = (seller.company.caisse.tills ?? []).find((t) => t.id === tillId) ?? {};
    const store = (seller.company.caisse.stores ?? []).find((s) => s.uuid === till.store_uuid) ?? {};
    const shift = {
      id: randomUUID(), store_uuid: store.uuid ?? '', store_name: store.name, till_uuid: tillId ?? '', till_name: till.name,
      currency: 'EUR', opening_fund_minor: fund, cash_in_minor: 0, cash_out_minor: 0, expected_cash_minor: fund,
      opened_by_email: 'vendeur@exemple.be', movements: [],
    };
    shifts.push(shift);
    return [201, { data: shift }];
  }],
  ['GET', 'caisse', '/v1/terminal/shifts/:id', (ctx) => {
    const { shift, refused } = shiftOf(ctx);
    return refused ?? { data: shift };
  }],
  ['POST', 'caisse', '/v1/terminal/shifts/:id/movements', (ctx) => {
    const { shift, refused } = shiftOf(ctx);
    if (refused) return refused;
    if (shift.closed_at) return [409, { message: 'La session est clôturée.' }];
    const amount = amountOf(ctx.body?.amount_minor);
    const type = ctx.body?.type;
    const reason = String(ctx.body?.reason ?? '').trim();
    if (!amount || !['in', 'out'].includes(type) || !reason) return [422, { message: 'Mouvement invalide.' }];
    shift.movements ??= [];
    const id = typeof ctx.body?.id === 'string' && ctx.body.id ? ctx.body.id : randomUUID();
    // A movement sent again with its id is recorded once.
    if (shift.movements.some((m) => m.id === id)) return [200, { data: shift }];
    shift.movements.push({ id, type, amount_minor: amount, reason, source: ctx.body?.source === 'cashdro' ? 'cashdro' : 'drawer' });
    if (type === 'in') shift.cash_in_minor += amount; else shift.cash_out_minor += amount;
    shift.expected_cash_minor = expectedOf(shift);
    return [201, { data: shift }];
  }],
  ['POST', 'caisse', '/v1/terminal/shifts/:id/close', (ctx) => {
    const { shift, refused } = shiftOf(ctx);
    if (refused) return refused;
    if (shift.closed_at) return [409, { message: 'La session est déjà clôturée.' }];
    const counted = amountOf(ctx.body?.counted_minor);
    if (counted === null) return [422, { message: 'Montant compté invalide.' }];
    shift.counted_minor = counted;
    shift.variance_minor = counted - shift.expected_cash_minor;
    if (typeof ctx.body?.close_note === 'string') shift.close_note = ctx.body.close_note;
    shift.closed_at = new Date().toISOString();
    return { data: shift };
  }],
  ['GET', 'caisse', '/v1/terminal/shifts/:id/report', (ctx) => {
    const { shift, refused } = shiftOf(ctx);
    return refused ?? { data: reportOf(shift) };
  }],
];

// Outside every backend prefix: the walks cut and restore the terminal API.
export const terminalSwitchRoutes = [
  ['POST', null, '/sandbox/caisse/terminal-down', (ctx) => { switches.set(ctx.data, true); return { down: true }; }, { public: true }],
  ['POST', null, '/sandbox/caisse/terminal-up', (ctx) => { switches.set(ctx.data, false); return { down: false }; }, { public: true }],
];
