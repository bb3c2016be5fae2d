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
];
