// The appointment API of the management backend as the agenda page sees it:
// the board of a day, a week or the list, one appointment, its cancellation
// and deletion with their reach over a series ("portee"). The sample week
// (data/agenda.json, "agenda" of a company) lies on the current week: an
// event's "day" counts from its Monday.
import { agendaTypesOf } from './agenda_settings_routes.mjs';

const DAY_MS = 86400000;
const WEEKDAYS = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];
const MONTHS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];
const STATUS_LABELS = { planned: 'Planifié', cancelled: 'Annulé', done: 'Terminé' };

const isoDay = (date) => date.toISOString().slice(0, 10);
const dayOf = (text) => {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? '');
  return match ? new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]))) : null;
};
const mondayOf = (date) => new Date(date.getTime() - ((date.getUTCDay() + 6) % 7) * DAY_MS);
const todayUtc = () => {
  const now = new Date();
  return new Date(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()));
};
const minutesOf = (time) => {
  const [hours, minutes] = time.split(':').map(Number);
  return hours * 60 + minutes;
};
const longDay = (date) => `${WEEKDAYS[date.getUTCDay()]} ${date.getUTCDate()} ${MONTHS[date.getUTCMonth()]} ${date.getUTCFullYear()}`;
const capitalised = (text) => text.charAt(0).toUpperCase() + text.slice(1);

