// The photovoltaic design of a survey (data/pv_design.json, "pvDesigns" of a
// company by survey id): its roof faces, catalogue and tax rules; a stored
// design that a calculation replaces, with a verdict of its own ("conforme"
// once the inverter profile is verified and every face measured, else
// "a_verifier" with the checks and faces that fail); and the detailed quote,
// made once per survey and updated by every later request.
import { documentsOf } from './documents.mjs';

const designsOf = (ctx) => {
  ctx.state.pvDesigns ??= structuredClone(ctx.company.pvDesigns ?? {});
  return ctx.state.pvDesigns;
};
const designOf = (ctx) => designsOf(ctx)[ctx.params.id];
const surveyOf = (ctx) => (ctx.state.surveys ?? ctx.company.surveys ?? []).find((survey) => String(survey.id) === ctx.params.id);
const missing = [404, { message: 'Conception photovoltaïque introuvable pour ce relevé.' }];

const number = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const uuidOf = (product) => String(product.uuid ?? product.id ?? '');
const productIn = (pv, group, uuid) => (pv.groups?.[group] ?? []).find((product) => uuid && uuidOf(product) === String(uuid));
const attribute = (product, code) => {
  const found = (product?.attributes ?? []).find((entry) => entry.code === code);
  return found ? found.value_number ?? found.value_text ?? found.value_boolean ?? null : null;
};
// A decimal ("118,4", "31.90", 0.3) as exact units × 10^-scale, in BigInt;
// null when it is no plain decimal. A number is read to twelve places.
const exactOf = (value) => {
  if (value == null) return null;
  const text = typeof value === 'number'
    ? (Number.isFinite(value) ? value.toFixed(12).replace(/\.?0+$/, '') : '')
    : String(value).trim().replace(',', '.');
  const match = /^(-?)(\d+)(?:\.(\d+))?$/.exec(text);
  if (!match) return null;
  const decimals = match[3] ?? '';
  return { units: BigInt(`${match[1]}${match[2]}${decimals}`), scale: 10n ** BigInt(decimals.length) };
};
// numerator / denominator (denominator > 0) to the nearest integer, halves away from zero.
const rounded = (numerator, denominator) => {
  const magnitude = (2n * (numerator < 0n ? -numerator : numerator) + denominator) / (2n * denominator);
  return numerator < 0n ? -magnitude : magnitude;
};
const priceMinor = (product) => {
  const price = exactOf(product?.purchase_price);
  return price === null ? null : rounded(price.units * 100n, price.scale);
};

// The server's side of the design: what fits where, the strings and the verdict.
const verdictOf = (pv, input) => {
  const module = productIn(pv, 'modules', input.module_product_uuid);
  const inverter = productIn(pv, 'inverters', input.inverter_product_uuid);
  const wp = number(input.module_wp) ?? Number(attribute(module, 'pv_puissance_wc')) ?? 0;
  const wanted = Math.max(0, number(input.module_count) ?? 0);
  const faces = Array.isArray(input.faces) ? input.faces : [];
  const measured = faces.filter((face) => number(face.width_m) > 0 && number(face.length_on_slope_m) > 0);
  const verified = input.inverter?.verified === 1;
  const complete = faces.length > 0 && measured.length === faces.length;
  const mppts = Math.max(1, number(input.inverter?.n_mppt) ?? Number(attribute(inverter, 'pv_n_mppt')) ?? 1);
  const perString = number(input.modules_per_string) ?? Math.min(Math.max(wanted, 1), 10);
  const stringCount = wanted > 0 ? Math.ceil(wanted / perString) : 0;
  const strings = Array.from({ length: stringCount }, (_, i) => {
    const modules = Math.min(perString, wanted - i * perString);
    return { index: i + 1, mppt: String.fromCharCode(65 + (i % mppts)), modules,
      voc_cold_v: Math.round(modules * 491) / 10, voc_hot_v: Math.round(modules * 376) / 10 };
  });
  let left = measured.length > 0 ? wanted : 0;
  const layoutFaces = faces.map((face, i) => {
    const name = face.name ?? `Versant ${i + 1}`;
    if (!measured.includes(face)) {
      return { name, modules: 0, rails: null, hooks: null, end_clamps: null, mid_clamps: null, status: 'a_verifier',
        message: 'Largeur ou longueur de pente manquante : le calepinage de ce versant reste à vérifier.' };
    }
    const share = measured.indexOf(face) === measured.length - 1 ? left : Math.ceil(wanted / measured.length);
    const modules = Math.min(left, share);
    left -= modules;
    const rows = Math.max(1, Math.ceil(modules / 6));
    return { name, modules, rails: rows * 2, hooks: rows * 6, end_clamps: rows * 4, mid_clamps: Math.max(0, modules - rows) * 2, status: 'conforme' };
  });
  const placed = layoutFaces.reduce((sum, face) => sum + face.modules, 0);
  const acWatts = (number(input.inverter?.kw_ac) ?? Number(attribute(inverter, 'pv_kw_ac')) ?? 0) * 1000;
  const status = verified && complete ? 'conforme' : 'a_verifier';
  return {
    status,
    calculated_at: new Date().toISOString().replace(/\.\d+Z$/, '+00:00'),
    array: {
      checks: [
        { status: verified ? 'conforme' : 'a_verifier', label: 'Profil de l’onduleur',
          message: verified ? 'Profil vérifié sur la fiche du modèle.' : 'Le profil électrique n’est pas vérifié sur la fiche du modèle exact.' },
        { status: complete ? 'conforme' : 'a_verifier', label: 'Mesures de toiture',
          message: complete ? 'Toutes les faces sont mesurées.' : 'Une face au moins n’a pas de largeur ou de longueur de pente.' },
        { status: 'conforme', label: 'Tension à froid', message: 'La tension à −25 °C reste sous la tension maximale de l’onduleur.' },
      ],
      totals: { dc_ac_ratio: acWatts > 0 ? Math.round((placed * wp) / acWatts * 100) / 100 : null, strings: stringCount },
      modules_per_string: stringCount > 0 ? perString : null,
      strings,
    },
    layout: {
      totals: { modules: placed, power_wp: placed * wp, rails: layoutFaces.reduce((sum, face) => sum + (face.rails ?? 0), 0),
        hooks: layoutFaces.reduce((sum, face) => sum + (face.hooks ?? 0), 0) },
      faces: layoutFaces,
    },
  };
};

