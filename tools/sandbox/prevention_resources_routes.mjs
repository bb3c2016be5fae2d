// The prevention module's methodology reminders and document library
// (data/prevention_resources.json, under prevention.settings): the library
// the teams read, the reminders' writes and order, the document categories
// and the documents (multipart, one PDF per language), imports from the
// common library included. Every write changes the company's settings state,
// which the settings answer gives back.

import { preventionSettingsOf } from './prevention_settings_routes.mjs';

const LANGUAGES = ['fr', 'nl', 'en', 'es'];

// The company's prevention settings as this run changed them: the one
// record the settings answer gives back.
const preventionSettingsState = preventionSettingsOf;

const invalid = (field, message) => [422, { message, errors: { [field]: [message] } }];
const notFound = (what) => [404, { message: `${what} introuvable.` }];
const text = (value) => (typeof value === 'string' ? value.trim() : '');
const nextId = (prefix, list) => `${prefix}-${list.reduce((max, entry) => Math.max(max, Number(String(entry.id).split('-').pop()) || 0), 0) + 1}`;

const categoryLabel = (settings, id) => (settings.resource_categories ?? []).find((c) => c.id === id)?.label ?? null;

const fileUrl = (document, locale) => `https://docs.tiskrel.test/prevention/${document.id}-${locale}.pdf`;

// The teams' view: visible documents in French, and the active reminders.
const library = (ctx) => {
  const settings = preventionSettingsState(ctx);
  return {
    resources: (settings.resources ?? []).filter((d) => d.active !== false).map((d) => ({
      id: d.id,
      name: d.name_fr ?? d.name,
      description: d.description_fr ?? '',
      category: categoryLabel(settings, d.category_id),
      files: (d.files ?? []).map((file) => ({ locale: file.locale, url: file.url ?? fileUrl(d, file.locale) })),
    })),
    reminders: (settings.reminders ?? []).filter((r) => r.active !== false).map((r) => ({
      id: r.id, title: r.title_fr ?? r.title ?? '', summary: r.summary_fr ?? '', body: r.body_fr ?? '', icon: r.icon ?? 'book',
      color: r.color ?? '#62C76B', image_url: r.image_url ?? null,
    })),
  };
};

const COLOUR = /^#[0-9A-F]{6}$/;

// The reminder a save describes, over what it was.
const writeReminder = (body, reminder) => {
  if (!body || typeof body !== 'object') return invalid('title', 'Corps invalide.');
  if (!text(body.title)) return invalid('title', 'Le titre est obligatoire.');
  if (body.image !== undefined && body.remove_image !== undefined) return invalid('image', 'Image et retrait à la fois.');
  if (body.color !== undefined && !COLOUR.test(body.color)) return invalid('color', 'Couleur invalide.');
  if (body.image !== undefined && !/^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/=]+$/.test(body.image))
    return invalid('image', 'Image invalide.');
  const translations = {};
  for (const code of ['nl', 'en', 'es'])
    translations[code] = { title: text(body[`title_${code}`]), summary: text(body[`summary_${code}`]), body: text(body[`body_${code}`]) };
  Object.assign(reminder, {
    title: text(body.title), title_fr: text(body.title), summary_fr: text(body.summary), body_fr: text(body.body), translations,
    icon: body.icon ?? reminder.icon ?? 'book', color: body.color ?? reminder.color ?? '#62C76B', active: body.active !== false,
  });
  if (body.image !== undefined) reminder.image_url = body.image;
  if (body.remove_image === true) reminder.image_url = null;
  reminder.tracking ??= { shown: 0, read: 0 };
  return null;
};

const findIn = (list, id) => (list ?? []).find((entry) => String(entry.id) === id);

// A document's form: fields, removals, then one PDF per language.
const writeDocument = (ctx, settings, document) => {
  const isNew = !document.id;
  const fields = ctx.fields ?? {};
  const name = text(fields.name);
  if (!name) return invalid('name', 'Le nom est obligatoire.');
  const categoryId = fields.category_id;
  if (categoryId !== undefined && !findIn(settings.resource_categories, categoryId)) return invalid('category_id', 'Catégorie inconnue.');
  const files = ctx.files ?? [];
  for (const file of files) {
    const code = /^files\[(\w+)\]$/.exec(file.field)?.[1];
    if (!LANGUAGES.includes(code)) return invalid('files', 'Langue inconnue.');
    if (!file.data?.subarray(0, 5).equals(Buffer.from('%PDF-'))) return invalid(`files.${code}`, 'Le fichier doit être un PDF.');
  }
  const removals = Object.entries(fields).filter(([key]) => /^remove_files\[\d+\]$/.test(key)).map(([, code]) => code);
  if (isNew && files.length === 0) return invalid('files', 'Ajoutez au moins un fichier PDF.');
  document.id ??= nextId('doc', settings.resources ?? []);
  document.name = name;
  document.name_fr = name;
  document.description_fr = text(fields.description);
  // No category sent: the document has none (the editor's "Sans catégorie").
  document.category_id = categoryId ?? null;
  document.category = categoryLabel(settings, document.category_id);
  if (fields.active !== undefined) document.active = fields.active === '1';
  else document.active ??= true;
  let kept = (document.files ?? []).filter((file) => !removals.includes(file.locale));
  for (const file of files) {
    const locale = /^files\[(\w+)\]$/.exec(file.field)[1];
    kept = kept.filter((f) => f.locale !== locale).concat({ locale, name: file.filename, url: fileUrl(document, locale) });
  }
  document.files = LANGUAGES.flatMap((code) => kept.filter((file) => file.locale === code));
  return null;
};

