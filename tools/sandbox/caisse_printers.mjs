// The till's printers in the sandbox: a receipt printer and a label printer
// on raw TCP, each connection's bytes kept as one file of the run's folder;
// every sample till is pointed at them.
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

// One listener; connection n of it lands in <folder>/<name>-<n>.bin.
function startRawPrinter(folder, name, onStream) {
  let count = 0;
  const server = createServer((socket) => {
    const chunks = [];
    const file = join(folder, `${name}-${++count}.bin`);
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => {
      const bytes = Buffer.concat(chunks);
      writeFileSync(file, bytes);
      onStream?.(file, bytes);
    });
    socket.on('error', () => {});
  });
  server.unref();
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, host: '127.0.0.1', port: server.address().port })));
}

// Starts both printers and writes them into every till configuration of data.
export async function startTillPrinters(folder, data, onStream) {
  const receipt = await startRawPrinter(folder, 'imprimante-ticket', onStream);
  const label = await startRawPrinter(folder, 'imprimante-etiquettes', onStream);
  for (const company of Object.values(data.byCompany ?? {})) {
    const config = company.caisse?.config;
    if (!config) continue;
    config.settings ??= {};
    config.settings.printer = {
      ...config.settings.printer, enabled: true, host: receipt.host, port: receipt.port, paper_mm: 80, open_drawer_on_cash: true,
    };
    config.settings.labels = { enabled: true, host: label.host, port: label.port, width_mm: 50, height_mm: 25, copies: 1 };
  }
  return { receipt, label, close: () => { receipt.server.close(); label.server.close(); } };
}
