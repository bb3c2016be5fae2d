// The reminder engine of the management backend as the reminders page sees
// it: the overdue invoices with their levels, fees, last reminder and
// letters; sending a level or a letter, pausing, and excluding a client.
// Sample rows: data/invoice_reminders.json ("invoiceReminders" of a company).
const bodyObject = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

const remindersOf = (ctx) => {
  ctx.state.invoiceReminders ??= structuredClone(ctx.company.invoiceReminders ?? { data: [], levels: [], exclusions: [] });
  return ctx.state.invoiceReminders;
};
const rowOf = (ctx) => remindersOf(ctx).data.find((row) => String(row.invoice?.id) === ctx.params.id);
const today = () => new Date().toISOString().slice(0, 10);

// Each row carries the exclusion of its client as it stands.
const answerOf = (ctx) => {
  const book = remindersOf(ctx);
  const excluded = new Set(book.exclusions.map((entry) => String(entry.client_uuid)));
  return { ...book, data: book.data.map((row) => ({ ...row, excluded: excluded.has(String(row.invoice?.client_uuid)) })) };
};

export const invoiceReminderRoutes = [
  ['GET', 'gestion', '/invoice-reminders', (ctx) => answerOf(ctx)],
  ['POST', 'gestion', '/invoice-reminders/exclusions', (ctx) => {
    const body = bodyObject(ctx);
    const uuid = String(body.client_uuid ?? '').trim();
    if (!uuid) return [422, { message: 'Client manquant.', errors: { client_uuid: ['Client manquant.'] } }];
    const book = remindersOf(ctx);
    book.exclusions = book.exclusions.filter((entry) => String(entry.client_uuid) !== uuid);
    if (body.excluded === true) {
      book.exclusions.push({ client_uuid: uuid, client_name: body.client_name ?? null, reason: 'Exclu depuis les relances' });
      return { message: 'Client exclu des relances.' };
    }
    return { message: 'Le client sera de nouveau relancé.' };
  }],
  ['POST', 'gestion', '/invoice-reminders/:id/send', (ctx) => {
    const row = rowOf(ctx);
    if (!row) return [404, { message: 'Facture introuvable.' }];
    const book = remindersOf(ctx);
    const level = book.levels.find((entry) => String(entry.id) === String(bodyObject(ctx).level_id));
    if (!level) return [422, { message: 'Niveau de relance inconnu.' }];
    if (book.exclusions.some((entry) => String(entry.client_uuid) === String(row.invoice.client_uuid))) {
      return [422, { message: 'Ce client est exclu des relances.' }];
    }
    row.last_reminder = { level: level.label, date: today(), channel: 'email' };
    const next = book.levels[book.levels.indexOf(level) + 1];
    delete row.due_level;
    if (next) {
      row.next_level = next;
      row.next_date = new Date(Date.now() + 15 * 86400000).toISOString().slice(0, 10);
    } else {
      delete row.next_level;
    }
    return { message: `${level.label} envoyée par e-mail.` };
  }],
  ['POST', 'gestion', '/invoice-reminders/:id/pause', (ctx) => {
    const row = rowOf(ctx);
    if (!row) return [404, { message: 'Facture introuvable.' }];
    row.paused = bodyObject(ctx).paused === true;
    return { message: row.paused ? 'Relances suspendues.' : 'Relances reprises.' };
  }],
  ['POST', 'gestion', '/invoice-reminders/:id/postal', (ctx) => {
    const row = rowOf(ctx);
    if (!row) return [404, { message: 'Facture introuvable.' }];
    const body = bodyObject(ctx);
    const keys = ['address_key', 'delivery_product', 'print_mode', 'print_spectrum', 'address_position'];
    if (!keys.every((key) => typeof body[key] === 'string' && body[key])) return [422, { message: 'Options d’envoi incomplètes.' }];
    if (!(row.postal?.addresses ?? []).some((address) => address.key === body.address_key && address.complete === true)) {
      return [422, { message: 'Adresse postale incomplète.' }];
    }
    (row.postal.sends ??= []).push({ ...body, date: today() });
    row.last_reminder = { level: 'Courrier', date: today(), channel: 'postal' };
    return { message: 'Rappel mis en file d’envoi par courrier.' };
  }],
];
