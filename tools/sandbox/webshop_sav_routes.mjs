// The after-sales cases of the web shops as a run changes them
// (data/webshop_orders.json and data/webshop_sav.json): the lists in
// progress and closed, the statistics of a period, the actions that move a
// case on (review, decision, settlement, refunds, returns) and the manual
// case form with its four ways of opening a case.
import { file, samplePdf } from './router.mjs';

const CLOSED = new Set(['resolved', 'refused', 'cancelled']);

const webshopOf = (ctx) => ctx.company.webshop ?? {};
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const shopsOf = (ctx) => webshopOf(ctx).shops ?? [];

// Every case of the company, the sample ones first, as this run left them.
export const savCasesOf = (ctx) => (ctx.state.webshopSavCases ??= structuredClone([
  ...(ctx.company.webshopSavCases ?? []), ...(ctx.company.webshopSavMoreCases ?? []),
]));
const caseOf = (ctx, id) => savCasesOf(ctx).find((savCase) => String(savCase.id) === String(id)) ?? null;

const ordersOf = (ctx) => [...(webshopOf(ctx).orders ?? []), ...(ctx.company.webshopExtraOrders ?? [])]
  .map((order) => ({ ...order, ...(ctx.company.webshopOrderDetails?.[String(order.id)] ?? {}) }));
const orderById = (ctx, id) => ordersOf(ctx).find((order) => String(order.id) === String(id)) ?? null;

// The lines of an order with the ids the after-sales forms speak of.
const linesOf = (order) => (order.lines ?? []).map((line, index) => ({ ...line, id: line.id ?? order.id * 100 + index + 1 }));

// The return view of a case: the sample's, else the order's lines, each returnable once.
export const returnViewOf = (ctx, savCase) => {
  const stored = ctx.company.webshopSavReturnViews?.[String(savCase.id)];
  if (stored) return stored;
  const order = orderById(ctx, savCase.order_id);
  if (!order) return { case: { order: { lines: [] } } };
  const lines = linesOf(order);
  return {
    case: { order: { lines: lines.map((line) => ({ id: line.id, name: line.name, picking_excluded: Boolean(line.picking_excluded) })) } },
    returnAvailable: Object.fromEntries(lines.filter((line) => !line.picking_excluded).map((line) => [String(line.id), line.quantity_picked ?? line.quantity_ordered ?? 0])),
  };
};

const summaryOf = (ctx, savCase) => {
  const order = orderById(ctx, savCase.order_id);
  return { ...savCase, order: order ? { order_number: order.order_number ?? null, external_reference: order.external_reference ?? null,
    customer_name: order.customer_name ?? null } : {} };
};

const now = () => new Date().toISOString();
const nextId = (list) => list.reduce((top, item) => Math.max(top, Number(item.id) || 0), 0) + 1;
const nextIssueId = (ctx) => savCasesOf(ctx).flatMap((savCase) => savCase.issues ?? []).reduce((top, issue) => Math.max(top, Number(issue.id) || 0), 0) + 1;
const missing = () => [404, { message: 'Dossier SAV introuvable.' }];
const refused = (message) => [422, { message }];

// A state-changing action on one case of the pilotage.
const onCase = (change) => (ctx) => {
  const savCase = caseOf(ctx, ctx.params.id);
  if (!savCase) return missing();
  const answer = change(savCase, bodyOf(ctx), ctx);
  return Array.isArray(answer) ? answer : { message: answer ?? 'Dossier mis à jour.', data: summaryOf(ctx, savCase) };
};

// The same under the shop's header, as the admin actions are.
const onShopCase = (change) => (ctx) => {
  const savCase = caseOf(ctx, ctx.params.id);
  if (!savCase || String(savCase.integration_id) !== String(ctx.req.headers['x-webshop-integration'] ?? '')) return missing();
  return onCase(change)(ctx);
};

const decideRefund = (savCase) => {
  savCase.refund_status = savCase.can_refund ? 'to_refund' : 'awaiting_bank_details';
};

// The items a creation sends: order line id -> quantity above 0, all on lines of the order.
const itemsOf = (body, lines) => {
  const items = body.items && typeof body.items === 'object' && !Array.isArray(body.items) ? body.items : {};
  const chosen = [];
  for (const [id, quantity] of Object.entries(items)) {
    const line = lines.find((candidate) => String(candidate.id) === id);
    if (!line || !Number.isInteger(quantity) || quantity < 0) return null;
    if (quantity > 0) chosen.push({ line, quantity });
  }
  return chosen;
};

