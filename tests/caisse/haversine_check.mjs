// The distances the npm haversine package gives, in metres, for the till
// tests to compare with: each argument is "lat1,lon1,lat2,lon2"; one line each.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const haversine = createRequire(join(root, 'package.json'))('haversine');
const lines = process.argv.slice(2).map((pair) => {
  const [lat1, lon1, lat2, lon2] = pair.split(',').map(Number);
  return haversine({ latitude: lat1, longitude: lon1 }, { latitude: lat2, longitude: lon2 }, { unit: 'meter' }).toPrecision(17);
});
process.stdout.write(lines.join('\n') + '\n');
