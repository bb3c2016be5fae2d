// The technicians' recorded positions on the interventions backend
// (data/locations.json): each sample track falls on a day counted from the
// day the sandbox started (0 today, -1 yesterday), its points at the
// given local times of that day. Also the map's tiles, fetched without a
// sign-in token as from any tile server.
import { samplePng } from './images.mjs';
import { file } from './router.mjs';

const pad = (n) => String(n).padStart(2, '0');
const dayText = (day) => `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
const startDay = new Date();

// The sample tracks of that day, in the shape of the tracking answer.
export function tracksOfDay(company, date, start = startDay) {
  return (company.locations?.tracks ?? []).filter(({ day }) => {
    const when = new Date(start.getFullYear(), start.getMonth(), start.getDate() + day);
    return dayText(when) === date;
  }).map(({ day, points, ...track }) => {
    const positions = points.map(([latitude, longitude, time]) => ({ latitude, longitude, recorded_at: `${date}T${time}:00` }));
    return {
      ...track,
      positions,
      summary: positions.length
        ? { started_at: positions[0].recorded_at, ended_at: positions[positions.length - 1].recorded_at }
        : {},
    };
  });
}

const tile = samplePng('#DCE6D2', 256, 256);

export const locationRoutes = [
  ['GET', 'interventions', '/company/tracking', (ctx) => {
    const technician = ctx.query.get('keycloak_id');
    const tracks = tracksOfDay(ctx.company, ctx.query.get('date') ?? '')
      .filter((track) => !technician || track.keycloak_id === technician);
    return { data: { tracks } };
  }],
  ['GET', 'interventions', '/tiles/:z/:x/:y.png', () => file(tile, 'image/png'), { public: true }],
];