const findOrder = (ctx, shopId, reference) => {
  const wanted = String(reference ?? '').trim().toLowerCase();
  return ordersOf(ctx).find((order) => String(order.integration_id) === String(shopId)
    && [order.order_number, order.external_reference].some((ref) => ref && ref.toLowerCase() === wanted)) ?? null;
};

// A new case for the order of a creation request, or the refusal.
function openCase(ctx, { origin, status, withItems, reasonLabel, resolution }) {
  const body = bodyOf(ctx);
  if (!shopsOf(ctx).some((shop) => String(shop.id) === String(body.integration_id))) return refused('Boutique inconnue.');
  const order = findOrder(ctx, body.integration_id, body.reference);
  if (!order) return [404, { message: 'Commande introuvable.' }];
  const lines = linesOf(order);
  const items = withItems ? itemsOf(body, lines) : [];
  if (items === null) return [422, { message: 'Articles invalides.', errors: { items: ['Un article ne fait pas partie de la commande.'] } }];
  if (withItems && items.length === 0) return [422, { message: 'Aucun article choisi.', errors: { items: ['Choisissez au moins un article.'] } }];
  const cases = savCasesOf(ctx);
  let issueId = nextIssueId(ctx);
  const savCase = {
    id: nextId(cases), origin, status, integration_id: order.integration_id, order_id: order.id, reason_label: reasonLabel ?? '',
    created_at: now(), amounts: { total_minor: 0 }, contact_channel: 'email', note: typeof body.note === 'string' ? body.note : null,
    ...(resolution ? { requested_resolution: resolution } : {}),
    issues: items.map(({ line, quantity }) => ({ id: issueId++, status: 'open', type: origin === 'delivery' ? 'broken' : 'return',
      product_name: line.name, quantity, photo_count: 0 })),
  };
  cases.push(savCase);
  return { message: 'Dossier SAV créé.', data: summaryOf(ctx, savCase) };
}

