// The queue of validated daily services waiting to be encoded, on the
// interventions backend (data/interventions.json, "validatedServices"). A
// service's id is signed: below 0 a work-site service, read and processed
// with the mode "chantier", else "invoice". Processing takes it out of the
// queue for the rest of the run.
const queueOf = (ctx) => ctx.company.validatedServices ?? { client: [], details: {} };
const processedOf = (ctx) => (ctx.state.encodage ??= { processed: new Set() }).processed;

// The signed id that the path's number and the mode stand for.
const signedIdOf = (ctx) => {
  const number = Number(ctx.params.n);
  return ctx.query.get('encoding_mode') === 'chantier' ? -number : number;
};

export const encodageRoutes = [
  ['GET', 'interventions', '/daily-services/validated', (ctx) => {
    const processed = processedOf(ctx);
    const client = queueOf(ctx).client.map((item) => ({
      ...item,
      prestation: item.prestation.filter((service) => !processed.has(service.idPrestationJournaliere)),
    }));
    return { client };
  }],
  ['GET', 'interventions', '/daily-services/validated/:n', (ctx) => {
    const id = signedIdOf(ctx);
    const detail = queueOf(ctx).details[String(id)];
    if (!detail || processedOf(ctx).has(id)) return [404, { message: 'Prestation introuvable.' }];
    return detail;
  }],
  ['POST', 'interventions', '/daily-services/validated/:n/process', (ctx) => {
    const id = signedIdOf(ctx);
    if (!queueOf(ctx).details[String(id)] || processedOf(ctx).has(id)) return [404, { message: 'Prestation introuvable.' }];
    processedOf(ctx).add(id);
    return { success: true };
  }],
];
