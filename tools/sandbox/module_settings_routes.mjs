// The module settings of the sandbox: the company's modules in Vortan, the
// manual product order and the clients' store-customer switch, changed per
// company for the run.
const flagOf = (ctx, key) => ctx.body && typeof ctx.body === 'object' && ctx.body[key] === true;

export const moduleSettingsRoutes = [
  ['GET', 'gestion', '/settings/modules', (ctx) => ({ data: ctx.company.settingsModules ?? [] })],
  ['GET', 'gestion', '/products/order-settings', (ctx) => {
    ctx.state.productOrder ??= ctx.company.manageProductOrder === true;
    return { data: { manage_product_order: ctx.state.productOrder } };
  }],
  ['PUT', 'gestion', '/products/order-settings', (ctx) => {
    ctx.state.productOrder = flagOf(ctx, 'manage_product_order');
    return { data: { manage_product_order: ctx.state.productOrder } };
  }],
  ['GET', 'clients', '/settings', (ctx) => {
    ctx.state.clientsSettings ??= structuredClone(ctx.company.clientsSettings ?? { show_store_customers: false });
    return { data: ctx.state.clientsSettings };
  }],
  ['PUT', 'clients', '/settings', (ctx) => {
    ctx.state.clientsSettings ??= structuredClone(ctx.company.clientsSettings ?? {});
    ctx.state.clientsSettings.show_store_customers = flagOf(ctx, 'show_store_customers');
    return { data: ctx.state.clientsSettings };
  }],
];
