// The stock side of the products backend: inventory workflows (catalogue,
// scans, line counts, validation), transfers between depots with their line
// actions, and the webshop's physical count. One stock table per company
// (depot -> product -> quantity) stands behind all of them, with the
// movements the product form records applied on top, so a change shows on
// the next read.
import { file } from './router.mjs';

const stockOf = (ctx) => (ctx.state.stock ??= structuredClone(ctx.company.stock ?? {}));
const depotsOf = (ctx) => ctx.state.catalogEntities?.warehouses ?? ctx.company.catalogEntities?.warehouses ?? [];
const depotOf = (ctx, id) => depotsOf(ctx).find((w) => String(w.id) === String(id));
const productsOf = (ctx) => [...(ctx.state.products ?? ctx.company.products ?? []), ...(stockOf(ctx).articles ?? [])];
const productOf = (ctx, id) => productsOf(ctx).find((p) => String(p.id) === String(id));
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const number = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// The table, with the movements recorded since the last read applied once.
function levelsOf(ctx) {
  const stock = stockOf(ctx);
  stock.levels ??= {};
  const movements = ctx.state.stockMovements ?? [];
  for (const movement of movements.slice(stock.appliedMovements ?? 0)) {
    const depot = (stock.levels[String(movement.warehouse_id)] ??= {});
    depot[String(movement.product_id)] = (depot[String(movement.product_id)] ?? 0) + (Number(movement.quantity) || 0);
  }
  stock.appliedMovements = movements.length;
  return stock.levels;
}
const levelOf = (ctx, depot, product) => levelsOf(ctx)[String(depot)]?.[String(product)] ?? 0;
const setLevel = (ctx, depot, product, quantity) => {
  (levelsOf(ctx)[String(depot)] ??= {})[String(product)] = Math.round(quantity * 1000) / 1000;
};

const page = (ctx, items) => {
  const perPage = Math.max(1, Number(ctx.query.get('per_page')) || 30);
  const current = Math.max(1, Number(ctx.query.get('page')) || 1);
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), current_page: current, last_page: last, per_page: perPage, total: items.length };
};

// Inventories.
const workflowsOf = (ctx) => (stockOf(ctx).inventoryWorkflows ??= []);
const workflowOf = (ctx, id) => workflowsOf(ctx).find((w) => String(w.id) === String(id));
const lineId = (workflow, product) => workflow.id * 100000 + Number(product);
// A manual count lists its products ("products") counted or not; a scan
// count has a line per counted product.
const linesOf = (ctx, workflow) => {
  const counts = workflow.counts ?? {};
  const ids = [...new Set([...(workflow.products ?? []).map(String), ...Object.keys(counts)])];
  return ids.map((product) => {
    const known = productOf(ctx, product);
    const counted = counts[product] ?? null;
    return {
      id: lineId(workflow, product), product_id: Number(product), product_name: known?.name ?? `#${product}`,
      product: known ? { name: known.name, internal_reference: known.internal_reference ?? null, ean: known.ean ?? null } : null,
      counted_quantity: counted, expected_quantity: workflow.expected?.[product] ?? levelOf(ctx, workflow.warehouse_id, product),
      status: counted === null ? 'pending' : 'counted',
    };
  });
};
const shownWorkflow = (ctx, workflow, withLines = true) => {
  const { counts: _counts, expected: _expected, products: _products, received: _received, ...rest } = workflow;
  const depot = depotOf(ctx, workflow.warehouse_id);
  const lines = linesOf(ctx, workflow);
  return { ...rest, warehouse: depot ? { id: depot.id, name: depot.name } : null, lines_count: lines.length,
    counted_lines_count: lines.filter((line) => line.counted_quantity !== null).length, ...(withLines ? { lines } : {}) };
};
const codesOf = (product) => [product.ean, product.internal_reference, product.sku].filter((code) => typeof code === 'string' && code.trim());
const notCounting = [422, { message: 'Cet inventaire n’est plus en cours.' }];
// Every count a scan batch brought, product by product in the order first
// received: how many times and the last quantity (the "inventory-scans" check).
const noteReceived = (ctx, workflow, product, quantity) => {
  workflow.received ??= [];
  let entry = workflow.received.find((e) => e.product === product);
  if (!entry) workflow.received.push(entry = { product, name: productOf(ctx, product).name, times: 0 });
  entry.times += 1;
  entry.counted = quantity;
};
// The counts received by the inventory created last that received any.
export function receivedScans(states) {
  const workflows = [...states.values()].flatMap((state) => state.stock?.inventoryWorkflows ?? []).filter((w) => w.received?.length);
  const last = workflows.sort((a, b) => a.created_at.localeCompare(b.created_at) || a.id - b.id).at(-1);
  return last?.received ?? [];
}

