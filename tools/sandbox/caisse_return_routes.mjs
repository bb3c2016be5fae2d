// Returns at the till: a return recorded once per "return_uuid" (completed,
// one store-credit voucher when asked, else a "cashdro" refund), the
// exchange preview, the pending list (one entry) and the state of a return.
import { sellerCompany, sellerGone } from './caisse_routes.mjs';
import { samplePng } from './images.mjs';

const returnsOf = (company) => {
  company.caisse ??= {};
  company.caisse.returnsMade ??= new Map();
  return company.caisse.returnsMade;
};
const qrPicture = `data:image/png;base64,${samplePng('#1B1B1B', 240, 240).toString('base64')}`;
const PENDING = { return_uuid: '7a0c2e11-5b3d-4f6a-9c21-00000000e001', created_at: '2026-03-05T08:07:00Z', error: 'Gestion ne répond pas.' };
const linesOk = (lines) => Array.isArray(lines) && lines.length > 0
  && lines.every((l) => typeof l?.product_uuid === 'string' && typeof l.quantity === 'number' && l.quantity > 0);
// A unit of a sample ticket's line is worth its share of the line; any
// other unit taken back is priced at 3,33 €.
const valueOf = (company, saleUuid, lines) => {
  const ticket = (company.caisse?.tickets ?? []).find((t) => t.sale_uuid === saleUuid);
  const sold = ticket?.response?.quote?.lines ?? [];
  return Math.round(lines.reduce((sum, l) => {
    const line = sold.find((s) => s.product_uuid === l.product_uuid && s.quantity > 0);
    return sum + l.quantity * (line ? line.line_ttc_minor / line.quantity : 333);
  }, 0));
};

export const returnRoutes = [
  ['GET', 'caisse', '/v1/terminal/sales/returns/pending', (ctx) => (sellerCompany(ctx) ? { data: [PENDING] } : sellerGone)],
  ['POST', 'caisse', '/v1/terminal/sales/:uuid/returns/preview', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    if (!linesOk(ctx.body?.lines)) return [422, { message: 'Aucune ligne à reprendre.' }];
    return { data: { due_minor: valueOf(seller.company, ctx.params.uuid, ctx.body.lines) } };
  }],
  ['POST', 'caisse', '/v1/terminal/sales/:uuid/returns', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const { return_uuid: uuid, lines, refunds } = ctx.body ?? {};
    if (typeof uuid !== 'string' || !uuid) return [422, { message: 'Identifiant de retour manquant.' }];
    const made = returnsOf(seller.company);
    if (made.has(uuid)) return { data: made.get(uuid) };
    if (!linesOk(lines)) return [422, { message: 'Aucune ligne à reprendre.' }];
    const value = valueOf(seller.company, ctx.params.uuid, lines);
    const credit = Array.isArray(refunds) ? refunds.find((r) => r?.method === 'store_credit') : null;
    const response = {
      credit_note_number: `NC-2026-${String(made.size + 1).padStart(4, '0')}`,
      refund_total_minor: value,
      gift_cards: credit ? [{ code: `AV-${5100 + made.size}-Q8`, amount_minor: value, shop_name: 'Boutique en ligne', valid_until: '2027-03-05', qr: { png_data_uri: qrPicture } }] : [],
      refunds: credit ? [] : [{ method: 'cashdro', amount_minor: value }],
    };
    const outcome = { return_uuid: uuid, state: 'completed', error: null, response };
    made.set(uuid, outcome);
    return [201, { data: outcome }];
  }],
  ['GET', 'caisse', '/v1/terminal/returns/:uuid', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const made = returnsOf(seller.company).get(ctx.params.uuid);
    if (made) return { data: made };
    if (ctx.params.uuid === PENDING.return_uuid) return { data: { return_uuid: PENDING.return_uuid, state: 'completed', error: null, response: { credit_note_number: 'NC-2026-0900', refund_total_minor: 1250, refunds: [] } } };
    return [404, { message: 'Retour introuvable.' }];
  }],
];
