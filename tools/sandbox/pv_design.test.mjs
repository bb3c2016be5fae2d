// The photovoltaic design routes of the sandbox: the design data, the
// verdict of a calculation and the quote made, then updated, from it.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { loadData } from './router.mjs';
import { backends, createRouter } from './routes.mjs';

const dataDir = new URL('./data/', import.meta.url).pathname;
const base = Object.values(backends).find((b) => b.name === 'gestion').prefix;
let server;
let origin;
const call = (path, init = {}, company = 'boulangerie-dupont') => fetch(`${origin}${base}${path}`, {
  ...init,
  headers: { Authorization: 'Bearer sandbox-test', 'X-Vortan-Company-Slug': company, 'Content-Type': 'application/json', ...init.headers },
}).then(async (answer) => ({ status: answer.status, body: await answer.json() }));
const post = (path, body, company) => call(path, { method: 'POST', body: JSON.stringify(body) }, company);

before(async () => {
  server = createServer(createRouter(loadData(dataDir)));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

const MODULE = '5d0c9a10-0000-4000-8000-000000000425';
const INVERTER = '5d0c9a10-0000-4000-8000-000000005000';
const face = (name, width, length) => ({ name, orientation: 'sud', width_m: width, length_on_slope_m: length, slope_deg: 35 });
const payload = (faces, verified) => ({
  module_product_uuid: MODULE, inverter_product_uuid: INVERTER, battery_product_uuid: null, battery_quantity: 1,
  rail_product_uuid: '5d0c9a10-0000-4000-8000-00000000a042', hook_product_uuid: null, end_clamp_product_uuid: null, mid_clamp_product_uuid: null,
  module_count: 12, modules_per_string: null, max_strings_per_mppt: null, module_wp: 425, module_width_mm: 1134, module_length_mm: 1722,
  module_v_system_v: null, faces, layout: { orientation: 'portrait', edge_margin_m: 0.2 }, inverter: { n_mppt: 2, kw_ac: 5, verified },
});

test('the design data of the photovoltaic survey and of the other company', async () => {
  const design = (await call('/surveys/301/pv-design')).body.data;
  assert.equal(design.survey.document_number, 'REL-2026-0301');
  assert.equal(design.faces.length, 2);
  assert.equal(design.faces[1].width_m, null);
  assert.deepEqual(design.groups.inverters.map((inverter) => inverter.attributes.every((a) => a.code.startsWith('pv_'))), [true, true]);
  assert.equal(design.groups.inverters[1].purchase_price, 'abc');
  assert.ok(design.groups.batteries.every((battery) => battery.purchase_price === undefined));
  assert.equal(design.existing_quote, undefined);
  assert.equal(design.tax_rules.length, 2);
  assert.equal((await call('/surveys/302/pv-design')).status, 404);
  const other = (await call('/surveys/401/pv-design', {}, 'menuiserie-martin')).body.data;
  assert.equal(other.catalogue_error, 'Le service Produits ne répond pas');
  assert.equal((await post('/surveys/401/pv-design/calculate', payload([], 1), 'menuiserie-martin')).status, 503);
});

test('a calculation stores a design whose verdict follows the measures and the profile', async () => {
  const partial = await post('/surveys/301/pv-design/calculate', payload([face('Sud', 9.6, 5.2), face('Est', null, null)], 1));
  assert.equal(partial.status, 200);
  const result = partial.body.data.design.result;
  assert.equal(result.status, 'a_verifier');
  assert.deepEqual(result.layout.faces.map((f) => f.status), ['conforme', 'a_verifier']);
  assert.equal(result.layout.totals.modules, 12);
  assert.equal(result.layout.totals.power_wp, 5100);
  assert.ok(result.array.checks.some((check) => check.status === 'a_verifier'));
  const whole = await post('/surveys/301/pv-design/calculate', payload([face('Sud', 9.6, 5.2)], 1));
  assert.equal(whole.body.data.design.result.status, 'conforme');
  assert.ok(whole.body.data.design.input.inverter.verified_at);
  const unverified = await post('/surveys/301/pv-design/calculate', payload([face('Sud', 9.6, 5.2)], 0));
  assert.equal(unverified.body.data.design.result.status, 'a_verifier');
  assert.equal((await call('/surveys/301/pv-design')).body.data.design.result.status, 'a_verifier');
  const refused = await post('/surveys/301/pv-design/calculate', { ...payload([], 1), module_product_uuid: null });
  assert.equal(refused.status, 422);
});

test('the quote is made once, then updated, and opens by its uuid', async () => {
  assert.equal((await post('/surveys/301/pv-design/quote', { tax_rule_uuid: 'x', margin_rate: 0.3 })).status, 422);
  const made = await post('/surveys/301/pv-design/quote', { tax_rule_uuid: '7c0e5b1a-0000-4000-8000-000000000021', margin_rate: 0.3 });
  assert.equal(made.status, 201);
  const quote = made.body.data.quote;
  assert.match(quote.document_number, /^DEV-2026-\d{4}$/);
  // 12 modules at 118,40 €, the inverter at 812,50 €, 4 rails at 31,90 €, plus 30 %: 3 069,17 €, and 21 % of it.
  assert.equal(quote.total_minor, 306917 + 64453);
  const again = await post('/surveys/301/pv-design/quote', { tax_rule_uuid: '7c0e5b1a-0000-4000-8000-000000000006', margin_rate: 0 });
  assert.equal(again.body.data.quote.uuid, quote.uuid);
  assert.equal((await call('/surveys/301/pv-design')).body.data.existing_quote.total_minor, again.body.data.quote.total_minor);
  const detail = await call(`/quotes/${quote.uuid}`);
  assert.equal(detail.status, 200);
  assert.equal(detail.body.data.document_number, quote.document_number);
});

test('the quote applies the rate of the rule it names, on exact amounts', async () => {
  // Worked by hand, in cents: the costs 11 840, 81 250 and 3 190, times 12, 1 and 4.
  const cases = [
    // 15 % puts the inverter and the rail on a half cent (93 437,5 and 3 668,5), which doubles leave below the half.
    { margin: 0.15, rule: '21', units: [13616, 93438, 3669], subtotal: 271506, tax: 57016 },
    { margin: 0.15, rule: '6', units: [13616, 93438, 3669], subtotal: 271506, tax: 16290 },
    // 21 % of 3 069,17 € is 644,5257 €; 6 % of 2 360,90 € is 141,654 €.
    { margin: 0.3, rule: '21', units: [15392, 105625, 4147], subtotal: 306917, tax: 64453 },
    { margin: 0, rule: '6', units: [11840, 81250, 3190], subtotal: 236090, tax: 14165 },
  ];
  for (const { margin, rule, units, subtotal, tax } of cases) {
    const uuid = `7c0e5b1a-0000-4000-8000-0000000000${rule.padStart(2, '0')}`;
    const made = await post('/surveys/301/pv-design/quote', { tax_rule_uuid: uuid, margin_rate: margin });
    assert.equal(made.status, 201);
    const quote = (await call(`/quotes/${made.body.data.quote.uuid}`)).body.data;
    const label = `${margin} ${rule}`;
    assert.deepEqual(quote.lines.map((line) => line.unit_price_minor), units, label);
    assert.deepEqual(quote.lines.map((line) => line.total_minor), [12 * units[0], units[1], 4 * units[2]], label);
    assert.deepEqual([quote.subtotal_minor, quote.tax_minor, quote.total_minor], [subtotal, tax, subtotal + tax], label);
    assert.equal(made.body.data.quote.total_minor, subtotal + tax, label);
  }
});
