// The clients list of the sandbox: the search over names, e-mails, addresses
// and phones with its filters, the clients to review, the clients settings,
// the Organilog import and the creation. A company whose data gives
// "generatedClients" gets that many more clients at its first list, so the
// list has pages and the alphabet rail has letters; "clientOrigins" gives
// the origin of some clients by id.

const lastNames = ['Adam', 'Bastin', 'Çelik', 'Dubois', 'Étienne', 'Fontaine', 'Goossens', 'Hermans', 'Istas', 'Jacobs',
  'Kumar', 'Lambert', 'Maes', 'Noël', 'Öztürk', 'Peeters', 'Quinet', 'Renard', 'Simon', 'Thiry', 'Urbain', 'Vermeulen',
  'Wauters', 'Xhonneux', 'Yilmaz', 'Zimmer'];
const firstNames = ['Anne', 'Benoît', 'Chloé', 'David', 'Élise', 'François'];
const companies = ['3D Print Studio', '4 Saisons SRL', '123 Déménagements', 'Œnothèque du Centre', 'Ángel & Fils', 'Брасерия Минск'];
const cities = [['1000', 'Bruxelles'], ['1300', 'Wavre'], ['4000', 'Liège'], ['5000', 'Namur'], ['7000', 'Mons'], ['9000', 'Gent']];

const generated = (count, firstId) => {
  const clients = [];
  for (let i = 0; clients.length < count; i += 1) {
    const id = firstId + clients.length;
    const [postal, city] = cities[i % cities.length];
    const isCompany = i % 25 === 0 && i / 25 < companies.length;
    const name = isCompany ? companies[i / 25] : `${lastNames[i % lastNames.length].toUpperCase()} ${firstNames[Math.floor(i / lastNames.length) % firstNames.length]}`;
    clients.push({
      id, uuid: `gen-${id}`, type: isCompany ? 'entreprise' : 'particulier', display_name: name,
      company_name: isCompany ? name : '', status: i % 17 === 5 ? 'archived' : 'active',
      email: i % 3 === 0 ? `client${id}@exemple.test` : '', phone_mobile: i % 2 === 0 ? `+32 470 ${String(100000 + id).slice(-6)}` : '',
      phone_fixed: i % 5 === 0 ? `0${postal.slice(0, 1)} 512 ${String(id).padStart(2, '0').slice(-2)} 00` : '',
      needs_review: i % 19 === 3, is_reseller: i % 41 === 7, origin: i % 4 === 1 ? 'stores' : 'company',
      addresses: [{ id: 10000 + id, street: `Rue ${lastNames[(i * 7) % lastNames.length]}`, number: String(1 + (i % 90)),
        postal_code: postal, city, country: 'Belgique', is_default: true }],
      contacts: [],
    });
  }
  return clients;
};

// The company's clients, with the generated ones once a run.
const clientsOf = (ctx) => {
  if (!ctx.state.clientsGenerated) {
    ctx.state.clientsGenerated = true;
    const count = Number(ctx.company.generatedClients ?? 0);
    const firstId = 1 + Math.max(1000, ...ctx.state.clients.map((client) => Number(client.id) || 0));
    ctx.state.clients.push(...generated(count, firstId));
    for (const [id, origin] of Object.entries(ctx.company.clientOrigins ?? {})) {
      const client = ctx.state.clients.find((candidate) => String(candidate.id) === id);
      if (client) client.origin = origin;
    }
  }
  return ctx.state.clients;
};

const searchable = (client) => [client.display_name, client.email, client.phone_mobile, client.phone_fixed,
  ...(client.addresses ?? []).flatMap((a) => [a.line, a.street, a.number, a.postal_code, a.city])]
  .filter(Boolean).join(' ').toLowerCase();
const digitsOf = (text) => text.replace(/[^0-9]/g, '');
const found = (client, q) => {
  if (!q) return true;
  const text = searchable(client);
  if (text.includes(q.toLowerCase())) return true;
  const digits = digitsOf(q);
  return digits.length >= 3 && digitsOf(text).includes(digits);
};
const byName = (a, b) => a.display_name.localeCompare(b.display_name, 'fr', { sensitivity: 'base' });
const pageOf = (items, ctx) => {
  const perPage = Math.max(1, Number(ctx.query.get('per_page') ?? 30));
  const current = Math.max(1, Number(ctx.query.get('page') ?? 1));
  const last = Math.max(1, Math.ceil(items.length / perPage));
  return { data: items.slice((current - 1) * perPage, current * perPage), meta: { current_page: current, last_page: last, total: items.length } };
};
const settingsOf = (ctx) => {
  ctx.state.clientsSettings ??= structuredClone(ctx.company.clientsSettings ?? { show_store_customers: false });
  return ctx.state.clientsSettings;
};

// One CSV line, ";" or "," apart, quotes kept together.
const csvCells = (line, separator) => {
  const cells = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const c = line[i];
    if (c === '"' && quoted && line[i + 1] === '"') { cell += '"'; i += 1; } else if (c === '"') quoted = !quoted;
    else if (c === separator && !quoted) { cells.push(cell.trim()); cell = ''; } else cell += c;
  }
  cells.push(cell.trim());
  return cells;
};

