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

// states: what the routes changed, by company slug; data: the run's data set.
export function runCheck(name, states, data) {
  const check = Object.hasOwn(checks, name) ? checks[name] : null;
  if (!check) throw new Error(`the sandbox has no check « ${name} » (it has ${Object.keys(checks).join(', ')})`);
  return check(states, data);
}
