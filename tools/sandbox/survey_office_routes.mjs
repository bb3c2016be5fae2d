// The office workbench of a survey (data/survey_office.json, "surveyOffice"
// of a company by survey id, laid over the survey of data/devis.json): the
// workspace with its capabilities and totals, the preparation (rooms, works,
// equipment, the brand), the answers, captions and photos, finalisation,
// the execution sheet, and the pricing of each work (materials found in the
// catalogues, free lines, labour by trade). Totals are worked out here, as
// the server does, with one text among them that a client must skip.
import { readFileSync } from 'node:fs';

import { file, samplePdf } from './router.mjs';

const fixture = (name) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url));
const missing = [404, { message: 'Relevé introuvable.' }];
const locked = [422, { message: 'Ce relevé ne peut plus être modifié.' }];

const surveysOf = (ctx) => {
  ctx.state.surveys ??= structuredClone(ctx.company.surveys ?? []);
  return ctx.state.surveys;
};
const officeOf = (ctx) => {
  ctx.state.surveyOffice ??= structuredClone(ctx.company.surveyOffice ?? {});
  const survey = surveysOf(ctx).find((entry) => String(entry.id) === ctx.params.id);
  if (!survey) return null;
  const office = (ctx.state.surveyOffice[ctx.params.id] ??= { capabilities: { manage: true }, survey: {} });
  office.survey.rooms ??= [];
  return { survey, office };
};
const present = (value) => value !== undefined && value !== null;
// The photos' bytes and fixture names stay on this side.
const merged = ({ survey, office }) => ({
  ...survey,
  ...office.survey,
  photos: (office.survey.photos ?? []).map(({ bytes, file: name, type, ...photo }) => photo),
});
const editable = (found) => found.office.capabilities?.manage === true && !present(merged(found).finalized_at) && !present(merged(found).quoted_at);
const priceable = (found) => found.office.capabilities?.manage === true && present(merged(found).finalized_at);
const nextId = (() => {
  let id = 90000;
  return () => (id += 1);
})();
const text = (value) => (typeof value === 'string' ? value.trim() : '');
const cents = (euros) => (euros === null || euros === undefined || !Number.isFinite(Number(euros)) ? null : Math.round(Number(euros) * 100));
const worksOf = (found) => found.office.survey.rooms.flatMap((room) => room.works ?? []);
const workOf = (ctx, found) => worksOf(found).find((work) => String(work.id) === ctx.params.work);

const totalsOf = (found) => {
  let purchase = 0;
  let sale = 0;
  let labour = 0;
  let hours = 0;
  for (const work of worksOf(found)) {
    for (const line of work.materials ?? []) {
      const quantity = Number(line.quantity) || 0;
      const discount = 1 - (Number(line.discount_percent) || 0) / 100;
      purchase += Math.round((line.purchase_price_minor ?? 0) * quantity);
      sale += Math.round((line.unit_price_minor ?? 0) * quantity * discount);
    }
    for (const line of work.labours ?? []) {
      hours += Number(line.hours) || 0;
      labour += Math.round((line.hourly_rate_minor ?? 0) * (Number(line.hours) || 0));
    }
  }
  return { purchase_minor: purchase, sale_minor: sale, margin_minor: sale - purchase, labour_minor: labour,
    total_minor: sale + labour, hours, note: 'Montants recalculés à chaque modification.' };
};

// A material line from the form: prices arrive in euros, the server keeps cents.
const materialFrom = (body, old = {}) => {
  const line = { ...old };
  if ('designation' in body) line.designation = text(body.designation);
  line.quantity = Number(body.quantity ?? old.quantity ?? 1);
  line.unit_price_minor = cents(body.unit_price) ?? 0;
  if ('purchase_price' in body) line.purchase_price_minor = cents(body.purchase_price);
  line.discount_percent = body.discount_percent ?? null;
  for (const key of ['reference', 'product_id', 'supplier_item_id', 'supplier_reference', 'supplier', 'image_url'])
    if (key in body) line[key] = body[key];
  return line;
};

const officeRoute = (method, path, handler) => [method, 'gestion', `/surveys/:id${path}`, (ctx) => {
  const found = officeOf(ctx);
  return found ? handler(ctx, found) : missing;
}];

