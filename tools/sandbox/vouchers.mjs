// The register of gift cards and promo codes on the management backend
// (data/vouchers.json): both kinds, every source together, ten a page; the
// debit of a gift card; what the client actions create is listed too.
const VOUCHERS_PER_PAGE = 10;

const registerOf = (ctx) => {
  ctx.state.vouchers ??= structuredClone(ctx.company.vouchers ?? { gift_card: [], promo_code: [] });
  return ctx.state.vouchers;
};
const plain = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const cents = (value) => Math.round(Number(value) * 100);

// A voucher just issued by a client action, first in its list.
export function recordVoucher(ctx, kind, row) {
  const rows = registerOf(ctx)[kind] ??= [];
  rows.unshift(row);
}

// The day a validity of some months ends, year-month-day.
export function validUntil(months) {
  if (months == null) return null;
  const day = new Date();
  day.setMonth(day.getMonth() + Number(months));
  return day.toISOString().slice(0, 10);
}

export const voucherRoutes = [
  ['GET', 'gestion', '/vouchers', (ctx) => {
    const kind = ctx.query.get('kind') ?? '';
    if (!['gift_card', 'promo_code'].includes(kind)) return [422, { errors: { kind: ['Type de registre inconnu.'] } }];
    const provider = ctx.query.get('provider') ?? '';
    const found = (registerOf(ctx)[kind] ?? []).filter((row) => !provider || row.provider === provider);
    const total = found.length;
    const last = Math.max(1, Math.ceil(total / VOUCHERS_PER_PAGE));
    const current = Math.min(last, Math.max(1, Number(ctx.query.get('page') ?? 1) || 1));
    const data = found.slice((current - 1) * VOUCHERS_PER_PAGE, current * VOUCHERS_PER_PAGE).map(({ provider: _, ...row }) => row);
    return { data, meta: { current_page: current, last_page: last, per_page: VOUCHERS_PER_PAGE, total } };
  }],
  ['POST', 'gestion', '/gift-cards/redeem', (ctx) => {
    const body = plain(ctx);
    const integration = String(body.integration_uuid ?? '').trim();
    if (!integration) return [422, { errors: { integration_uuid: ['La boutique de la carte est obligatoire.'] } }];
    const card = (registerOf(ctx).gift_card ?? []).find((row) => row.code === body.code && row.integration_uuid === integration);
    if (!card) return [404, { message: 'Carte cadeau introuvable.' }];
    const amount = Number(body.amount);
    if (!(amount > 0)) return [422, { errors: { amount: ['Le montant doit être supérieur à zéro.'] } }];
    if (cents(amount) > cents(card.balance)) return [422, { message: `Montant supérieur au solde disponible (${Number(card.balance).toFixed(2)} €).` }];
    card.balance = (cents(card.balance) - cents(amount)) / 100;
    return { data: { debited: amount, balance: card.balance } };
  }],
];
