// Gift cards sold at the till apart from any cart: the issuing sources and
// the sale, recorded once per "sale_uuid" (a repeated key gives the same
// card back).
import { sellerCompany, sellerGone } from './caisse_routes.mjs';
import { samplePng } from './images.mjs';

const salesOf = (company) => {
  company.caisse ??= {};
  company.caisse.giftCardSales ??= new Map();
  return company.caisse.giftCardSales;
};
const qrPicture = `data:image/png;base64,${samplePng('#1B1B1B', 240, 240).toString('base64')}`;
const positive = (value) => Number.isInteger(value) && value > 0;

export const giftCardSaleRoutes = [
  ['GET', 'caisse', '/v1/terminal/gift-card-shops', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    return { data: [{ name: 'Cartes cadeaux de la boutique', integration_uuid: 'b5e1f3a2-7c44-4d0e-9a51-3f2c8d6e1a07' }, { name: 'Ancienne source' }] };
  }],
  ['POST', 'caisse', '/v1/terminal/gift-card-sales', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const { sale_uuid: saleUuid, cards, payments } = ctx.body ?? {};
    if (typeof saleUuid !== 'string' || !saleUuid) return [422, { message: 'Identifiant de vente manquant.' }];
    const sales = salesOf(seller.company);
    if (sales.has(saleUuid)) return { data: sales.get(saleUuid) };
    if (!Array.isArray(cards) || cards.length === 0 || !cards.every((c) => positive(c.amount_minor) && c.integration_uuid)) {
      return [422, { message: 'Carte cadeau invalide.' }];
    }
    const total = cards.reduce((sum, c) => sum + c.amount_minor, 0);
    const paid = Array.isArray(payments) ? payments.reduce((sum, p) => sum + (positive(p.amount_minor) ? p.amount_minor : 0), 0) : 0;
    if (paid !== total) return [422, { message: 'Le paiement ne couvre pas la carte.' }];
    const number = sales.size + 1;
    const sale = {
      sale_uuid: saleUuid,
      document_number: `CC-2026-${String(number).padStart(4, '0')}`,
      totals: { total_minor: total },
      gift_cards: cards.map((card, index) => ({
        code: `GC-${String(4100 + number * 10 + index)}-K7P2`,
        amount_minor: card.amount_minor,
        shop_name: 'Cartes cadeaux de la boutique',
        valid_until: '2027-12-31',
        qr: { png_data_uri: qrPicture },
      })),
    };
    sales.set(saleUuid, sale);
    return [201, { data: sale }];
  }],
];