export const surveyOfficeRoutes = [
  officeRoute('GET', '/workspace', (ctx, found) => ({ data: merged(found), capabilities: found.office.capabilities ?? {}, totals: totalsOf(found) })),
  officeRoute('GET', '/preparation', (ctx, found) => (editable(found)
    ? { data: found.office.preparation ?? { equipment_types: [], product_brands: [], selected_product_brand_id: null, product_catalog_error: null } }
    : locked)),
  officeRoute('PUT', '/office', (ctx, found) => {
    if (!editable(found)) return locked;
    const body = ctx.body ?? {};
    const office = found.office.survey;
    if (!text(body.title)) return [422, { errors: { title: ['Le titre est obligatoire.'] } }];
    found.survey.title = text(body.title);
    for (const key of ['desired_work_date', 'general_notes', 'access_constraints', 'internal_notes']) {
      if (key in body) office[key] = text(body[key]) || null;
    }
    for (const [id, value] of Object.entries(body.answers ?? {})) {
      const answer = (office.answers ?? []).find((entry) => String(entry.id) === id);
      if (answer) answer.value = value;
    }
    for (const [id, change] of Object.entries(body.photos ?? {})) {
      const photo = (office.photos ?? []).find((entry) => String(entry.id) === id);
      if (photo) photo.caption = text(change?.caption) || null;
    }
    for (const room of body.new_rooms ?? []) {
      if (!text(room.custom_name)) return [422, { errors: { custom_name: ['Le nom de la pièce est obligatoire.'] } }];
      office.rooms.push({ id: nextId(), custom_name: text(room.custom_name), notes: text(room.notes), works: [], equipment: [] });
    }
    for (const [id, change] of Object.entries(body.rooms ?? {})) {
      const room = office.rooms.find((entry) => String(entry.id) === id);
      if (room) Object.assign(room, { custom_name: text(change.custom_name), notes: text(change.notes) });
    }
    for (const [id, works] of Object.entries(body.new_works ?? {})) {
      const room = office.rooms.find((entry) => String(entry.id) === id);
      for (const work of room ? works : []) {
        room.works.push({ id: nextId(), title: text(work.title), description: text(work.description), is_option: work.is_option === '1',
          materials: [], labours: [] });
      }
    }
    for (const [id, change] of Object.entries(body.works ?? {})) {
      const work = worksOf(found).find((entry) => String(entry.id) === id);
      if (work) Object.assign(work, { title: text(change.title), description: text(change.description), is_option: change.is_option === '1' });
    }
    return { data: merged(found) };
  }),
  officeRoute('POST', '/finalize', (ctx, found) => {
    if (!editable(found)) return locked;
    found.office.survey.finalized_at = new Date().toISOString();
    found.survey.workflow_status = 'ready_for_pricing';
    return { data: merged(found) };
  }),
  officeRoute('POST', '/photos', (ctx, found) => {
    const upload = (ctx.files ?? []).find((part) => part.field === 'photo');
    if (!upload || !upload.data?.length) return [422, { errors: { photo: ['Choisissez une photo.'] } }];
    const photos = (found.office.survey.photos ??= []);
    const id = nextId();
    const name = upload.filename ?? 'photo';
    const type = /\.webp$/i.test(name) ? 'image/webp' : /\.png$/i.test(name) ? 'image/png' : 'image/jpeg';
    photos.push({ id, caption: null, original_name: name, bytes: upload.data, type });
    return [201, { data: { id, original_name: name } }];
  }),
  officeRoute('GET', '/photos/:photo', (ctx, found) => {
    const photo = (found.office.survey.photos ?? []).find((entry) => String(entry.id) === ctx.params.photo);
    if (!photo) return [404, { message: 'Photo introuvable.' }];
    return file(photo.bytes ?? fixture(photo.file ?? 'survey-facade.jpg'), photo.type ?? 'image/jpeg');
  }),
  officeRoute('GET', '/execution.pdf', (ctx, found) => {
    const survey = merged(found);
    const lines = [`Fiche d’exécution – ${survey.title ?? 'Relevé'}`, survey.document?.document_number ?? ''];
    for (const room of survey.rooms ?? []) lines.push(`${room.custom_name ?? ''} : ${(room.works ?? []).map((work) => work.title).join(', ')}`);
    return file(samplePdf(...lines), 'application/pdf', `fiche-execution-${ctx.params.id}.pdf`);
  }),
  officeRoute('POST', '/rooms/:room/equipment', (ctx, found) => {
    if (!editable(found)) return locked;
    const room = found.office.survey.rooms.find((entry) => String(entry.id) === ctx.params.room);
    if (!room) return [404, { message: 'Pièce introuvable.' }];
    const body = ctx.body ?? {};
    if (!(Number(body.quantity) > 0)) return [422, { errors: { quantity: ['La quantité doit être positive.'] } }];
    const type = (found.office.preparation?.equipment_types ?? []).find((entry) => entry.id === body.survey_reference_item_uuid);
    (room.equipment ??= []).push({ id: nextId(), designation: text(body.designation) || null, quantity: body.quantity, mode: body.mode,
      reference_item: type ? { name: type.name } : null, sale_price: body.sale_price ?? null });
    return [201, { data: {} }];
  }),
  officeRoute('DELETE', '/rooms/:room/equipment/:equipment', (ctx, found) => {
    const room = found.office.survey.rooms.find((entry) => String(entry.id) === ctx.params.room);
    const before = room?.equipment?.length ?? 0;
    if (room) room.equipment = room.equipment.filter((entry) => String(entry.id) !== ctx.params.equipment);
    return room && room.equipment.length < before ? { data: {} } : [404, { message: 'Équipement introuvable.' }];
  }),
  officeRoute('POST', '/preparation/brand', (ctx, found) => {
    const brands = found.office.preparation?.product_brands ?? [];
    if (!brands.some((brand) => String(brand.id) === String(ctx.body?.product_brand_id))) return [422, { message: 'Marque inconnue.' }];
    found.office.preparation.selected_product_brand_id = Number(ctx.body.product_brand_id);
    return { data: {} };
  }),
  officeRoute('POST', '/preparation/resolve-brand', (ctx, found) => {
    for (const room of found.office.survey.rooms) for (const item of room.equipment ?? []) item.resolved_brand_id = Number(ctx.body?.product_brand_id);
    return { data: {} };
  }),
  officeRoute('GET', '/pricing-references', (ctx, found) => ({ data: found.office.references ?? { errors: [], suppliers: [], trades: [] } })),
  officeRoute('GET', '/pricing/materials', (ctx, found) => {
    const q = (ctx.query.get('q') ?? '').toLowerCase();
    const supplier = ctx.query.get('supplier') ?? '';
    const data = (found.office.catalogue ?? []).filter((item) => item.supplier === supplier
      && `${item.name ?? ''} ${item.description ?? ''} ${item.reference ?? ''} ${item.supplier_item_id ?? ''}`.toLowerCase().includes(q));
    return { data };
  }),
  ...['materials', 'supplier-materials'].map((kind) => officeRoute('POST', `/works/:work/${kind}`, (ctx, found) => {
    if (!priceable(found)) return [422, { message: 'Finalisez le relevé avant de chiffrer les travaux.' }];
    const work = workOf(ctx, found);
    if (!work) return [404, { message: 'Travail introuvable.' }];
    const body = ctx.body ?? {};
    if (!text(body.designation)) return [422, { errors: { designation: ['La désignation est obligatoire.'] } }];
    if (kind === 'supplier-materials' && !body.supplier) return [422, { errors: { supplier: ['Choisissez un fournisseur.'] } }];
    (work.materials ??= []).push({ id: nextId(), ...materialFrom(body) });
    return [201, { data: {} }];
  })),
  officeRoute('PUT', '/works/:work/materials/:line', (ctx, found) => {
    const work = workOf(ctx, found);
    const index = (work?.materials ?? []).findIndex((line) => String(line.id) === ctx.params.line);
    if (index < 0) return [404, { message: 'Ligne introuvable.' }];
    work.materials[index] = { ...materialFrom(ctx.body ?? {}, work.materials[index]), id: work.materials[index].id };
    return { data: {} };
  }),
  officeRoute('DELETE', '/works/:work/materials/:line', (ctx, found) => {
    const work = workOf(ctx, found);
    if (!work) return [404, { message: 'Travail introuvable.' }];
    work.materials = (work.materials ?? []).filter((line) => String(line.id) !== ctx.params.line);
    return { data: {} };
  }),
  officeRoute('POST', '/works/:work/labours', (ctx, found) => {
    const work = workOf(ctx, found);
    if (!work) return [404, { message: 'Travail introuvable.' }];
    const trade = (found.office.references?.trades ?? []).find((entry) => entry.id === ctx.body?.trade_id);
    if (!trade) return [422, { errors: { trade_id: ['Choisissez un métier.'] } }];
    (work.labours ??= []).push({ id: nextId(), trade_id: trade.id, trade_label: trade.label, hours: Number(ctx.body.hours) || 0,
      hourly_rate_minor: trade.hourly_rate_minor });
    return [201, { data: {} }];
  }),
  officeRoute('DELETE', '/works/:work/labours/:line', (ctx, found) => {
    const work = workOf(ctx, found);
    if (!work) return [404, { message: 'Travail introuvable.' }];
    work.labours = (work.labours ?? []).filter((line) => String(line.id) !== ctx.params.line);
    return { data: {} };
  }),
];
