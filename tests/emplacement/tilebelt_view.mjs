// The tiles a map view of width x height pixels centred on (lat, lon) at a
// whole zoom covers, by @mapbox/tilebelt: the centre's tile (pointToTile)
// and its neighbours as far as the view reaches (the centre's fractional
// tile position from pointToTileFraction, 256 pixels a tile, x wrapped
// round the world). Reads a JSON list of {lat, lon, z, width, height} as
// its argument; prints one {centre, tiles} per case, tiles as "z/x/y".
import { pointToTile, pointToTileFraction } from '@mapbox/tilebelt';

const cases = JSON.parse(process.argv[2]);
const views = cases.map(({ lat, lon, z, width, height }) => {
  const [fx, fy] = pointToTileFraction(lon, lat, z);
  const count = 2 ** z;
  const halfX = width / 2 / 256;
  const halfY = height / 2 / 256;
  const tiles = new Set();
  for (let y = Math.max(0, Math.floor(fy - halfY)); y <= Math.min(count - 1, Math.ceil(fy + halfY) - 1); y += 1) {
    for (let x = Math.floor(fx - halfX); x <= Math.ceil(fx + halfX) - 1; x += 1) {
      tiles.add(`${z}/${((x % count) + count) % count}/${y}`);
    }
  }
  const [cx, cy, cz] = pointToTile(lon, lat, z);
  return { centre: `${cz}/${cx}/${cy}`, tiles: [...tiles].sort() };
});
console.log(JSON.stringify(views));
