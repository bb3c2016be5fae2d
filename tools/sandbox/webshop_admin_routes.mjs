// The webshop integration settings (data/webshop_settings.json) and the
// manual synchronisations of a shop: a run answers "running" to its first
// three polls, then "completed".
const SYNC_POLLS = 3;

const base = (ctx) => ctx.company.webshopSettings ?? {};
const settingsOf = (ctx) => (ctx.state.webshopSettings ??= structuredClone(base(ctx)));
const listOf = (ctx, key) => (settingsOf(ctx)[key] ??= []);
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const byId = (list, id) => list.find((item) => String(item.id) === String(id));
const nextId = (list) => list.reduce((top, item) => Math.max(top, Number(item.id) || 0), 0) + 1;
const runsOf = (ctx) => (ctx.state.webshopRuns ??= []);

// The stored values of a shop take what a form sends; secrets are kept apart, never sent back.
function patchIntegration(integration, body) {
  for (const key of ['name', 'active', 'sync_enabled', 'sync_interval_minutes']) if (key in body) integration[key] = body[key];
  if (body.settings && typeof body.settings === 'object') integration.settings = { ...(integration.settings ?? {}), ...body.settings };
  const credentials = body.payment_credentials ?? {};
  integration.payment_providers ??= {};
  if (credentials.mollie?.api_key) integration.payment_providers.mollie = { configured: true };
  if (credentials.paypal?.client_secret) integration.payment_providers.paypal = { configured: true };
}

const statusOfRun = (run) => (run.polls >= SYNC_POLLS
  ? { id: run.id, status: 'completed', progress: { percent: 100, message: 'Terminée' }, error: null, payload: run.payload, created_at: run.created_at }
  : { id: run.id, status: 'running', progress: { percent: Math.round((run.polls / SYNC_POLLS) * 100), message: '' }, error: null, payload: run.payload, created_at: run.created_at });