export const webshopSavRoutes = [
  ['GET', 'webshop', '/pilotage/sav', (ctx) => {
    const closed = ctx.query.get('scope') === 'closed';
    const shop = ctx.query.get('integration_id');
    const cases = savCasesOf(ctx)
      .filter((savCase) => CLOSED.has(savCase.status) === closed && (!shop || String(savCase.integration_id) === shop))
      .sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)));
    return { data: cases.map((savCase) => summaryOf(ctx, savCase)) };
  }],
  ['GET', 'webshop', '/pilotage/sav/statistiques', (ctx) => {
    const days = ctx.query.get('days');
    const stats = ctx.company.webshopSavStats?.[days];
    if (!stats) return [422, { message: 'Période inconnue.', errors: { days: ['Choisissez 30, 90 ou 365 jours.'] } }];
    const shop = ctx.query.get('integration_id');
    return { data: { ...stats, by_shop: (stats.by_shop ?? []).filter((row) => !shop || String(row.id) === shop) } };
  }],
  ['GET', 'webshop', '/pilotage/sav/manuel', (ctx) => {
    const shopId = ctx.query.get('integration_id');
    const shop = shopsOf(ctx).find((candidate) => String(candidate.id) === shopId);
    if (!shop) return refused('Boutique inconnue.');
    const reference = (ctx.query.get('reference') ?? '').trim().toLowerCase();
    let order = findOrder(ctx, shopId, reference);
    if (!order) {
      const found = ordersOf(ctx).filter((candidate) => String(candidate.integration_id) === shopId
        && [candidate.customer_name, candidate.customer_email].some((text) => text && text.toLowerCase().includes(reference)));
      if (found.length === 0) return [404, { message: 'Aucune commande ne correspond à cette recherche.' }];
      if (found.length > 1) {
        return { data: { matches: found.map((candidate) => ({ reference: candidate.order_number ?? candidate.external_reference,
          customer_name: candidate.customer_name ?? null, customer_email: candidate.customer_email ?? null, created_at: candidate.ordered_at ?? null })) } };
      }
      [order] = found;
    }
    const manual = ctx.company.webshopSavManual ?? {};
    return { data: {
      order: { reference: order.order_number ?? order.external_reference ?? null, customer_name: order.customer_name ?? null,
        shipped_at: order.shipped_at ?? null, sav_enabled: shop.sav_enabled === true },
      lines: linesOf(order).filter((line) => !line.picking_excluded).map((line) => ({ id: line.id, name: line.name, sku: line.sku ?? null,
        quantity_ordered: line.quantity_ordered, max: line.quantity_picked ?? line.quantity_ordered })),
      reasons: manual.reasons ?? {}, solutions: manual.solutions ?? {},
    } };
  }],
  ['POST', 'webshop', '/pilotage/sav/manuel', (ctx) => {
    const body = bodyOf(ctx);
    const reasons = ctx.company.webshopSavManual?.reasons ?? {};
    if (!(body.reason in reasons)) return [422, { message: 'Motif inconnu.', errors: { reason: ['Motif inconnu.'] } }];
    if (body.reason === 'other' && !String(body.note ?? '').trim()) return [422, { message: 'Décrivez le problème.', errors: { note: ['La note est obligatoire.'] } }];
    const decided = body.solution && body.solution !== 'examine';
    return openCase(ctx, { origin: 'delivery', status: 'open', withItems: true, reasonLabel: reasons[body.reason], resolution: decided ? body.solution : null });
  }],
  ['POST', 'webshop', '/pilotage/sav/complaints', (ctx) => openCase(ctx, { origin: 'delivery', status: 'awaiting_customer', withItems: false,
    reasonLabel: 'Réclamation avec photos' })],
  ['POST', 'webshop', '/pilotage/sav/retours', (ctx) => openCase(ctx, { origin: 'customer_return', status: 'awaiting_return', withItems: true })],
  ['POST', 'webshop', '/pilotage/sav/retractations', (ctx) => openCase(ctx, { origin: 'withdrawal', status: 'awaiting_return', withItems: true,
    resolution: 'refund' })],

  ['POST', 'webshop', '/pilotage/sav/:id/review', onCase((savCase, body) => {
    if (savCase.status !== 'submitted') return refused('Cette réclamation a déjà été traitée.');
    if (body.decision === 'accept') {
      if (!['replacement', 'voucher', 'refund'].includes(body.resolution)) return refused('Solution inconnue.');
      Object.assign(savCase, { status: 'decided', resolution: body.resolution, decided_at: now() });
      if (body.resolution === 'refund') decideRefund(savCase);
      return 'Réclamation acceptée.';
    }
    if (body.decision === 'refuse') {
      Object.assign(savCase, { status: 'refused', answer: body.message ?? null });
      return 'Réclamation refusée.';
    }
    if (body.decision === 'more') {
      Object.assign(savCase, { status: 'awaiting_customer', answer: body.message ?? null });
      return 'Formulaire renvoyé.';
    }
    return refused('Décision inconnue.');
  })],
  ['POST', 'webshop', '/pilotage/sav/:id/decision', onCase((savCase, body) => {
    if (!['open', 'awaiting_customer'].includes(savCase.status)) return refused('Ce dossier a déjà une solution.');
    if (!['refund', 'voucher', 'replacement', 'none'].includes(body.resolution)) return refused('Solution inconnue.');
    Object.assign(savCase, { status: body.resolution === 'none' ? 'resolved' : 'decided', resolution: body.resolution, answer: body.answer ?? null,
      decided_at: now() });
    if (body.resolution === 'refund') decideRefund(savCase);
    return 'Solution enregistrée.';
  })],
  ['POST', 'webshop', '/pilotage/sav/:id/settle', onCase((savCase) => {
    if (savCase.status !== 'decided') return refused('Rien à régler sur ce dossier.');
    if (savCase.resolution === 'refund' && savCase.refund_status !== 'paid') return 'Le remboursement reste à faire.';
    if (savCase.resolution === 'replacement') savCase.replacement_status = 'created';
    Object.assign(savCase, { status: 'resolved', resolved_at: now() });
    return 'Dossier réglé.';
  })],
  ['POST', 'webshop', '/pilotage/sav/:id/refund-paid', onCase((savCase) => {
    if (savCase.refund_status !== 'to_pay') return refused('Aucun virement à faire.');
    Object.assign(savCase, { refund_status: 'paid', refund_paid_at: now(), status: 'resolved', resolved_at: now() });
    return 'Virement enregistré.';
  })],
  ['POST', 'webshop', '/pilotage/sav/:id/refund-bank-transfer', onCase((savCase) => {
    Object.assign(savCase, { refund_status: 'awaiting_bank_details', refund_error: null });
    return 'Demande de compte bancaire envoyée.';
  })],
  ['POST', 'webshop', '/pilotage/sav/:id/platform-refund', onCase((savCase) => {
    if (!savCase.can_refund || !['to_refund', 'failed'].includes(savCase.refund_status)) return refused('Remboursement impossible par la plateforme.');
    Object.assign(savCase, { refund_status: 'processing', refund_error: null });
    return 'Remboursement lancé.';
  })],
  ['POST', 'webshop', '/pilotage/sav/:id/resend-email', onCase((savCase) => {
    savCase.email_error = null;
    return 'E-mail renvoyé.';
  })],
  ['POST', 'webshop', '/pilotage/sav/:id/return-received', onCase((savCase, body) => {
    if (savCase.status !== 'awaiting_return') return refused('Aucun retour attendu sur ce dossier.');
    Object.assign(savCase, { return_received_at: now(), return_note: body.note ?? null });
    if (body.resolution) {
      Object.assign(savCase, { status: 'decided', resolution: body.resolution, decided_at: now() });
      if (body.resolution === 'refund') savCase.refund_status = 'awaiting_bank_details';
    } else {
      savCase.status = 'open';
    }
    return 'Réception enregistrée.';
  })],
  ['POST', 'webshop', '/pilotage/sav/issues/:id/cancel', (ctx) => {
    const savCase = savCasesOf(ctx).find((candidate) => (candidate.issues ?? []).some((issue) => String(issue.id) === ctx.params.id));
    if (!savCase) return [404, { message: 'Article signalé introuvable.' }];
    savCase.issues.find((issue) => String(issue.id) === ctx.params.id).status = 'cancelled';
    return { message: 'Signalement annulé.', data: summaryOf(ctx, savCase) };
  }],

  ['POST', 'webshop', '/admin/sav/:id/retour/annuler', onShopCase((savCase) => {
    if (!['awaiting_form', 'awaiting_return'].includes(savCase.status)) return refused('Ce retour ne peut plus être annulé.');
    savCase.status = 'cancelled';
    return 'Retour annulé.';
  })],
  ['POST', 'webshop', '/admin/sav/:id/retour/formulaire', onShopCase((savCase) => {
    if (savCase.status !== 'awaiting_form') return refused('Le formulaire a déjà été rempli.');
    savCase.form_sent_at = now();
    return 'Formulaire envoyé.';
  })],
  ['POST', 'webshop', '/admin/sav/:id/retour/etiquette', onShopCase((savCase) => {
    if (savCase.return_label) return refused('L’étiquette existe déjà.');
    savCase.return_label = { tracking_number: `RET-${77000 + Number(savCase.id)}`, created_at: now() };
    return 'Étiquette créée.';
  })],
  ['POST', 'webshop', '/admin/sav/:id/retour/articles', onShopCase((savCase, body, ctx) => {
    const view = returnViewOf(ctx, savCase);
    const items = body.items && typeof body.items === 'object' && !Array.isArray(body.items) ? body.items : {};
    const chosen = [];
    for (const [id, quantity] of Object.entries(items)) {
      const line = (view.case?.order?.lines ?? []).find((candidate) => String(candidate.id) === id);
      const most = Number(view.returnAvailable?.[id] ?? 0);
      if (!line || !Number.isInteger(quantity) || quantity < 0 || quantity > most) return [422, { message: 'Quantité invalide.', errors: { items: ['Quantité invalide.'] } }];
      if (quantity > 0) chosen.push({ line, quantity });
    }
    if (chosen.length === 0) return [422, { message: 'Aucun article choisi.', errors: { items: ['Choisissez au moins un article.'] } }];
    let issueId = nextIssueId(ctx);
    savCase.issues = chosen.map(({ line, quantity }) => ({ id: issueId++, status: 'open', type: 'return', product_name: line.name, quantity, photo_count: 0 }));
    savCase.status = 'awaiting_return';
    return 'Articles enregistrés.';
  })],
  ['POST', 'webshop', '/admin/sav/:id/email-banque', onShopCase((savCase) => {
    if (savCase.refund_status !== 'awaiting_bank_details') return refused('Les coordonnées bancaires ne sont pas attendues.');
    savCase.bank_email_sent_at = now();
    return 'Demande envoyée.';
  })],
  ['GET', 'webshop', '/admin/sav/:id/retour/etiquette', (ctx) => {
    const savCase = caseOf(ctx, ctx.params.id);
    if (!savCase || String(savCase.integration_id) !== String(ctx.req.headers['x-webshop-integration'] ?? '')) return missing();
    if (!savCase.return_label) return [404, { message: 'Aucune étiquette de retour.' }];
    return file(samplePdf('Étiquette de retour', savCase.return_label.tracking_number ?? '', `Dossier SAV ${savCase.id}`), 'application/pdf',
      `retour-${savCase.id}.pdf`);
  }],
];