const agendaOf = (ctx) => {
  ctx.state.agenda ??= structuredClone(ctx.company.agenda ?? { workers: [], resources: [], events: [], absences: [], closed: [], travels: [] });
  // The types are the settings' list, read again at every request.
  ctx.state.agenda.types = agendaTypesOf(ctx);
  return ctx.state.agenda;
};
// The event's own day in the sample week ("today" follows the calendar).
const dayOffset = (event) => (event.day === 'today' ? (todayUtc().getUTCDay() + 6) % 7 : event.day);
const eventDay = (event) => isoDay(new Date(mondayOf(todayUtc()).getTime() + dayOffset(event) * DAY_MS));
// A day of the calendar as the sample week counts it: days from this week's Monday.
const offsetOf = (date) => Math.round((date.getTime() - mondayOf(todayUtc()).getTime()) / DAY_MS);
const timeOf = (minutes) => `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;
const columnsOf = (event) => [...event.workers, ...event.resources.map((id) => `r${id}`)];

const detailOf = (agenda, event) => {
  const type = agenda.types.find((entry) => entry.id === event.type);
  const status = event.status ?? 'planned';
  return {
    id: event.id,
    title: event.title,
    starts_at: `${eventDay(event)}T${event.start}:00`,
    ends_at: `${eventDay(event)}T${event.end}:00`,
    status,
    status_label: STATUS_LABELS[status] ?? status,
    description: event.description ?? null,
    internal_note: event.internal_note ?? null,
    client: event.client ?? null,
    address: event.address ?? null,
    type: type ? { id: type.id, name: type.name, icon: type.icon, color: type.color } : null,
    workers: event.workers.map((id) => ({ keycloak_id: id, name: agenda.workers.find((worker) => worker.keycloak_id === id)?.name ?? '' })),
    resources: event.resources.map((id) => ({ id, name: agenda.resources.find((resource) => resource.id === id)?.name ?? '' })),
    is_private: event.is_private === true,
    masked: event.masked === true,
    notify_client: type?.notify_client === true,
    series: Boolean(event.series_id),
  };
};

// One block per appointment and column; overlapping blocks of a column share its width by lanes.
const entriesOf = (agenda, days) => {
  const entries = [];
  for (const event of agenda.events) {
    if (!days.includes(eventDay(event))) continue;
    const type = agenda.types.find((entry) => entry.id === event.type);
    for (const column of columnsOf(event)) {
      entries.push({
        id: event.id, column, day: eventDay(event), title: event.masked ? 'Occupé' : event.title,
        client: event.masked ? null : event.client?.name ?? null, time: `${event.start} – ${event.end}`,
        start_minutes: minutesOf(event.start), duration_minutes: minutesOf(event.end) - minutesOf(event.start),
        status: event.status ?? 'planned', symbol: event.series_id ? '↻' : '', is_private: event.is_private === true,
        masked: event.masked === true, color: type?.color ?? '#475467', type: { icon: type?.icon ?? null },
        lane: 0, lanes: 1, conflict: false, all_day: event.all_day === true,
      });
    }
  }
  for (const entry of entries) {
    const group = entries.filter((other) => other.column === entry.column && other.day === entry.day && !other.all_day && !entry.all_day
      && other.start_minutes < entry.start_minutes + entry.duration_minutes && entry.start_minutes < other.start_minutes + other.duration_minutes);
    if (group.length < 2) continue;
    entry.lanes = group.length;
    entry.lane = group.indexOf(entry);
    entry.conflict = true;
  }
  return entries;
};

const bandsOf = (list, days, label) => list
  .filter((band) => days.includes(isoDay(new Date(mondayOf(todayUtc()).getTime() + band.day * DAY_MS))))
  .map((band) => ({
    column: band.column ?? null, day: isoDay(new Date(mondayOf(todayUtc()).getTime() + band.day * DAY_MS)),
    ...(label ? { label: band.label } : {}), top_minutes: minutesOf(band.start), height_minutes: minutesOf(band.end) - minutesOf(band.start),
  }));

const boardOf = (ctx) => {
  const agenda = agendaOf(ctx);
  const view = ctx.query.get('vue') ?? 'jour';
  const date = dayOf(ctx.query.get('date'));
  if (!date) return [422, { message: 'Date invalide.' }];
  const monday = mondayOf(date);
  const days = view === 'semaine' ? [0, 1, 2, 3, 4, 5, 6].map((n) => new Date(monday.getTime() + n * DAY_MS)) : [date];
  const dayTexts = days.map(isoDay);
  const sunday = new Date(monday.getTime() + 6 * DAY_MS);
  const title = view === 'semaine'
    ? `Semaine du ${monday.getUTCDate()} ${MONTHS[monday.getUTCMonth()]} au ${sunday.getUTCDate()} ${MONTHS[sunday.getUTCMonth()]} ${sunday.getUTCFullYear()}`
    : view === 'liste' ? `À partir du ${longDay(date)}` : capitalised(longDay(date));
  const columns = [
    ...agenda.workers.map((worker) => ({ id: worker.keycloak_id, name: worker.name, color: worker.color, initials: worker.initials, is_me: worker.is_me === true, kind: 'worker' })),
    ...agenda.resources.map((resource) => ({ id: `r${resource.id}`, name: resource.name, color: resource.color, initials: resource.name.slice(0, 2).toUpperCase(), kind: 'resource' })),
  ];
  const from = isoDay(monday);
  const upcoming = agenda.events
    .filter((event) => eventDay(event) >= from)
    .sort((a, b) => `${eventDay(a)}${a.start}`.localeCompare(`${eventDay(b)}${b.start}`))
    .map((event) => detailOf(agenda, event));
  return {
    data: {
      view, date: isoDay(date), title,
      days: days.map((day) => ({ date: isoDay(day), weekday: WEEKDAYS[day.getUTCDay()], label: `${day.getUTCDate()}/${day.getUTCMonth() + 1}`, is_today: isoDay(day) === isoDay(todayUtc()) })),
      columns,
      entries: view === 'liste' ? [] : entriesOf(agenda, dayTexts),
      absences: bandsOf(agenda.absences, dayTexts, true),
      closed: agenda.workers.flatMap((worker) => bandsOf(agenda.closed, dayTexts, false).map((band) => ({ ...band, column: worker.keycloak_id }))),
      travels: agenda.travels
        .filter((travel) => dayTexts.includes(isoDay(new Date(mondayOf(todayUtc()).getTime() + travel.day * DAY_MS))))
        .map((travel) => ({ ...bandsOf([travel], dayTexts, true)[0], departure_time: travel.departure_time, from_label: travel.from_label, feasible: travel.feasible })),
      upcoming,
    },
    meta: {
      can_manage: agenda.can_manage === true,
      hours: agenda.hours,
      types: agenda.types.filter((type) => type.active),
      workers: agenda.workers.map(({ keycloak_id, name }) => ({ keycloak_id, name })),
      resources: agenda.resources,
    },
  };
};

// The events a scope reaches from one event: itself, the following ones of its series, or the whole series.
const reachOf = (agenda, event, scope) => {
  if (!event.series_id || scope === 'this') return [event];
  const series = agenda.events.filter((other) => other.series_id === event.series_id);
  return scope === 'following' ? series.filter((other) => eventDay(other) >= eventDay(event)) : series;
};
const scopeOf = (ctx) => {
  const scope = ctx.query.get('portee') ?? 'this';
  return ['this', 'following', 'all'].includes(scope) ? scope : null;
};

// A change of the events that the scope reaches from the one named, by a planner.
const changeOf = (ctx, change) => {
  const agenda = agendaOf(ctx);
  const event = agenda.events.find((entry) => entry.id === ctx.params.id);
  if (!event) return [404, { message: 'Rendez-vous introuvable.' }];
  const scope = scopeOf(ctx);
  if (!scope) return [422, { message: 'Portée inconnue.' }];
  if (!agenda.can_manage) return [403, { message: 'Tu ne peux pas modifier cet agenda.' }];
  return change(agenda, reachOf(agenda, event, scope));
};

// The fields of a create or update body, checked; the reason of a refusal otherwise.
const fieldsOf = (agenda, body) => {
  if (!body || typeof body !== 'object') return { refusal: 'Corps de requête invalide.' };
  const title = typeof body.title === 'string' ? body.title.trim() : '';
  if (!title) return { refusal: 'Le titre est requis.' };
  const date = dayOf(body.date);
  if (!date) return { refusal: 'Date invalide.' };
  if (!TIME.test(body.start_time ?? '') || !TIME.test(body.end_time ?? '')) return { refusal: 'Heure invalide.' };
  if (minutesOf(body.end_time) <= minutesOf(body.start_time)) return { refusal: 'L’heure de fin doit suivre l’heure de début.' };
  const workers = Array.isArray(body.worker_ids) ? body.worker_ids.filter((id) => typeof id === 'string') : [];
  if (!workers.length) return { refusal: 'Choisis au moins un ouvrier.' };
  const resources = Array.isArray(body.resource_ids) ? body.resource_ids.filter(Number.isInteger) : [];
  const type = Number.isInteger(body.type_id) ? body.type_id : null;
  const client = body.client_name ? { id: Number.isInteger(body.client_id) ? body.client_id : null, name: body.client_name,
    phone: body.client_phone || null, email: body.client_email || null } : null;
  return {
    day: offsetOf(date),
    fields: {
      title, type, start: body.start_time, end: body.end_time, workers, resources, client,
      address: body.address || null, description: body.description || null, internal_note: body.internal_note || null,
      is_private: body.is_private === true,
    },
  };
};

export const agendaRoutes = [
  ['GET', 'gestion', '/agenda', boardOf],
  ['GET', 'gestion', '/agenda/:id', (ctx) => {
    const agenda = agendaOf(ctx);
    const event = agenda.events.find((entry) => entry.id === ctx.params.id);
    if (!event) return [404, { message: 'Rendez-vous introuvable.' }];
    return { data: detailOf(agenda, event) };
  }],
  ['POST', 'gestion', '/agenda', (ctx) => {
    const agenda = agendaOf(ctx);
    if (!agenda.can_manage) return [403, { message: 'Tu ne peux pas modifier cet agenda.' }];
    const { refusal, day, fields } = fieldsOf(agenda, ctx.body);
    if (refusal) return [422, { message: refusal }];
    agenda.created = (agenda.created ?? 0) + 1;
    const event = { id: `n${agenda.created}`, day, ...fields };
    agenda.events.push(event);
    return [201, { data: { id: event.id }, message: 'Rendez-vous créé.' }];
  }],
  ['PUT', 'gestion', '/agenda/:id', (ctx) => {
    const agenda = agendaOf(ctx);
    const event = agenda.events.find((entry) => entry.id === ctx.params.id);
    if (!event) return [404, { message: 'Rendez-vous introuvable.' }];
    if (!agenda.can_manage) return [403, { message: 'Tu ne peux pas modifier cet agenda.' }];
    const scope = ctx.body?.portee ?? 'this';
    if (!['this', 'following', 'all'].includes(scope)) return [422, { message: 'Portée inconnue.' }];
    const { refusal, day, fields } = fieldsOf(agenda, ctx.body);
    if (refusal) return [422, { message: refusal }];
    // Every occurrence reached takes the new fields; only the one named changes day.
    for (const reached of reachOf(agenda, event, scope)) Object.assign(reached, fields);
    event.day = day;
    return { message: 'Rendez-vous modifié.' };
  }],
  ['POST', 'gestion', '/agenda/:id/deplacement', (ctx) => {
    const agenda = agendaOf(ctx);
    const event = agenda.events.find((entry) => entry.id === ctx.params.id);
    if (!event) return [404, { message: 'Rendez-vous introuvable.' }];
    if (!agenda.can_manage) return [403, { message: 'Tu ne peux pas modifier cet agenda.' }];
    const date = dayOf(ctx.body?.date);
    const time = ctx.body?.time;
    if (!date || !TIME.test(time ?? '')) return [422, { message: 'Date ou heure invalide.' }];
    // The sample's one refused slot: the oven is cleaned at noon.
    if (time === '12:00') return [422, { message: 'Le créneau de midi est réservé au nettoyage du four.' }];
    const worker = ctx.body?.ouvrier;
    if (worker !== undefined) {
      const resource = /^r(\d+)$/.exec(String(worker));
      if (resource) {
        if (!agenda.resources.some((entry) => entry.id === Number(resource[1]))) return [422, { message: 'Ressource inconnue.' }];
        if (!event.resources.includes(Number(resource[1]))) event.resources = [Number(resource[1])];
      } else {
        if (!agenda.workers.some((entry) => entry.keycloak_id === worker)) return [422, { message: 'Ouvrier inconnu.' }];
        if (!event.workers.includes(worker)) event.workers = [worker];
      }
    }
    const length = minutesOf(event.end) - minutesOf(event.start);
    const start = minutesOf(time);
    event.day = offsetOf(date);
    event.start = time;
    event.end = timeOf(Math.min(start + length, 23 * 60 + 59));
    return { message: 'Rendez-vous déplacé.' };
  }],
  ['POST', 'gestion', '/agenda/:id/annulation', (ctx) => changeOf(ctx, (agenda, reached) => {
    for (const event of reached) event.status = 'cancelled';
    return { message: 'Rendez-vous annulé.' };
  })],
  ['DELETE', 'gestion', '/agenda/:id', (ctx) => changeOf(ctx, (agenda, reached) => {
    const gone = new Set(reached);
    agenda.events = agenda.events.filter((event) => !gone.has(event));
    return { message: 'Rendez-vous supprimé.' };
  })],
];