export const webshopAdminRoutes = [
  ['GET', 'webshop', '/settings/integrations', (ctx) => {
    const { integrations = [], printing, internalCarriers, carrierReasons, mobileReleases, ...rest } = settingsOf(ctx);
    return { ...rest, data: integrations };
  }],
  ['POST', 'webshop', '/settings/integrations', (ctx) => {
    const body = bodyOf(ctx);
    if (!String(body.name ?? '').trim() || !String(body.base_url ?? '').trim())
      return [422, { message: 'Nom et URL obligatoires.', errors: { name: ['Le nom et l’URL de la boutique sont obligatoires.'] } }];
    const integrations = listOf(ctx, 'integrations');
    const created = { id: nextId(integrations), provider: body.provider === 'shopify' ? 'shopify' : 'prestashop', name: body.name,
      active: true, sync_enabled: false, sync_interval_minutes: null, settings: {}, statuses: [], carriers: [], payment_providers: {} };
    integrations.push(created);
    return [201, { data: { id: created.id } }];
  }],
  ['PATCH', 'webshop', '/settings/integrations/:id', (ctx) => {
    const integration = byId(listOf(ctx, 'integrations'), ctx.params.id);
    if (!integration) return [404, { message: 'Boutique introuvable.' }];
    patchIntegration(integration, bodyOf(ctx));
    return { data: integration };
  }],
  ['POST', 'webshop', '/settings/integrations/:id/test', (ctx) => (byId(listOf(ctx, 'integrations'), ctx.params.id)
    ? { message: 'Connexion réussie.' } : [404, { message: 'Boutique introuvable.' }])],
  ['PUT', 'webshop', '/settings/integrations/:id/status-mappings', (ctx) => {
    const integration = byId(listOf(ctx, 'integrations'), ctx.params.id);
    if (!integration) return [404, { message: 'Boutique introuvable.' }];
    const mappings = bodyOf(ctx).mappings ?? {};
    for (const status of integration.statuses ?? []) if (String(status.id) in mappings) status.logistics_status = mappings[String(status.id)];
    return { data: integration.statuses ?? [] };
  }],
  ['POST', 'webshop', '/settings/integrations/:id/payment-providers/mollie/test', (ctx) => (
    byId(listOf(ctx, 'integrations'), ctx.params.id)?.payment_providers?.mollie?.configured === true
      ? { message: 'OK' } : [422, { message: 'Aucune clé Mollie enregistrée.' }])],
  ['POST', 'webshop', '/settings/integrations/:id/payment-providers/paypal/test', (ctx) => (
    byId(listOf(ctx, 'integrations'), ctx.params.id)?.payment_providers?.paypal?.configured === true
      ? { message: 'OK' } : [422, { message: 'Aucun identifiant PayPal enregistré.' }])],
  ['GET', 'webshop', '/settings/printing', (ctx) => ({ data: settingsOf(ctx).printing ?? { agents: [], printers: [], routes: [] } })],
  ['POST', 'webshop', '/settings/printing/agents', (ctx) => {
    const printing = (settingsOf(ctx).printing ??= { agents: [], printers: [], routes: [] });
    const name = String(bodyOf(ctx).name ?? '').trim();
    if (!name) return [422, { message: 'Nom du poste obligatoire.', errors: { name: ['Donnez un nom au poste.'] } }];
    printing.agents.push({ name, active: false, last_seen_at: null });
    return [201, { data: { server_url: 'https://webshop.sandbox.example', agent_id: `agent-${printing.agents.length}`, token: `tok-sandbox-${printing.agents.length}` } }];
  }],
  ['DELETE', 'webshop', '/settings/printing/routes/:id', (ctx) => {
    const printing = settingsOf(ctx).printing ?? { routes: [] };
    const before = printing.routes.length;
    printing.routes = printing.routes.filter((rule) => String(rule.id) !== ctx.params.id);
    return printing.routes.length === before ? [404, { message: 'Règle introuvable.' }] : { message: 'Supprimée.' };
  }],
  ['GET', 'webshop', '/settings/internal-carriers', (ctx) => ({ data: listOf(ctx, 'internalCarriers') })],
  ['PATCH', 'webshop', '/settings/internal-carriers/:id', (ctx) => {
    const carrier = byId(listOf(ctx, 'internalCarriers'), ctx.params.id);
    if (!carrier) return [404, { message: 'Transporteur introuvable.' }];
    if ('active' in bodyOf(ctx)) carrier.active = bodyOf(ctx).active === true;
    return { data: carrier };
  }],
  ['GET', 'webshop', '/settings/carrier-reasons', (ctx) => ({ data: listOf(ctx, 'carrierReasons') })],
  ['POST', 'webshop', '/settings/carrier-reasons', (ctx) => {
    const body = bodyOf(ctx);
    if (!String(body.label ?? '').trim()) return [422, { message: 'Motif obligatoire.', errors: { label: ['Le motif est obligatoire.'] } }];
    const reasons = listOf(ctx, 'carrierReasons');
    const created = { id: nextId(reasons), label: String(body.label).trim(), active: true, sort_order: Number.isInteger(body.sort_order) ? body.sort_order : null };
    reasons.push(created);
    return [201, { data: created }];
  }],
  ['PATCH', 'webshop', '/settings/carrier-reasons/:id', (ctx) => {
    const reason = byId(listOf(ctx, 'carrierReasons'), ctx.params.id);
    if (!reason) return [404, { message: 'Motif introuvable.' }];
    if ('active' in bodyOf(ctx)) reason.active = bodyOf(ctx).active === true;
    return { data: reason };
  }],
  ['DELETE', 'webshop', '/settings/carrier-reasons/:id', (ctx) => {
    const reasons = listOf(ctx, 'carrierReasons');
    const index = reasons.findIndex((reason) => String(reason.id) === ctx.params.id);
    if (index < 0) return [404, { message: 'Motif introuvable.' }];
    reasons.splice(index, 1);
    return { message: 'Supprimé.' };
  }],
  ['GET', 'webshop', '/settings/mobile-releases', (ctx) => ({ data: listOf(ctx, 'mobileReleases') })],
  ['POST', 'webshop', '/settings/mobile-releases/:id/archive', (ctx) => {
    const release = byId(listOf(ctx, 'mobileReleases'), ctx.params.id);
    if (!release) return [404, { message: 'Version introuvable.' }];
    release.archived_at ??= new Date().toISOString();
    return { data: release };
  }],
  ['GET', 'webshop', '/admin/synchronisations', (ctx) => {
    const shop = ctx.query.get('integration_id');
    const runs = runsOf(ctx).filter((run) => String(run.integration_id) === shop);
    const active = runs.find((run) => run.polls < SYNC_POLLS);
    return { runs: runs.map(statusOfRun).reverse(), activeRun: active ? statusOfRun(active) : null };
  }],
  ['POST', 'webshop', '/admin/synchronisations', (ctx) => {
    const body = bodyOf(ctx);
    const scopes = Array.isArray(body.scopes) ? body.scopes.filter((scope) => typeof scope === 'string') : [];
    if (!Number.isInteger(body.integration_id) || !scopes.length)
      return [422, { message: 'Choisissez au moins un élément à synchroniser.', errors: { scopes: ['Choisissez au moins un élément à synchroniser.'] } }];
    const runs = runsOf(ctx);
    const run = { id: runs.length + 1, integration_id: body.integration_id, payload: { scopes }, polls: 0, created_at: new Date().toISOString() };
    runs.push(run);
    return [201, { id: run.id }];
  }],
  ['GET', 'webshop', '/admin/synchronisations/:id/statut', (ctx) => {
    const run = byId(runsOf(ctx), ctx.params.id);
    if (!run) return [404, { message: 'Synchronisation introuvable.' }];
    const answer = statusOfRun(run);
    run.polls += 1;
    return answer;
  }],
];
