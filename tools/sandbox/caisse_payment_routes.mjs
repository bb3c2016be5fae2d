// The till's payments beyond cash: card-terminal payments (created, followed
// until the terminal completes them after two polls, cancelled), the card
// payments no sale took, gift cards and promo codes (looked up, debited and
// credited back once per payment uuid), the checkout of a paid cart, the
// sales Gestion has not confirmed yet, and the invoice of a ticket.
import { randomUUID } from 'node:crypto';
import { sellerCompany, sellerGone } from './caisse_routes.mjs';
import { samplePng } from './images.mjs';
import { takeNext } from './next_answers.mjs';
import { checkoutOf } from './till_checkouts.mjs';

// Per data set (one per sandbox run) and per company.
const states = new WeakMap();
const paymentsOf = (ctx, seller) => {
  if (!states.has(ctx.data)) states.set(ctx.data, new Map());
  const byCompany = states.get(ctx.data);
  if (!byCompany.has(seller.slug)) {
    const caisse = seller.company.caisse ?? {};
    byCompany.set(seller.slug, {
      terminal: new Map(),
      unattached: structuredClone(caisse.unattachedPayments ?? []),
      cards: structuredClone(caisse.giftCards ?? []),
      debits: new Map(),
      pending: structuredClone(caisse.pendingSales ?? []),
      sales: new Map((caisse.tickets ?? []).map((sale) => [sale.sale_uuid, structuredClone(sale)])),
      quotes: new Map(),
      nextNumber: 41,
    });
  }
  return byCompany.get(seller.slug);
};

// Quotes live for the run, so that a checkout finds the lines it settles.
const quotesSeen = new WeakMap();
export function rememberQuote(handler) {
  return async (ctx) => {
    const answer = await handler(ctx);
    const quote = Array.isArray(answer) ? null : answer?.data;
    if (quote?.quote_uuid) {
      if (!quotesSeen.has(ctx.data)) quotesSeen.set(ctx.data, new Map());
      quotesSeen.get(ctx.data).set(quote.quote_uuid, quote);
    }
    return answer;
  };
}

const isAmount = (value) => Number.isInteger(value) && value > 0;
const withSeller = (handler) => (ctx) => {
  const seller = sellerCompany(ctx);
  return seller ? handler(ctx, paymentsOf(ctx, seller), seller) : sellerGone;
};

// The head of the receipt: the company's name, address and logo.
const receiptIdentity = (seller) => ({
  legal_name: seller.company.caisse?.stores?.[0]?.name ?? 'Magasin',
  address: 'Rue de la Station 12, 6000 Charleroi',
  phone: '071 12 34 56',
  email: 'contact@example.be',
  vat_number: 'BE0123456789',
  company_number: '0123.456.789',
  logo_data_uri: `data:image/png;base64,${samplePng('#8a5a2b', 96, 48).toString('base64')}`,
});

const saleAnswer = (sale) => ({ data: { sale_uuid: sale.sale_uuid, state: sale.state, error: sale.error ?? null, response: sale.response ?? null } });