// Transfers.
const transfersOf = (ctx) => (stockOf(ctx).transfers ??= []);
const transferOf = (ctx, id) => transfersOf(ctx).find((t) => String(t.id) === String(id));
const shownTransfer = (ctx, transfer) => ({
  ...transfer,
  source_warehouse: depotOf(ctx, transfer.source_warehouse_id) ?? null,
  destination_warehouse: depotOf(ctx, transfer.destination_warehouse_id) ?? null,
  lines: transfer.lines.map((line) => {
    const product = productOf(ctx, line.product_id);
    return { ...line, product_name: product?.name ?? `#${line.product_id}`,
      product: { id: line.product_id, name: product?.name ?? `#${line.product_id}`, ean: product?.ean ?? null },
      quantity_requested: line.quantity, quantity_shipped: line.shipped_quantity, quantity_received: line.received_quantity };
  }),
});
const transferLine = (ctx) => {
  const transfer = transferOf(ctx, ctx.params.id);
  const line = transfer?.lines.find((l) => String(l.id) === ctx.params.lineId);
  return { transfer, line };
};
const lineQuantity = (ctx) => {
  const quantity = number(bodyOf(ctx).quantity);
  return quantity != null && quantity > 0 ? quantity : null;
};
const badQuantity = [422, { message: 'La quantité doit être positive.', errors: { quantity: ['La quantité doit être positive.'] } }];

// Stock levels, as the management backend sums them from the same table:
// reservations per depot and product, in transit what was shipped towards a
// depot and not received yet.
const toNumber = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);
const reservedOf = (ctx, depot, product) => stockOf(ctx).reservations?.[String(depot)]?.[String(product)] ?? {};
const inTransitOf = (ctx, depot, product) => transfersOf(ctx)
  .filter((t) => String(t.destination_warehouse_id) === String(depot) && ['shipped', 'partially_received'].includes(t.status))
  .flatMap((t) => t.lines).filter((l) => String(l.product_id) === String(product))
  .reduce((sum, l) => sum + toNumber(l.shipped_quantity) - toNumber(l.received_quantity), 0);
const recordOf = (ctx, depot, product) => {
  const physical = levelOf(ctx, depot.id, product.id);
  const reserved = reservedOf(ctx, depot.id, product.id);
  const customer = toNumber(reserved.customer);
  const transfer = toNumber(reserved.transfer);
  return {
    warehouse_id: depot.id, warehouse_name: depot.name, warehouse_code: depot.code, warehouse_type: depot.type,
    physical, available: Math.round((physical - customer - transfer) * 1000) / 1000, reserved_customer: customer,
    reserved_transfer: transfer, in_transit: inTransitOf(ctx, depot.id, product.id), unsellable: 0,
  };
};
const rowOf = (ctx, product, depots) => {
  const records = depots.map((depot) => recordOf(ctx, depot, product));
  const sum = (key) => Math.round(records.reduce((total, r) => total + r[key], 0) * 1000) / 1000;
  const row = {
    id: product.id, uuid: product.uuid, name: product.name, physical_quantity: String(sum('physical')),
    available_quantity: String(sum('available')), reserved_customer_quantity: sum('reserved_customer'),
    reserved_transfer_quantity: sum('reserved_transfer'), in_transit_quantity: sum('in_transit'),
  };
  const sku = product.sku ?? product.internal_reference;
  if (sku) row.sku = sku;
  return row;
};
const webshopDepotsOf = (ctx) => stockOf(ctx).webshopDepots ?? [];
const refIds = (product, one, many) => [product[one], ...(product[many] ?? [])]
  .filter((ref) => ref != null).map((ref) => String(typeof ref === 'object' ? ref.id : ref));

