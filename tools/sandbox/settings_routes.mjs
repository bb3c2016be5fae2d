// The field-service settings of the sandbox: the application settings and
// the mobile configuration lists, changed per company for the run.
const listOfKind = {
  job: 'jobs',
  'work-type': 'work_types',
  'encoding-destination': 'encoding_destinations',
  'job-sheet': 'job_sheets',
  'startup-question': 'startup_questions',
  'lateness-reason': 'lateness_reasons',
};
// Kinds kept inside an item of another list, under the key that names it.
const nestedKinds = {
  'job-subtype': { list: 'jobs', member: 'sub_types', owner: 'job_id' },
  'job-sheet-question': { list: 'job_sheets', member: 'questions', owner: 'sheet_id' },
};

const configOf = (ctx) => (ctx.state.mobileConfig ??= structuredClone(ctx.company.mobileConfig ?? {}));
const itemsOf = (config, key) => (Array.isArray(config[key]) ? config[key] : (config[key] = []));
const sameId = (item, id) => String(item.id) === String(id);
const body = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

// Every list of the kind, with the owner of each nested one.
const listsOf = (config, kind) => {
  if (listOfKind[kind]) return [{ items: itemsOf(config, listOfKind[kind]) }];
  const nested = nestedKinds[kind];
  if (!nested) return null;
  return itemsOf(config, nested.list).map((owner) => ({ owner, items: Array.isArray(owner[nested.member]) ? owner[nested.member] : (owner[nested.member] = []) }));
};
const nextId = (config) => {
  let top = 0;
  const visit = (value) => {
    if (Array.isArray(value)) value.forEach(visit);
    else if (value && typeof value === 'object') {
      if (Number.isInteger(value.id)) top = Math.max(top, value.id);
      Object.values(value).forEach(visit);
    }
  };
  visit(config);
  return top + 1;
};
const unknownKind = [404, { message: 'Type de configuration inconnu.' }];
const missingItem = [404, { message: 'Élément introuvable.' }];

export const fieldServiceSettingsRoutes = [
  ['PUT', 'interventions', '/settings/application', (ctx) => {
    ctx.state.interventionSettings ??= structuredClone(ctx.company.interventionSettings ?? {});
    Object.assign(ctx.state.interventionSettings, body(ctx));
    return { data: ctx.state.interventionSettings };
  }],
  ['POST', 'interventions', '/settings/mobile-config/:kind', (ctx) => {
    const config = configOf(ctx);
    const lists = listsOf(config, ctx.params.kind);
    if (!lists) return unknownKind;
    const values = body(ctx);
    if (!String(values.label ?? '').trim()) return [422, { message: 'Le nom est obligatoire.' }];
    const item = { ...values, id: nextId(config) };
    const nested = nestedKinds[ctx.params.kind];
    const target = nested ? lists.find((list) => sameId(list.owner, values[nested.owner])) : lists[0];
    if (!target) return [422, { message: 'Élément parent introuvable.' }];
    target.items.push(item);
    return [201, { data: item }];
  }],
  ['PUT', 'interventions', '/settings/mobile-config/:kind/:id', (ctx) => {
    const lists = listsOf(configOf(ctx), ctx.params.kind);
    if (!lists) return unknownKind;
    for (const list of lists) {
      const index = list.items.findIndex((item) => sameId(item, ctx.params.id));
      if (index < 0) continue;
      const item = { ...list.items[index], ...body(ctx), id: list.items[index].id };
      const nested = nestedKinds[ctx.params.kind];
      const owner = nested ? lists.find((other) => sameId(other.owner, item[nested.owner])) : null;
      if (owner && owner !== list) {
        // Moved under another trade or sheet.
        list.items.splice(index, 1);
        owner.items.push(item);
      } else {
        list.items[index] = item;
      }
      return { data: item };
    }
    return missingItem;
  }],
  ['DELETE', 'interventions', '/settings/mobile-config/:kind/:id', (ctx) => {
    const lists = listsOf(configOf(ctx), ctx.params.kind);
    if (!lists) return unknownKind;
    for (const list of lists) {
      const index = list.items.findIndex((item) => sameId(item, ctx.params.id));
      if (index >= 0) {
        list.items.splice(index, 1);
        return { data: null };
      }
    }
    return missingItem;
  }],
];
