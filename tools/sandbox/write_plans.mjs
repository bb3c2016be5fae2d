// What the crawl asks of the next write of any route: held until released,
// refused, cut once handled, or answered late. A plan names a route
// ("POST /documents/:id/lines", as declared, without the backend's prefix)
// or none (the next write of any route of any backend), and is taken by one
// request only. GETs and HEADs are reads: never planned.
export const PLAN_KINDS = ['hold', 'refuse', 'cut', 'late'];
// Past the program's time limit for an answer's head (20 s).
export const DEFAULT_LATE_MS = 25_000;
export const REFUSAL = { message: 'Refusé par le bac à sable.' };

const isWrite = (method) => method !== 'GET' && method !== 'HEAD';

// declared: the routes' "METHOD /path" as their tables declare them, to
// refuse a plan no request could ever take.
export function makeWritePlans(declared) {
  const writes = new Set([...declared].filter((route) => isWrite(route.split(' ')[0])));
  let plans = [];
  let held = [];
  return {
    plan({ plan, route, delay_ms: delay }) {
      if (!PLAN_KINDS.includes(plan)) throw new Error(`the sandbox has no plan « ${plan} » (it has ${PLAN_KINDS.join(', ')})`);
      if (route !== undefined && (typeof route !== 'string' || !writes.has(route))) {
        throw new Error(`the sandbox has no write route « ${route} » (a route is "METHOD /path" as its table declares it, GET excluded)`);
      }
      if (delay !== undefined && (plan !== 'late' || !Number.isInteger(delay) || delay < 0)) {
        throw new Error('delay_ms is a whole number of milliseconds, for a late plan only');
      }
      plans.push({ plan, route, delayMs: delay ?? DEFAULT_LATE_MS });
    },
    // The plan this request takes, or null: taken, it is gone.
    take(method, path) {
      if (!isWrite(method)) return null;
      const index = plans.findIndex((p) => p.route === undefined || p.route === `${method} ${path}`);
      return index < 0 ? null : plans.splice(index, 1)[0];
    },
    unplan() {
      const dropped = plans.length;
      plans = [];
      return dropped;
    },
    // Resolves once the request is released; then it is handled and answered.
    hold() {
      return new Promise((resolve) => held.push(resolve));
    },
    // Every held request handled and answered, one after the other in the
    // order they came; resolves with how many once the last is answered.
    async release() {
      const now = held;
      held = [];
      for (const go of now) await new Promise((answered) => go(answered));
      return now.length;
    },
  };
}

// A long text of the record (an upload's base64) said by its length only:
// the record goes back to the program as one line.
const RECORD_TEXT_LIMIT = 1000;
function shortened(value) {
  if (typeof value === 'string') {
    return value.length > RECORD_TEXT_LIMIT ? `${value.slice(0, 80)}… (${value.length} caractères)` : value;
  }
  if (Array.isArray(value)) return value.map(shortened);
  if (value !== null && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, shortened(v)]));
  return value;
}

// The record from index `from` on, as the crawl reads it.
export function recordFrom(received, from) {
  if (!Number.isInteger(from) || from < 0) throw new Error('requests takes the index to read from, a whole number');
  return {
    total: received.length,
    requests: received.slice(from).map((r) => ({
      i: r.i, method: r.method, route: r.route, path: r.path, slug: r.slug,
      body: shortened(r.body ?? (r.fields && Object.keys(r.fields).length ? r.fields : null)),
      query: r.query, answered: r.answered, status: r.status,
    })),
  };
}