// The company lookup of the creation page: one number with a structured
// address, one with only its one-line address, one no longer active.
const companyLookups = {
  BE0417497106: { valid: true, name: 'Atelier Lambert SRL', vat_number: 'BE0417497106', address: 'Rue Haute 12 1000 Bruxelles',
    street: 'Rue Haute', number: '12', box: '', postal_code: '1000', city: 'Bruxelles', province: 'Bruxelles-Capitale', country: 'Belgique',
    latitude: 50.8365, longitude: 4.3467 },
  BE0203201340: { valid: true, name: 'Boulangerie du Coin', vat_number: 'BE0203201340', address: 'Place Communale 4 1300 Wavre' },
  BE0999999970: { valid: false, vat_number: 'BE0999999970' },
};

export const clientsListRoutes = [
  ['POST', 'clients', '/company-lookup', (ctx) => {
    const vat = String(ctx.body?.vat_number ?? '').replace(/[^0-9A-Za-z]/g, '').toUpperCase();
    const key = /^\d{10}$/.test(vat) ? `BE${vat}` : vat;
    return { data: companyLookups[key] ?? { valid: false, vat_number: key } };
  }],
  ['GET', 'clients', '/clients', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    const status = ctx.query.get('status') ?? '';
    const origin = ctx.query.get('origin') ?? '';
    const resellers = ctx.query.get('is_reseller') === '1';
    const list = clientsOf(ctx).filter((client) => found(client, q)
      && (!status || (client.status ?? 'active') === status)
      && (!origin || (client.origin ?? 'company') === origin)
      && (!resellers || client.is_reseller === true));
    return pageOf([...list].sort(byName), ctx);
  }],
  ['GET', 'clients', '/clients/review', (ctx) => {
    const list = clientsOf(ctx).filter((client) => client.needs_review === true || client.quality_status === 'provisional');
    return { data: [...list].sort(byName), meta: { current_page: 1, last_page: 1, total: list.length } };
  }],
  ['POST', 'clients', '/clients', (ctx) => {
    const body = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
    const name = [body.company_name, [body.first_name, body.last_name].filter(Boolean).join(' ')].find((text) => text && text.trim());
    if (!name) return [422, { message: 'Le nom du client est requis.' }];
    const clients = clientsOf(ctx);
    const client = { addresses: [], contacts: [], status: 'active', ...body, id: 1 + Math.max(0, ...clients.map((c) => Number(c.id) || 0)), display_name: name.trim() };
    clients.push(client);
    return [201, { data: client }];
  }],
  ['POST', 'clients', '/clients/import', (ctx) => {
    if (ctx.fields?.source !== 'organilog') return [422, { message: 'Source d’import inconnue.' }];
    const upload = (ctx.files ?? []).find((part) => part.field === 'file');
    if (!upload) return [422, { message: 'Fichier manquant.' }];
    const lines = upload.data.toString('utf8').replace(/^\uFEFF/, '').split(/\r?\n/).filter((line) => line.trim());
    if (lines.length === 0) return [422, { message: 'Fichier vide.' }];
    const separator = lines[0].includes(';') ? ';' : ',';
    const header = csvCells(lines[0], separator).map((cell) => cell.toLowerCase());
    const at = (names) => header.findIndex((cell) => names.includes(cell));
    const nameAt = Math.max(0, at(['nom', 'name', 'client', 'raison sociale']));
    const emailAt = at(['email', 'e-mail', 'mail']);
    const phoneAt = at(['telephone', 'téléphone', 'phone', 'mobile', 'gsm']);
    const clients = clientsOf(ctx);
    const counts = { created_count: 0, updated_count: 0, skipped_count: 0 };
    for (const line of lines.slice(1)) {
      const cells = csvCells(line, separator);
      const name = cells[nameAt] ?? '';
      if (!name) { counts.skipped_count += 1; continue; }
      const email = emailAt >= 0 ? cells[emailAt] ?? '' : '';
      const phone = phoneAt >= 0 ? cells[phoneAt] ?? '' : '';
      const same = clients.find((client) => client.display_name.toLowerCase() === name.toLowerCase());
      if (same) {
        if (email) same.email = email;
        if (phone) same.phone_mobile = phone;
        counts.updated_count += 1;
      } else {
        const id = 1 + Math.max(0, ...clients.map((c) => Number(c.id) || 0));
        clients.push({ id, display_name: name, email, phone_mobile: phone, status: 'active', origin: 'company', needs_review: true,
          addresses: [], contacts: [] });
        counts.created_count += 1;
      }
    }
    return counts;
  }],
  ['GET', 'clients', '/settings', (ctx) => ({ data: settingsOf(ctx) })],
  ['PUT', 'clients', '/settings', (ctx) => {
    const settings = settingsOf(ctx);
    const changes = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
    if ('show_store_customers' in changes) settings.show_store_customers = changes.show_store_customers === true;
    return { data: settings };
  }],
];