export const pvDesignRoutes = [
  ['GET', 'gestion', '/surveys/:id/pv-design', (ctx) => {
    const pv = designOf(ctx);
    if (!pv) return missing;
    const { design, existing_quote: quote, ...rest } = pv;
    return {
      data: {
        survey: { id: ctx.params.id, document_number: surveyOf(ctx)?.document?.document_number ?? null },
        design: design ?? { input: {}, result: null },
        ...rest,
        ...(quote ? { existing_quote: quote } : {}),
      },
    };
  }],
  ['POST', 'gestion', '/surveys/:id/pv-design/calculate', (ctx) => {
    const pv = designOf(ctx);
    if (!pv) return missing;
    if (pv.catalogue_error) return [503, { message: `Catalogue Produits indisponible : ${pv.catalogue_error}.` }];
    const input = ctx.body ?? {};
    if (!productIn(pv, 'modules', input.module_product_uuid) || !productIn(pv, 'inverters', input.inverter_product_uuid)) {
      return [422, { errors: { module_product_uuid: ['Choisissez un module et un onduleur du catalogue Produits.'] } }];
    }
    const stored = structuredClone(input);
    stored.margin_rate = pv.design?.input?.margin_rate ?? 0.3;
    if (input.inverter?.verified === 1) stored.inverter = { ...stored.inverter, verified_at: new Date().toISOString() };
    pv.design = { input: stored, result: verdictOf(pv, input) };
    return { data: { design: pv.design, message: 'Conception calculée et enregistrée.' } };
  }],
  ['POST', 'gestion', '/surveys/:id/pv-design/quote', (ctx) => {
    const pv = designOf(ctx);
    if (!pv) return missing;
    const result = pv.design?.result;
    if (!result) return [422, { message: 'Lancez le calcul de la conception avant de générer le devis.' }];
    if (result.status === 'non_conforme') return [422, { message: 'La conception est non conforme : aucun devis ne peut être généré.' }];
    const rule = (pv.tax_rules ?? []).find((entry) => entry.uuid === ctx.body?.tax_rule_uuid);
    const rate = exactOf(rule?.rate);
    if (!rule || !rate) return [422, { errors: { tax_rule_uuid: ['Choisissez un régime de TVA.'] } }];
    const margin = exactOf(Number.isFinite(ctx.body?.margin_rate) ? ctx.body.margin_rate : '0.3');
    const input = pv.design.input;
    const totals = result.layout?.totals ?? {};
    const wanted = [
      ['modules', input.module_product_uuid, totals.modules],
      ['inverters', input.inverter_product_uuid, 1],
      ['batteries', input.battery_product_uuid, number(input.battery_quantity) ?? 1],
      ['rails', input.rail_product_uuid, totals.rails],
      ['hooks', input.hook_product_uuid, totals.hooks],
    ];
    const lines = [];
    for (const [group, uuid, quantity] of wanted) {
      const product = productIn(pv, group, uuid);
      const cost = priceMinor(product);
      if (!product || cost === null || !quantity) continue;
      // The markup on the exact cost: cost × (1 + margin), rounded once.
      const unit = rounded(cost * (margin.scale + margin.units), margin.scale);
      lines.push({ id: lines.length + 1, line_type: 'product', description: product.name, quantity, unit: 'pc',
        unit_price_minor: Number(unit), discount_rate: 0, tax_rule_uuid: rule.uuid, position: lines.length,
        total_minor: Number(BigInt(quantity) * unit) });
    }
    const subtotal = lines.reduce((sum, line) => sum + BigInt(line.total_minor), 0n);
    // The rule's rate on the exact subtotal, rounded once.
    const tax = rounded(subtotal * rate.units, 100n * rate.scale);
    const total = Number(subtotal + tax);
    const quotes = documentsOf(ctx, 'quotes');
    let quote = pv.existing_quote && quotes.find((doc) => String(doc.id) === pv.existing_quote.uuid);
    if (!quote) {
      const next = 1 + Math.max(0, ...quotes.map((doc) => Number(doc.id) || 0));
      const survey = surveyOf(ctx);
      // The quote's id is its uuid, so the quote detail opens it by the uuid the wizard holds.
      const uuid = `9a7e0c55-0000-4000-8000-${String(ctx.params.id).padStart(12, '0')}`;
      quote = { id: uuid, uuid, document_type: 'quote', document_number: `DEV-2026-${String(100 + next).padStart(4, '0')}`, status: 'draft',
        title: `Installation photovoltaïque — ${survey?.title ?? 'relevé'}`, client_snapshot: survey?.document?.client_snapshot ?? null,
        document_date: new Date().toISOString().slice(0, 10), valid_until: null };
      quotes.unshift(quote);
    }
    Object.assign(quote, { lines, tax_rule_uuid: rule.uuid, subtotal_minor: Number(subtotal), tax_minor: Number(tax), total_minor: total });
    pv.existing_quote = { uuid: quote.uuid, document_number: quote.document_number, total_minor: total };
    return [201, { data: { quote: pv.existing_quote } }];
  }],
];
