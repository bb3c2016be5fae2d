// The prevention module's lists (data/prevention.json): site analyses, LMRA
// and incidents, searched and filtered as the module's tabs ask, page by
// page with their "meta"; the reference lists; and the reverse geocoding of
// a position (the nearest known place of the company within 2 km).
import haversine from 'haversine';

import { safetyRecords } from './prevention_flows_routes.mjs';

const PER_PAGE = 20;

const preventionOf = (ctx) => ctx.company.prevention ?? {};

const matches = (record, q) => !q || [record.reference, record.client_name, record.address, record.created_by, record.type_labels]
  .filter(Boolean).join(' ').toLowerCase().includes(q);

// The validity filters of the analyses and the LMRA, by their code.
const analysisFilters = {
  valid: (analysis) => analysis.valid === true,
  expired: (analysis) => analysis.valid !== true,
  without_lmra: (analysis) => !analysis.lmras_count,
};
const lmraFilters = {
  valid: (lmra) => lmra.valid === true,
  expired: (lmra) => lmra.valid !== true,
  with_risk: (lmra) => (lmra.field_risks_count ?? 0) > 0,
};
const incidentFilters = {
  pending: (incident) => incident.responsible_decision == null,
  continue_with_restrictions: (incident) => incident.responsible_decision === 'continue_with_restrictions',
  stopped: (incident) => incident.responsible_decision === 'stopped',
};

const listRoute = (path, key, filterKey, filters, sortKey) => ['GET', 'gestion', path, (ctx) => {
  const code = ctx.query.get(filterKey) ?? '';
  if (code && !filters[code]) return [422, { message: 'Filtre inconnu.', errors: { [filterKey]: ['Filtre inconnu.'] } }];
  const q = (ctx.query.get('q') ?? '').trim().toLowerCase();
  const found = safetyRecords(ctx, key)
    .filter((record) => (!code || filters[code](record)) && matches(record, q))
    .sort((a, b) => String(b[sortKey]).localeCompare(String(a[sortKey])));
  const page = Math.max(1, Number(ctx.query.get('page') ?? 1) || 1);
  const last = Math.max(1, Math.ceil(found.length / PER_PAGE));
  return {
    data: found.slice((page - 1) * PER_PAGE, page * PER_PAGE),
    meta: { current_page: page, last_page: last, per_page: PER_PAGE, total: found.length },
  };
}];

export const preventionRoutes = [
  listRoute('/safety/analyses', 'analyses', 'validity', analysisFilters, 'date'),
  listRoute('/safety/lmra', 'lmras', 'validity', lmraFilters, 'date'),
  listRoute('/safety/incidents', 'incidents', 'decision', incidentFilters, 'occurred_at'),
  ['GET', 'gestion', '/safety/lists', (ctx) => ({ data: preventionOf(ctx).lists ?? {} })],
  ['GET', 'gestion', '/safety/geocode', (ctx) => {
    const latitude = Number(ctx.query.get('latitude'));
    const longitude = Number(ctx.query.get('longitude'));
    if (!Number.isFinite(latitude) || !Number.isFinite(longitude) || Math.abs(latitude) > 90 || Math.abs(longitude) > 180)
      return [422, { message: 'Position invalide.', errors: { latitude: ['Position invalide.'] } }];
    const here = { latitude, longitude };
    const nearest = (preventionOf(ctx).places ?? [])
      .map((place) => ({ place, metres: haversine(here, place, { unit: 'meter' }) }))
      .filter((entry) => entry.metres <= 2000)
      .sort((a, b) => a.metres - b.metres)[0];
    if (!nearest) return [404, { message: 'Aucune adresse connue à cette position.' }];
    const { street, street_number, postal_code, city } = nearest.place;
    return { data: { street, street_number, postal_code, city } };
  }],
];
