// The technicians' planning on the interventions backend
// (data/technicians.json): the company's technicians with their colours,
// and this week's interventions, each placed on a weekday of the current
// week (0 is Monday) so that the sample data is always this week's.
const pad = (n) => String(n).padStart(2, '0');
const dayText = (day) => `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
const mondayOf = (now) => {
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  day.setDate(day.getDate() - ((day.getDay() + 6) % 7));
  return day;
};

// The sample interventions with their dates of this week, in local time.
export function planningOfWeek(company, now = new Date()) {
  const monday = mondayOf(now);
  return (company.technicianPlanning?.interventions ?? []).map(({ weekday, start, end, ...record }) => {
    const day = new Date(monday);
    day.setDate(monday.getDate() + weekday);
    const date = dayText(day);
    return { ...record, date_debut: `${date}T${start}:00`, ...(end ? { date_fin: `${date}T${end}:00` } : {}) };
  });
}

export const technicianRoutes = [
  ['GET', 'interventions', '/company/users', (ctx) => ({ data: ctx.company.technicianPlanning?.users ?? [] })],
  ['GET', 'interventions', '/interventions', (ctx) => {
    const date = ctx.query.get('date') ?? '';
    const technician = ctx.query.get('keycloak_id');
    const status = ctx.query.get('status');
    const data = planningOfWeek(ctx.company).filter((record) => record.date_debut.startsWith(`${date}T`)
      && (!technician || record.keycloak_id === technician) && (!status || record.statut?.code === status));
    return { data };
  }],
];
