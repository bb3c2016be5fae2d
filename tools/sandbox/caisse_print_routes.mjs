// A sale's receipt sent to the customer from the till: the channels on
// offer and the sending.
import { sellerCompany, sellerGone } from './caisse_routes.mjs';

const SEND_CHANNELS = ['sms', 'whatsapp', 'email'];
const sentOf = (company) => {
  company.caisse ??= {};
  company.caisse.sentTickets ??= [];
  return company.caisse.sentTickets;
};

export const salePrintRoutes = [
  // SMS without a proposed number, e-mail with the address on file; no WhatsApp.
  ['GET', 'caisse', '/v1/terminal/sales/:uuid/delivery', (ctx) => {
    if (!sellerCompany(ctx)) return sellerGone;
    return {
      data: {
        channels: {
          sms: { available: true },
          whatsapp: { available: false },
          email: { available: true, recipient: 'client@exemple.be' },
        },
      },
    };
  }],
  ['POST', 'caisse', '/v1/terminal/sales/:uuid/send', (ctx) => {
    const seller = sellerCompany(ctx);
    if (!seller) return sellerGone;
    const channel = ctx.body?.channel;
    const recipient = typeof ctx.body?.recipient === 'string' ? ctx.body.recipient.trim() : '';
    if (!SEND_CHANNELS.includes(channel) || channel === 'whatsapp') return [422, { message: 'Canal d’envoi indisponible.' }];
    if (!recipient) return [422, { message: 'Indique un destinataire.', errors: { recipient: ['Indique un destinataire.'] } }];
    if (channel === 'email' && !recipient.includes('@')) return [422, { message: 'Adresse e-mail invalide.' }];
    sentOf(seller.company).push({ sale_uuid: ctx.params.uuid, channel, recipient });
    return { data: { sent: true } };
  }],
];
