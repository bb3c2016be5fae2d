// One port per backend, all served by the same HTTP(S) server, so that a
// walk can take one backend away while the others go on answering. A
// backend that is down keeps its port (nothing else can take it meanwhile)
// but resets every connection as soon as it is made, before any byte of TLS
// or HTTP: to the program, the server is out of reach, not answering an
// error. The connections open when it goes down are cut the same way.
import { createServer } from 'node:net';
import { Server as TlsServer } from 'node:tls';

// names: the backends' names; server: an http or https server that does
// not listen itself. Resolves once every port listens.
export async function startBackendListeners(names, server, { host = '127.0.0.1' } = {}) {
  const listeners = new Map();
  for (const name of names) {
    const listener = { name, down: false, sockets: new Set() };
    listener.tcp = createServer((socket) => {
      if (listener.down) {
        socket.resetAndDestroy();
        return;
      }
      listener.sockets.add(socket);
      socket.once('close', () => listener.sockets.delete(socket));
      server.emit('connection', socket);
    });
    await new Promise((resolve, reject) => {
      listener.tcp.once('error', reject);
      listener.tcp.listen(0, host, resolve);
    });
    listener.origin = `${server instanceof TlsServer ? 'https' : 'http'}://${host}:${listener.tcp.address().port}`;
    listeners.set(name, listener);
  }
  const named = (name) => {
    const listener = listeners.get(name);
    if (!listener) throw new Error(`the sandbox has no backend « ${name} » (it has ${[...listeners.keys()].join(', ')})`);
    return listener;
  };
  return {
    origins: Object.fromEntries([...listeners].map(([name, listener]) => [name, listener.origin])),
    isDown: (name) => named(name).down,
    setDown(name, down) {
      const listener = named(name);
      listener.down = down;
      if (down) for (const socket of listener.sockets) socket.resetAndDestroy();
    },
    close() {
      for (const listener of listeners.values()) {
        listener.tcp.close();
        for (const socket of listener.sockets) socket.destroy();
      }
    },
  };
}