export const tillPaymentRoutes = [
  ['POST', 'caisse', '/v1/terminal/terminal-payments', withSeller((ctx, state) => {
    const uuid = String(ctx.body?.payment_uuid ?? '');
    if (!uuid || !isAmount(ctx.body?.amount_minor)) return [422, { message: 'Paiement terminal invalide.' }];
    // The same uuid is the same payment.
    if (!state.terminal.has(uuid)) {
      state.terminal.set(uuid, { state: 'pending', message: 'Présente ou insère la carte sur le terminal.', amount_minor: ctx.body.amount_minor, polls: 0 });
    }
    if (takeNext(ctx.data, 'terminal-payment') === 'lost') {
      ctx.req.socket.destroy();
      return undefined;
    }
    const { polls: _polls, ...payment } = state.terminal.get(uuid);
    return [201, { data: payment }];
  })],
  ['GET', 'caisse', '/v1/terminal/terminal-payments/unattached', withSeller((ctx, state) => ({ data: state.unattached }))],
  ['GET', 'caisse', '/v1/terminal/terminal-payments/:id', withSeller((ctx, state) => {
    const payment = state.terminal.get(ctx.params.id);
    if (!payment) return [404, { message: 'Paiement terminal introuvable.' }];
    if (payment.state === 'pending' || payment.state === 'processing') {
      payment.polls += 1;
      if (payment.polls === 1) Object.assign(payment, { state: 'processing', message: 'Saisie du code sur le terminal…' });
      else Object.assign(payment, { state: 'completed', message: 'Paiement accepté.' });
    }
    const { polls: _polls, ...shown } = payment;
    return { data: shown };
  })],
  ['POST', 'caisse', '/v1/terminal/terminal-payments/:id/cancel', withSeller((ctx, state) => {
    const payment = state.terminal.get(ctx.params.id);
    if (!payment) return [404, { message: 'Paiement terminal introuvable.' }];
    if (payment.state !== 'completed') Object.assign(payment, { state: 'cancelled', message: 'Paiement annulé sur le terminal.' });
    const { polls: _polls, ...shown } = payment;
    return { data: shown };
  })],

  ['GET', 'caisse', '/v1/terminal/gift-cards/:code', withSeller((ctx, state) => {
    const card = state.cards.find((c) => c.code === ctx.params.code.trim().toUpperCase());
    return card ? { data: card } : [404, { message: 'Carte ou code inconnu.' }];
  })],
  ['POST', 'caisse', '/v1/terminal/gift-cards/:code/redeem', withSeller((ctx, state) => {
    const card = state.cards.find((c) => c.code === ctx.params.code);
    if (!card) return [404, { message: 'Carte ou code inconnu.' }];
    const uuid = String(ctx.body?.payment_uuid ?? '');
    if (!uuid || !isAmount(ctx.body?.amount_minor)) return [422, { message: 'Montant invalide.' }];
    const done = state.debits.get(uuid);
    if (done) return { data: { debited_minor: done.debited_minor, balance_minor: card.balance_minor } };
    if (card.status !== 'active') return [422, { message: 'Cette carte ne peut plus être débitée.' }];
    const debited = Math.min(ctx.body.amount_minor, card.balance_minor);
    card.balance_minor -= debited;
    state.debits.set(uuid, { code: card.code, debited_minor: debited, credited: false });
    return { data: { debited_minor: debited, balance_minor: card.balance_minor } };
  })],
  ['POST', 'caisse', '/v1/terminal/gift-cards/:code/credit', withSeller((ctx, state) => {
    const card = state.cards.find((c) => c.code === ctx.params.code);
    if (!card) return [404, { message: 'Carte ou code inconnu.' }];
    const debit = state.debits.get(String(ctx.body?.payment_uuid ?? ''));
    // A credit names its debit: sent twice, or for a debit that never happened, it changes nothing.
    if (debit && !debit.credited && debit.code === card.code) {
      card.balance_minor += debit.debited_minor;
      debit.credited = true;
    }
    return { data: { balance_minor: card.balance_minor } };
  })],

  ['POST', 'caisse', '/v1/terminal/sales/checkout', withSeller((ctx, state, seller) => {
    const body = ctx.body ?? {};
    const uuid = String(body.sale_uuid ?? '');
    if (!uuid || !Array.isArray(body.payments)) return [422, { message: 'Vente illisible.' }];
    const seen = checkoutOf(ctx.data, uuid);
    seen.times += 1;
    // A walk's plan for this checkout: Gestion away, or the answer lost on its way.
    const planned = takeNext(ctx.data, 'checkout');
    const answered = (sale) => {
      if (planned !== 'lost') return saleAnswer(sale);
      ctx.req.socket.destroy();
      return undefined;
    };
    const recorded = state.sales.get(uuid);
    if (planned === 'pending' && !recorded) return saleAnswer({ sale_uuid: uuid, state: 'pending' });
    if (recorded) return answered(recorded);
    const quote = quotesSeen.get(ctx.data)?.get(body.quote_uuid) ?? null;
    const paid = body.payments.reduce((sum, p) => sum + (Number.isInteger(p?.amount_minor) ? p.amount_minor : 0), 0);
    const totals = quote?.totals ?? { subtotal_minor: paid, discount_minor: 0, tax_minor: 0, total_minor: paid, tax_breakdown: [] };
    const sale = {
      sale_uuid: uuid,
      state: 'completed',
      response: {
        sale_uuid: uuid,
        document_number: `T-2026-${String(state.nextNumber++).padStart(4, '0')}`,
        created_at: new Date().toISOString(),
        quote: { lines: quote?.lines ?? [] },
        totals,
        payments: body.payments.map((p) => ({ method: p.method, amount_minor: p.amount_minor })),
        // The till does not send the change it gave.
        change_minor: 0,
        receipt_identity: receiptIdentity(seller),
      },
    };
    state.sales.set(uuid, sale);
    seen.sale = sale;
    // A card payment finished as a sale is no longer waiting for one.
    const terminalIds = new Set(body.payments.map((p) => p?.terminal_payment_id).filter(Boolean));
    state.unattached = state.unattached.filter((p) => !terminalIds.has(p.id));
    return answered(sale);
  })],
  ['GET', 'caisse', '/v1/terminal/gift-card-shops', withSeller((ctx, state, seller) => ({ data: seller.company.caisse?.giftCardShops ?? [] }))],
  ['GET', 'caisse', '/v1/terminal/sales/pending', withSeller((ctx, state) => ({ data: state.pending.filter((s) => !s.confirmed) }))],
  ['GET', 'caisse', '/v1/terminal/sales/lookup', withSeller((ctx, state) => {
    const number = (ctx.query.get('document_number') ?? '').trim();
    const sale = [...state.sales.values()].find((s) => s.response?.document_number === number);
    return sale ? saleAnswer(sale) : [404, { message: 'Aucun ticket ne porte ce numéro.' }];
  })],
  ['GET', 'caisse', '/v1/terminal/sales/:uuid', withSeller((ctx, state) => {
    const pending = state.pending.find((s) => s.sale_uuid === ctx.params.uuid);
    if (pending) {
      // Gestion is back: the sale gets its number.
      pending.confirmed = true;
      const sale = { sale_uuid: pending.sale_uuid, state: 'completed', response: { sale_uuid: pending.sale_uuid, document_number: pending.document_number } };
      state.sales.set(sale.sale_uuid, sale);
      return saleAnswer(sale);
    }
    const sale = state.sales.get(ctx.params.uuid);
    return sale ? saleAnswer(sale) : [404, { message: 'Vente introuvable.' }];
  })],
  ['POST', 'caisse', '/v1/terminal/sales/:uuid/invoice-customer', withSeller((ctx, state, seller) => {
    const sale = state.sales.get(ctx.params.uuid);
    if (!sale) return [404, { message: 'Vente introuvable.' }];
    const client = (seller.company.caisse?.clients ?? []).find((c) => String(c.id) === String(ctx.body?.client_uuid ?? ''));
    if (!client) return [422, { message: 'Client inconnu.' }];
    if (sale.invoice) return { data: sale.invoice };
    sale.invoice = {
      document_number: `F-2026-${String(state.nextNumber++).padStart(4, '0')}`,
      client_name: client.display_name,
      replaces_invoice_number: `FC-${sale.response?.document_number ?? ''}`,
      credit_note_number: `NC-2026-${String(state.nextNumber++).padStart(4, '0')}`,
      emailed: Boolean(client.email),
    };
    return { data: sale.invoice };
  })],
];