export const stockRoutes = [
  ['GET', 'produits', '/inventory-workflows', (ctx) => page(ctx, [...workflowsOf(ctx)].reverse().map((w) => shownWorkflow(ctx, w, false)))],
  ['GET', 'produits', '/inventory-workflows/:id', (ctx) => {
    const workflow = workflowOf(ctx, ctx.params.id);
    return workflow ? shownWorkflow(ctx, workflow) : [404, { message: 'Inventaire introuvable.' }];
  }],
  ['GET', 'produits', '/inventory-workflows/:id/catalog', (ctx) => {
    const workflow = workflowOf(ctx, ctx.params.id);
    if (!workflow) return [404, { message: 'Inventaire introuvable.' }];
    return { data: productsOf(ctx).filter((p) => p.active !== false && !p.archived).map((p) => ({
      id: p.id, name: p.name, reference: p.internal_reference ?? null, codes: codesOf(p),
      expected_quantity: levelOf(ctx, workflow.warehouse_id, p.id),
    })) };
  }],
  ['POST', 'produits', '/inventory-workflows', (ctx) => {
    const { warehouse_id: depot, name, mode, reset_to_zero: reset } = bodyOf(ctx);
    if (!depotOf(ctx, depot)) return [422, { message: 'Dépôt inconnu.', errors: { warehouse_id: ['Dépôt inconnu.'] } }];
    if (typeof name !== 'string' || !name.trim()) return [422, { message: 'Le nom est obligatoire.', errors: { name: ['Le nom est obligatoire.'] } }];
    const workflow = { id: 1 + Math.max(0, ...workflowsOf(ctx).map((w) => w.id)), name, warehouse_id: Number(depot), mode: mode ?? 'scan',
      reset_to_zero: reset === true, status: 'counting', created_at: new Date().toISOString(), counts: {} };
    workflowsOf(ctx).push(workflow);
    return [201, shownWorkflow(ctx, workflow)];
  }],
  // Each scan sets the product's counted quantity (absolute); null withdraws it.
  ['POST', 'produits', '/inventory-workflows/:id/scans', (ctx) => {
    const workflow = workflowOf(ctx, ctx.params.id);
    if (!workflow) return [404, { message: 'Inventaire introuvable.' }];
    if (workflow.status !== 'counting') return notCounting;
    const scans = bodyOf(ctx).scans;
    if (!Array.isArray(scans)) return [422, { message: 'Aucun comptage reçu.', errors: { scans: ['Aucun comptage reçu.'] } }];
    for (const scan of scans) {
      const product = String(scan?.product_id ?? '');
      if (!productOf(ctx, product)) return [422, { message: `Produit ${product} inconnu.` }];
      noteReceived(ctx, workflow, product, scan.counted_quantity);
      if (scan.counted_quantity === null) delete workflow.counts[product];
      else if (number(scan.counted_quantity) != null) workflow.counts[product] = scan.counted_quantity;
      if (number(scan.expected_physical_quantity) != null) (workflow.expected ??= {})[product] = scan.expected_physical_quantity;
    }
    return shownWorkflow(ctx, workflow);
  }],
  ['PUT', 'produits', '/inventory-workflows/lines/:lineId/count', (ctx) => {
    const workflow = workflowsOf(ctx).find((w) => linesOf(ctx, w).some((line) => String(line.id) === ctx.params.lineId));
    if (!workflow) return [404, { message: 'Ligne introuvable.' }];
    if (workflow.status !== 'counting') return notCounting;
    const counted = number(bodyOf(ctx).counted_quantity);
    if (counted == null) return [422, { message: 'Quantité invalide.', errors: { counted_quantity: ['Quantité invalide.'] } }];
    const product = String(Number(ctx.params.lineId) - workflow.id * 100000);
    workflow.counts[product] = counted;
    return linesOf(ctx, workflow).find((line) => String(line.id) === ctx.params.lineId);
  }],
  ['POST', 'produits', '/inventory-workflows/:id/validate', (ctx) => {
    const workflow = workflowOf(ctx, ctx.params.id);
    if (!workflow) return [404, { message: 'Inventaire introuvable.' }];
    if (workflow.status !== 'counting') return notCounting;
    if (bodyOf(ctx).check_stock_unchanged === true) {
      const moved = Object.keys(workflow.expected ?? {}).find((p) => levelOf(ctx, workflow.warehouse_id, p) !== workflow.expected[p]);
      if (moved) return [409, { message: 'Le stock a changé depuis le début du comptage.' }];
    }
    if (workflow.reset_to_zero) {
      for (const product of Object.keys(levelsOf(ctx)[String(workflow.warehouse_id)] ?? {})) {
        if (!(product in workflow.counts)) setLevel(ctx, workflow.warehouse_id, product, 0);
      }
    }
    for (const [product, counted] of Object.entries(workflow.counts)) setLevel(ctx, workflow.warehouse_id, product, counted);
    Object.assign(workflow, { status: 'validated', validated_at: new Date().toISOString() });
    return shownWorkflow(ctx, workflow);
  }],

  ['GET', 'produits', '/stock-transfers', (ctx) => {
    const status = ctx.query.get('status');
    return page(ctx, [...transfersOf(ctx)].reverse().filter((t) => !status || t.status === status).map((t) => shownTransfer(ctx, t)));
  }],
  ['GET', 'produits', '/stock-transfers/:id', (ctx) => {
    const transfer = transferOf(ctx, ctx.params.id);
    return transfer ? shownTransfer(ctx, transfer) : [404, { message: 'Transfert introuvable.' }];
  }],
  ['POST', 'produits', '/stock-transfers', (ctx) => {
    const { source_warehouse_id: source, destination_warehouse_id: destination, notes, picking_requested: picking, lines } = bodyOf(ctx);
    if (!depotOf(ctx, source) || !depotOf(ctx, destination)) return [422, { message: 'Dépôt inconnu.' }];
    if (String(source) === String(destination)) {
      return [422, { message: 'Les dépôts doivent être différents.', errors: { destination_warehouse_id: ['Les dépôts doivent être différents.'] } }];
    }
    if (!Array.isArray(lines) || !lines.length || lines.some((l) => !productOf(ctx, l?.product_id) || !(number(l?.quantity) > 0))) {
      return [422, { message: 'Ajoute au moins une ligne valide.', errors: { lines: ['Ajoute au moins une ligne valide.'] } }];
    }
    const transfers = transfersOf(ctx);
    const id = 1 + Math.max(0, ...transfers.map((t) => t.id));
    let nextLine = 1 + Math.max(0, ...transfers.flatMap((t) => t.lines.map((l) => l.id)));
    const transfer = { id, reference: `TR-2026-${String(id).padStart(4, '0')}`, source_warehouse_id: Number(source),
      destination_warehouse_id: Number(destination), status: 'draft', notes: notes ?? null, picking_requested: picking === true,
      created_at: new Date().toISOString(),
      lines: lines.map((l) => ({ id: nextLine++, product_id: Number(l.product_id), quantity: l.quantity, shipped_quantity: 0, received_quantity: 0 })) };
    transfers.push(transfer);
    return [201, shownTransfer(ctx, transfer)];
  }],
  ['POST', 'produits', '/stock-transfers/:id/validate', (ctx) => {
    const transfer = transferOf(ctx, ctx.params.id);
    if (!transfer) return [404, { message: 'Transfert introuvable.' }];
    if (transfer.status !== 'draft') return [422, { message: 'Ce transfert est déjà validé.' }];
    transfer.status = 'validated';
    return shownTransfer(ctx, transfer);
  }],
  ['POST', 'produits', '/stock-transfers/:id/cancel', (ctx) => {
    const transfer = transferOf(ctx, ctx.params.id);
    if (!transfer) return [404, { message: 'Transfert introuvable.' }];
    if (['received', 'partially_received', 'cancelled'].includes(transfer.status)) return [422, { message: 'Ce transfert ne peut plus être annulé.' }];
    // What left the source goes back.
    for (const line of transfer.lines) {
      setLevel(ctx, transfer.source_warehouse_id, line.product_id, levelOf(ctx, transfer.source_warehouse_id, line.product_id) + line.shipped_quantity);
    }
    transfer.status = 'cancelled';
    return shownTransfer(ctx, transfer);
  }],
  ['POST', 'produits', '/stock-transfers/:id/lines/:lineId/ship', (ctx) => {
    const { transfer, line } = transferLine(ctx);
    if (!line) return [404, { message: 'Ligne introuvable.' }];
    if (!['validated', 'shipped'].includes(transfer.status)) return [422, { message: 'Valide le transfert avant l’expédition.' }];
    const quantity = lineQuantity(ctx);
    if (quantity == null || line.shipped_quantity + quantity > line.quantity) return badQuantity;
    line.shipped_quantity += quantity;
    setLevel(ctx, transfer.source_warehouse_id, line.product_id, levelOf(ctx, transfer.source_warehouse_id, line.product_id) - quantity);
    if (transfer.lines.every((l) => l.shipped_quantity >= l.quantity)) transfer.status = 'shipped';
    return shownTransfer(ctx, transfer);
  }],
  ['POST', 'produits', '/stock-transfers/:id/lines/:lineId/receive', (ctx) => {
    const { transfer, line } = transferLine(ctx);
    if (!line) return [404, { message: 'Ligne introuvable.' }];
    if (!['shipped', 'partially_received'].includes(transfer.status)) return [422, { message: 'Rien n’a encore été expédié.' }];
    const quantity = lineQuantity(ctx);
    if (quantity == null || line.received_quantity + quantity > line.shipped_quantity) return badQuantity;
    line.received_quantity += quantity;
    const depot = transfer.destination_warehouse_id;
    setLevel(ctx, depot, line.product_id, levelOf(ctx, depot, line.product_id) + quantity);
    transfer.status = transfer.lines.every((l) => l.received_quantity >= l.quantity) ? 'received' : 'partially_received';
    return shownTransfer(ctx, transfer);
  }],

  // The stock levels of the management backend, 15 a page.
  ['GET', 'gestion', '/stock-levels', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
    const depotId = ctx.query.get('warehouse_id');
    const depots = depotId ? depotsOf(ctx).filter((d) => String(d.id) === depotId) : depotsOf(ctx);
    const category = ctx.query.get('category_id');
    const brand = ctx.query.get('brand_id');
    const rows = productsOf(ctx)
      .filter((p) => !q || [p.name, p.sku, p.internal_reference, p.ean].some((text) => typeof text === 'string' && text.toLowerCase().includes(q)))
      .filter((p) => !category || refIds(p, 'category', 'categories').includes(category))
      .filter((p) => !brand || refIds(p, 'brand', 'brands').includes(brand))
      .map((p) => rowOf(ctx, p, depots))
      .filter((r) => ctx.query.get('out_of_stock') !== '1' || toNumber(r.available_quantity) <= 0)
      .filter((r) => ctx.query.get('low_stock') !== '1' || (toNumber(r.available_quantity) > 0 && toNumber(r.available_quantity) <= 3))
      .filter((r) => ctx.query.get('has_reservation') !== '1' || r.reserved_customer_quantity + r.reserved_transfer_quantity > 0);
    const perPage = 15;
    const current = Math.max(1, Number(ctx.query.get('page')) || 1);
    const last = Math.max(1, Math.ceil(rows.length / perPage));
    return { data: rows.slice((current - 1) * perPage, current * perPage), meta: { current_page: current, last_page: last, per_page: perPage, total: rows.length } };
  }],
  ['GET', 'gestion', '/stock-levels/:id', (ctx) => {
    const product = productsOf(ctx).find((p) => p.uuid === ctx.params.id || String(p.id) === ctx.params.id);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const records = depotsOf(ctx).map((depot) => recordOf(ctx, depot, product))
      .filter((r) => r.physical !== 0 || r.reserved_customer !== 0 || r.reserved_transfer !== 0 || r.in_transit !== 0);
    for (const shop of webshopDepotsOf(ctx)) {
      const shopUuid = stockOf(ctx).webshopShops?.[shop.code];
      const counted = stockOf(ctx).webshopCounts?.[`${shopUuid}:${product.id}`];
      if (counted === undefined) continue;
      records.push({ warehouse_id: shop.id, warehouse_name: shop.name, warehouse_code: shop.code, warehouse_type: 'webshop',
        physical: counted, available: counted, reserved_customer: 0, reserved_transfer: 0, in_transit: 0, unsellable: 0 });
    }
    const physical = records.reduce((total, r) => total + r.physical, 0);
    const price = (product.prices ?? []).filter((p) => p.type === 'purchase' && p.active).pop()?.amount ?? 0;
    return {
      product: { id: product.id, uuid: product.uuid, name: product.name, sku: product.sku ?? product.internal_reference ?? null },
      warehouses: records,
      valuation: { physical, unit_cost: price, purchase_unit_price: price, total: Math.round(physical * price * 100) / 100 },
      // The reservations' links the product detail follows (data/product_detail.json).
      reservations: [],
      ...(ctx.company.productDetail?.stockLevels?.[String(product.id)] ?? {}),
    };
  }],

  // The damaged goods journal of the management backend, and its CSV export.
  ['GET', 'gestion', '/damaged-goods', (ctx) => {
    const origin = ctx.query.get('origin');
    const lines = (stockOf(ctx).damagedGoods ?? []).filter((line) => !origin || line.origin === origin);
    return {
      data: lines,
      totals: {
        count: lines.length,
        quantity: lines.reduce((sum, line) => sum + toNumber(line.quantity), 0),
        cost_minor: lines.reduce((sum, line) => sum + toNumber(line.total_cost_minor), 0),
        unvalued: lines.filter((line) => line.total_cost_minor == null).length,
      },
      meta: { can_manage: true },
    };
  }],
  ['GET', 'gestion', '/damaged-goods/export', (ctx) => {
    const origin = ctx.query.get('origin');
    const lines = (stockOf(ctx).damagedGoods ?? []).filter((line) => !origin || line.origin === origin);
    const cell = (value) => `"${String(value ?? '').replaceAll('"', '""')}"`;
    const rows = [['Date', 'Produit', 'Origine', 'Quantité', 'Valeur (centimes)'],
      ...lines.map((l) => [l.occurred_on, l.product_name, l.origin, l.quantity, l.total_cost_minor ?? ''])];
    return file(rows.map((row) => row.map(cell).join(';')).join('\r\n') + '\r\n', 'text/csv; charset=utf-8', 'journal-abimes.csv');
  }],

  // A damaged item declared by hand: the photo and the key are required; a key
  // seen before gets its line again, without a second withdrawal.
  ['POST', 'gestion', '/damaged-goods/manual', (ctx) => {
    const fields = ctx.fields ?? {};
    const photo = (ctx.files ?? []).find((part) => part.field === 'photo');
    const key = typeof fields.idempotency_key === 'string' ? fields.idempotency_key : '';
    if (!photo || !key) return [422, { message: 'La photo de la casse et la clé sont obligatoires.' }];
    const stock = stockOf(ctx);
    const lines = (stock.damagedGoods ??= []);
    const seen = lines.find((line) => line.idempotency_key === key);
    if (seen) return seen;
    const productId = Number(fields.product_id);
    const depot = Number(fields.warehouse_id);
    const quantity = Number(fields.quantity);
    const product = productsOf(ctx).find((p) => p.id === productId);
    if (!product) return [404, { message: 'Produit introuvable.' }];
    const before = levelOf(ctx, depot, productId);
    if (!(quantity > 0) || quantity > before) return badQuantity;
    setLevel(ctx, depot, productId, before - quantity);
    const price = (product.prices ?? []).filter((p) => p.type === 'purchase' && p.active).pop()?.amount;
    const line = { id: lines.length + 1, idempotency_key: key, origin: 'manual', occurred_on: fields.occurred_on ?? '',
      product_id: productId, product_name: product.name, warehouse_id: depot, quantity, notes: fields.notes ?? null,
      total_cost_minor: price == null ? null : Math.round(price * quantity * 100) };
    lines.unshift(line);
    return line;
  }],

  // The stores of the management backend, for the depot that holds each one's products.
  ['GET', 'gestion', '/stores', (ctx) => ({ data: stockOf(ctx).storeDepots ?? [] })],

  // A web-shop depot counts whole units; a count made on an old figure is refused.
  ['POST', 'webshop', '/mobile/products/:id/stock', (ctx) => {
    const { shop_uuid: shop, quantity, expected_physical_quantity: expected } = bodyOf(ctx);
    const stock = stockOf(ctx);
    if (!Object.values(stock.webshopShops ?? {}).includes(shop)) return [404, { message: 'Boutique en ligne inconnue.' }];
    if (!Number.isInteger(quantity) || quantity < 0) return badQuantity;
    const counts = (stock.webshopCounts ??= {});
    const key = `${shop}:${ctx.params.id}`;
    if (Number.isInteger(expected) && (counts[key] ?? 0) !== expected) return [409, { message: 'Le stock a changé entre-temps.' }];
    counts[key] = quantity;
    return { data: { product_id: Number(ctx.params.id), shop_uuid: shop, physical: quantity } };
  }],
];
