// A CashDro cash machine of the sandbox: its web service on a loopback HTTP
// port, speaking what the till's client speaks (GET /Cashdro3WS/index.php
// with the credentials and the operation in the query). Each operation goes
// from Q (waiting for cash) through E (counting) to F (done) over a few
// polls; a load counts 50,00 €, a withdrawal hands out 20,00 €, a sale takes
// the amount asked (rounded up to the euro, the rest given back) and a payout
// gives the amount asked. The till configuration points at it (withCashdro).
import { createServer } from 'node:http';

// The sample machine's credentials; the till configuration carries them.
export const cashdroCredentials = { username: 'caisse', password: 'sandbox+1' };

const pathName = '/Cashdro3WS/index.php';
const loadMinor = 5000;
const withdrawalMinor = 2000;
// The polls an operation spends waiting, then counting, before it is done.
const pollsWaiting = 1;
const pollsCounting = 1;
// What the machine holds at start: value in cents, recycler and cassette counts.
const pieces = [
  { Value: 5, LevelRecycler: 40, LevelCasete: 0 }, { Value: 10, LevelRecycler: 40, LevelCasete: 0 },
  { Value: 20, LevelRecycler: 40, LevelCasete: 0 }, { Value: 50, LevelRecycler: 30, LevelCasete: 0 },
  { Value: 100, LevelRecycler: 30, LevelCasete: 0 }, { Value: 200, LevelRecycler: 20, LevelCasete: 0 },
  { Value: 500, LevelRecycler: 10, LevelCasete: 4 }, { Value: 1000, LevelRecycler: 8, LevelCasete: 6 },
  { Value: 2000, LevelRecycler: 4, LevelCasete: 5 }, { Value: 5000, LevelRecycler: 0, LevelCasete: 2 },
];

// The machine's state and its answer to one request's query (a URLSearchParams).
export function makeCashdro(credentials = cashdroCredentials) {
  const operations = new Map();
  let next = 1001;

  const totals = (operation) => {
    if (operation.state !== 'F' || operation.canceled) return { totalin: 0, totalout: 0 };
    switch (operation.type) {
      case '1': return { totalin: loadMinor, totalout: 0 };
      case '2': return { totalin: 0, totalout: withdrawalMinor };
      case '3': return { totalin: 0, totalout: operation.amount };
      default: {
        const taken = Math.ceil(operation.amount / 100) * 100;
        return { totalin: taken, totalout: taken - operation.amount };
      }
    }
  };
  const view = (operation) => ({
    operationid: operation.id, aliasid: operation.alias, state: operation.state,
    ...totals(operation), canceled: operation.canceled ? 1 : 0, withError: 0,
  });
  const advance = (operation) => {
    if (operation.state === 'F') return;
    operation.polls += 1;
    if (operation.polls > pollsWaiting + pollsCounting) operation.state = 'F';
    else if (operation.polls > pollsWaiting) operation.state = 'E';
  };
  const known = (query) => operations.get(query.get('operationId') ?? '');

  const answer = (query) => {
    if (query.get('name') !== credentials.username || query.get('password') !== credentials.password) return { code: -1, data: 'Login failed' };
    switch (query.get('operation')) {
      case 'doTest':
        return { code: 1, data: 'OK' };
      case 'startOperation': {
        const type = query.get('type') ?? '';
        if (!['1', '2', '3', '4'].includes(type)) return { code: -99, data: 'Bad type' };
        let amount = 0;
        if (type === '3' || type === '4') {
          try {
            amount = Number.parseInt(JSON.parse(query.get('parameters') ?? '{}').amount, 10);
          } catch {
            amount = Number.NaN;
          }
          if (!Number.isInteger(amount) || amount <= 0) return { code: -3, data: 'Bad amount' };
        }
        if ([...operations.values()].some((operation) => operation.state !== 'F')) return { code: -2, data: 'Busy' };
        const id = String(next++);
        operations.set(id, { id, type, amount, alias: query.get('aliasid') ?? '', posid: query.get('posid') ?? '', state: 'Q', polls: 0,
          canceled: false, imported: false });
        return { code: 1, data: id };
      }
      case 'acknowledgeOperationId':
        return known(query) ? { code: 1, data: '' } : { code: -3, data: 'Unknown operation' };
      case 'askOperation': {
        const operation = known(query);
        if (!operation) return { code: -3, data: 'Unknown operation' };
        advance(operation);
        return { code: 1, data: { operation: view(operation) } };
      }
      case 'finishOperation': {
        const operation = known(query);
        if (!operation) return { code: -3, data: 'Unknown operation' };
        if (query.get('type') === '3' && operation.state !== 'F') operation.canceled = true;
        operation.state = 'F';
        return { code: 1, data: { operation: view(operation) } };
      }
      case 'setOperationImported': {
        const operation = known(query);
        if (!operation) return { code: -3, data: 'Unknown operation' };
        operation.imported = true;
        return { code: 1, data: '' };
      }
      case 'askPendingOperations': {
        const terminal = query.get('terminal') ?? '';
        const listed = [...operations.values()].filter((operation) => !operation.imported && (!terminal || operation.posid === terminal));
        return { code: 1, data: { operations: listed.map((operation) => ({ operationid: operation.id })) } };
      }
      case 'getPiecesCurrency':
        return { code: 1, data: JSON.stringify(pieces) };
      default:
        return { code: -99, data: 'Unknown operation' };
    }
  };
  return { answer, operations };
}

// Starts the machine on a loopback port: {server, host, port}. Its requests
// carry the credentials, so it logs none of them.
export function startCashdro() {
  const machine = makeCashdro();
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const [status, body] = req.method === 'GET' && url.pathname === pathName ? [200, machine.answer(url.searchParams)] : [404, { code: -99 }];
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  });
  server.unref();
  return new Promise((resolvePromise) => server.listen(0, '127.0.0.1', () => resolvePromise({
    server, machine, host: '127.0.0.1', port: server.address().port,
  })));
}

// A till configuration whose "cash_machine" names the sample machine: its
// address filled in with the running one's, when the sandbox runs it.
export function withCashdro(data, config) {
  const machine = config?.cash_machine;
  if (!machine || !data.cashdro) return config;
  return { ...config, cash_machine: { ...machine, host: data.cashdro.host, port: data.cashdro.port, ...cashdroCredentials } };
}
