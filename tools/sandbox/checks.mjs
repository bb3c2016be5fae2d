// What a walk may ask the sandbox about what it received, with the step
// `expect sandbox <check> "<text>"` (tests/e2e/scenarios/README.md): each
// check reads the state the routes left for the run (by company slug) and
// says it as one line of text.
import { receivedScans } from './stock_routes.mjs';
import { checkoutsReceived } from './till_checkouts.mjs';
import { savedReminderSections } from './reminders_routes.mjs';

const plainNumber = (value) => (value === null || value === undefined ? 'retiré' : String(value));

export const checks = {
  // The counts the inventory created last received, product by product in
  // the order first received: "<name> = <last quantity> ×<times received>".
  'inventory-scans': (states) => receivedScans(states)
    .map((entry) => `${entry.name} = ${plainNumber(entry.counted)} ×${entry.times}`).join(' | ') || 'aucun',
  // The order of the families in the dock arrangement each company saved
  // (" / " between companies, in the order they were first addressed).
  'dock-families': (states) => [...states.values()].filter((state) => state.dock)
    .map((state) => (state.dock.families ?? []).map((family) => family.id).join(', ')).join(' / ') || 'aucune',
  // The till's checkouts, one per sale uuid in the order first sent: the
  // ticket it recorded (or "non enregistrée") and how many times it was sent.
  // A sale paid twice under two uuids reads as two entries.
  'caisse-checkouts': (states, data) => checkoutsReceived(data)
    .map((seen) => `${seen.sale?.response?.document_number ?? 'non enregistrée'} ×${seen.times}`).join(' | ') || 'aucune',
  // The reminder dashboard blocks each company saved, in order (" / " between companies).
  'reminder-sections': (states) => savedReminderSections(states).join(' / ') || 'aucune',
};

// A value of a received body as a walk reads it: text as is, other values as
// JSON ("null", "12.5", "[1,2]"), "absent" when the body lacks it.
function shown(value) {
  if (value === undefined) return 'absent';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// A dotted path into a JSON body or a form's fields: "lines.0.quantity"; or
// "params.<name>", a parameter of the route's path ("/documents/:id"); or
// "query.<name>", a parameter of its query string ("/workers?sync=1").
function fieldOf(request, path) {
  const parts = path.split('.');
  let value = request.body ?? request.fields;
  if ((parts[0] === 'params' || parts[0] === 'query') && parts.length === 2) {
    value = request[parts[0]] ?? {};
    parts.shift();
  }
  for (const part of parts) {
    if (value === null || typeof value !== 'object' || !Object.hasOwn(value, part)) return undefined;
    value = value[part];
  }
  return value;
}

// `sent <METHOD> <route> <field>`: what the requests of one route (as declared
// in the route tables, "/documents/:id") carried.
//   count             how many it received;
//   distinct:<field>  how many different values that field took among them
//                     ("sans <field>" when one lacked it): a write sent again
//                     under its first idempotency key still reads "1";
//   company           the company slug the last one named;
//   params.<name>     that parameter of the last one's path;
//   query.<name>      that parameter of the last one's query string;
//   <field>           that field of the last one's body.
// "aucune requête" until the route received one (and for count, "0").
export function sentCheck(received, method, route, field) {
  const requests = received.filter((request) => request.taken && request.method === method && request.route === route);
  if (field === 'count') return String(requests.length);
  if (!requests.length) return 'aucune requête';
  if (field.startsWith('distinct:')) {
    const path = field.slice('distinct:'.length);
    const values = requests.map((request) => fieldOf(request, path));
    if (values.some((value) => value === undefined || value === null || value === '')) return `sans ${path}`;
    return String(new Set(values.map(shown)).size);
  }
  const last = requests[requests.length - 1];
  if (field === 'company') return last.slug || 'aucune';
  return shown(fieldOf(last, field));
}

// states: what the routes changed, by company slug; data: the run's data set;
// received: every request the routes took. A check's words after its name are
// its arguments ("sent POST /documents total_cents").
export function runCheck(name, states, data, received = []) {
  const [check, ...args] = name.split(' ');
  if (check === 'sent') {
    if (args.length !== 3) throw new Error(`the sandbox's check « sent » takes <METHOD> <route> <field>, not « ${args.join(' ')} »`);
    return sentCheck(received, ...args);
  }
  const named = Object.hasOwn(checks, check) && !args.length ? checks[check] : null;
  if (!named) throw new Error(`the sandbox has no check « ${name} » (it has sent, ${Object.keys(checks).join(', ')})`);
  return named(states, data);
}
