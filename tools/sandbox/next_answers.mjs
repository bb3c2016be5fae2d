// What a walk asks of a route's next answer, with the step
// `sandbox next <route> <mode>` (tests/e2e/scenarios/README.md): an answer
// the sample data never gives, planned for the next request only, so that a
// walk can show what the program does with it. Each route that takes a plan
// names its modes here and takes the plan when the request comes.
const modes = {
  // The till's checkout: `pending` answers "pending" without recording the
  // sale (Gestion down); `lost` records it, then cuts the connection unanswered.
  checkout: ['pending', 'lost'],
  // The card terminal's payment create: `lost` creates the payment (the
  // terminal takes the card), then cuts the connection unanswered.
  'terminal-payment': ['lost'],
  // The message composer's send: `lost` queues the message, then cuts the
  // connection unanswered.
  composer: ['lost'],
};

// Per data set (one per sandbox run): route → the modes planned, in order.
const plans = new WeakMap();
const plansOf = (data) => {
  if (!plans.has(data)) plans.set(data, new Map());
  return plans.get(data);
};

export function planNext(data, route, mode) {
  const known = Object.hasOwn(modes, route) ? modes[route] : null;
  if (!known) throw new Error(`the sandbox plans no answer of « ${route} » (it plans ${Object.keys(modes).join(', ')})`);
  if (!known.includes(mode)) throw new Error(`the sandbox's « ${route} » has no mode « ${mode} » (it has ${known.join(', ')})`);
  const planned = plansOf(data);
  planned.set(route, [...(planned.get(route) ?? []), mode]);
}

// The mode planned for this request of the route, or null: taken, it is gone.
export function takeNext(data, route) {
  return plansOf(data).get(route)?.shift() ?? null;
}
