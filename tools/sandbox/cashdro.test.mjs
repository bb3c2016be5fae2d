// The sandbox's CashDro: what the till's client asks, over real HTTP.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { cashdroCredentials, startCashdro, withCashdro } from './cashdro.mjs';

let machine;
const ask = async (parameters, credentials = cashdroCredentials) => {
  const query = new URLSearchParams({ name: credentials.username, password: credentials.password, ...parameters });
  const answer = await fetch(`http://${machine.host}:${machine.port}/Cashdro3WS/index.php?${query}`);
  return answer.json();
};
const poll = async (id) => (await ask({ operation: 'askOperation', operationId: id })).data.operation;
before(async () => { machine = await startCashdro(); });
after(() => machine.server.close());

test('the connection test answers only to the right credentials, a "+" in the password included', async () => {
  assert.equal(cashdroCredentials.password.includes('+'), true);
  assert.equal((await ask({ operation: 'doTest' })).code, 1);
  assert.equal((await ask({ operation: 'doTest' }, { ...cashdroCredentials, password: 'sandbox 1' })).code, -1);
});

test('a load goes through Q, E and F, counts its cash and stays pending until imported', async () => {
  const started = await ask({ operation: 'startOperation', type: '1', posid: 'caisse-atelier-1', posuser: 'Marie', aliasid: 'alias-1' });
  assert.equal(started.code, 1);
  const id = started.data;
  assert.equal((await ask({ operation: 'startOperation', type: '2', posid: 'x', posuser: 'y', aliasid: 'z' })).code, -2);
  assert.deepEqual([(await poll(id)).state, (await poll(id)).state, (await poll(id)).state], ['Q', 'E', 'F']);
  const done = await poll(id);
  assert.deepEqual([done.aliasid, done.totalin, done.totalout], ['alias-1', 5000, 0]);
  const pending = async () => (await ask({ operation: 'askPendingOperations', terminal: 'caisse-atelier-1', importManualOperations: 'false' }))
    .data.operations.map((operation) => operation.operationid);
  assert.deepEqual(await pending(), [id]);
  assert.equal((await ask({ operation: 'setOperationImported', operationId: id })).code, 1);
  assert.deepEqual(await pending(), []);
});

test('a sale takes the amount rounded up to the euro and gives the rest; a cancelled one moves nothing', async () => {
  const sale = (await ask({ operation: 'startOperation', type: '4', posid: 'p', posuser: 'u', aliasid: 'a', parameters: '{"amount":"1250"}' })).data;
  await poll(sale);
  await poll(sale);
  const done = await poll(sale);
  assert.deepEqual([done.state, done.totalin, done.totalout], ['F', 1300, 50]);
  assert.equal((await ask({ operation: 'startOperation', type: '4', posid: 'p', posuser: 'u', aliasid: 'b', parameters: '{"amount":"0"}' })).code, -3);
  const cancelled = (await ask({ operation: 'startOperation', type: '2', posid: 'p', posuser: 'u', aliasid: 'c' })).data;
  const answer = (await ask({ operation: 'finishOperation', operationId: cancelled, type: '3' })).data.operation;
  assert.deepEqual([answer.state, answer.canceled, answer.totalout], ['F', 1, 0]);
});

test('the content lists its pieces, and the till configuration points at the running machine', async () => {
  const content = await ask({ operation: 'getPiecesCurrency', currencyId: 'EUR', includeImages: '0', includeLevels: '1' });
  const pieces = JSON.parse(content.data);
  assert.equal(pieces.find((piece) => piece.Value === 200).LevelRecycler, 20);
  const config = { limits: {}, cash_machine: { name: 'CashDro atelier', timeout_seconds: 4 } };
  const pointed = withCashdro({ cashdro: { host: machine.host, port: machine.port } }, config);
  assert.deepEqual(pointed.cash_machine, { name: 'CashDro atelier', timeout_seconds: 4, host: machine.host, port: machine.port, ...cashdroCredentials });
  assert.equal(withCashdro({}, config), config);
});