export const preventionResourcesRoutes = [
  ['GET', 'gestion', '/safety/resources', (ctx) => ({ data: library(ctx) })],

  ['POST', 'gestion', '/safety/reminders/order', (ctx) => {
    const settings = preventionSettingsState(ctx);
    const ids = ctx.body?.ids;
    const reminders = settings.reminders ?? [];
    if (!Array.isArray(ids) || ids.length !== reminders.length || !ids.every((id) => typeof id === 'string' && findIn(reminders, id)))
      return invalid('ids', 'Ordre invalide.');
    settings.reminders = ids.map((id) => findIn(reminders, id));
    return { data: { ids } };
  }],
  ['POST', 'gestion', '/safety/reminders', (ctx) => {
    const settings = preventionSettingsState(ctx);
    settings.reminders ??= [];
    const reminder = { id: nextId('rem', settings.reminders) };
    const refused = writeReminder(ctx.body, reminder);
    if (refused) return refused;
    settings.reminders.push(reminder);
    return [201, { data: reminder }];
  }],
  ['POST', 'gestion', '/safety/reminders/:id', (ctx) => {
    const reminder = findIn(preventionSettingsState(ctx).reminders, ctx.params.id);
    if (!reminder) return notFound('Fiche');
    const changed = structuredClone(reminder);
    const refused = writeReminder(ctx.body, changed);
    if (refused) return refused;
    Object.assign(reminder, changed);
    return { data: reminder };
  }],
  ['DELETE', 'gestion', '/safety/reminders/:id', (ctx) => {
    const settings = preventionSettingsState(ctx);
    if (!findIn(settings.reminders, ctx.params.id)) return notFound('Fiche');
    settings.reminders = settings.reminders.filter((r) => String(r.id) !== ctx.params.id);
    return [204];
  }],

  ['POST', 'gestion', '/safety/resource-categories', (ctx) => {
    const settings = preventionSettingsState(ctx);
    const label = text(ctx.body?.label);
    if (!label) return invalid('label', 'Le nom est obligatoire.');
    settings.resource_categories ??= [];
    const category = { id: nextId('cat', settings.resource_categories), label, active: true };
    settings.resource_categories.push(category);
    return [201, { data: category }];
  }],
  ['PUT', 'gestion', '/safety/resource-categories/:id', (ctx) => {
    const category = findIn(preventionSettingsState(ctx).resource_categories, ctx.params.id);
    if (!category) return notFound('Catégorie');
    const label = text(ctx.body?.label);
    if (!label) return invalid('label', 'Le nom est obligatoire.');
    category.label = label;
    for (const document of preventionSettingsState(ctx).resources ?? [])
      if (document.category_id === category.id) document.category = label;
    return { data: category };
  }],
  ['DELETE', 'gestion', '/safety/resource-categories/:id', (ctx) => {
    const settings = preventionSettingsState(ctx);
    if (!findIn(settings.resource_categories, ctx.params.id)) return notFound('Catégorie');
    settings.resource_categories = settings.resource_categories.filter((c) => c.id !== ctx.params.id);
    for (const document of settings.resources ?? []) if (document.category_id === ctx.params.id) Object.assign(document, { category_id: null, category: null });
    return [204];
  }],

  ['POST', 'gestion', '/safety/resource-items/:id/import', (ctx) => {
    const settings = preventionSettingsState(ctx);
    const shared = findIn(settings.library, ctx.params.id);
    if (!shared) return notFound('Document');
    settings.resources ??= [];
    if (settings.resources.some((d) => d.imported_from === shared.id)) return invalid('id', 'Ce document est déjà importé.');
    const category = (settings.resource_categories ?? []).find((c) => c.label === shared.category);
    const document = {
      id: nextId('doc', settings.resources), name: shared.name, name_fr: shared.name, description_fr: '',
      category_id: category?.id ?? null, category: category?.label ?? null, active: true, files: [], imported_from: shared.id,
    };
    document.files = [{ locale: 'fr', name: `${shared.id}.pdf`, url: fileUrl(document, 'fr') }];
    settings.resources.push(document);
    return [201, { data: document }];
  }],
  ['POST', 'gestion', '/safety/resource-items', (ctx) => {
    const settings = preventionSettingsState(ctx);
    const document = {};
    const refused = writeDocument(ctx, settings, document);
    if (refused) return refused;
    settings.resources ??= [];
    settings.resources.push(document);
    return [201, { data: document }];
  }],
  ['POST', 'gestion', '/safety/resource-items/:id', (ctx) => {
    const settings = preventionSettingsState(ctx);
    const document = findIn(settings.resources, ctx.params.id);
    if (!document) return notFound('Document');
    const changed = structuredClone(document);
    const refused = writeDocument(ctx, settings, changed);
    if (refused) return refused;
    Object.assign(document, changed);
    return { data: document };
  }],
  ['DELETE', 'gestion', '/safety/resource-items/:id', (ctx) => {
    const settings = preventionSettingsState(ctx);
    if (!findIn(settings.resources, ctx.params.id)) return notFound('Document');
    settings.resources = settings.resources.filter((d) => String(d.id) !== ctx.params.id);
    return [204];
  }],
];
