// Every checkout the till sent in a run, by sale uuid in the order first
// sent: how many times it came and the sale it recorded. The checkout route
// writes it, the walks' check reads it (checks.mjs).
const seenByData = new WeakMap();

export function checkoutOf(data, uuid) {
  if (!seenByData.has(data)) seenByData.set(data, new Map());
  const seen = seenByData.get(data);
  if (!seen.has(uuid)) seen.set(uuid, { times: 0, sale: null });
  return seen.get(uuid);
}

export const checkoutsReceived = (data) => [...(seenByData.get(data)?.values() ?? [])];
