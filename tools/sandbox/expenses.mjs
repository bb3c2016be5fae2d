// The overhead expenses of the management backend: the list (search,
// payment, category, locking and period filters, pages of 30, with the
// right to manage, the categories and the period's totals in "meta"), the
// categories, a new expense, its payment and its lock (kept for the run).
// Sample dates are days of the current year (or days before today), so the
// default period of this year always shows them.

const pad = (n) => String(n).padStart(2, '0');
const isoDay = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const daysAgo = (days) => {
  const date = new Date();
  date.setDate(date.getDate() - days);
  return isoDay(date);
};
const dayOf = (month, day) => `${new Date().getFullYear()}-${pad(month)}-${pad(day)}`;
const today = () => isoDay(new Date());
const frenchDay = (iso) => iso.split('-').reverse().join('/');

const RECURRENCES = { none: 'Ponctuel', monthly: 'Mensuel', quarterly: 'Trimestriel', yearly: 'Annuel' };

function categoriesOf(ctx) {
  return ctx.company.expenses?.categories ?? [];
}

// The stored expense as the backend gives it: its category object, the
// overdue flag of the day and the labels.
function shown(ctx, expense) {
  const category = categoriesOf(ctx).find((c) => String(c.id) === String(expense.category_id)) ?? null;
  const overdue = expense.payment_status !== 'paid' && Boolean(expense.due_date) && expense.due_date < today();
  const { category_id: _, ...rest } = expense;
  return {
    ...rest,
    category,
    currency: 'EUR',
    overdue,
    status_label: expense.payment_status === 'paid' ? 'Payé' : overdue ? 'En retard' : 'À payer',
    recurrence_label: RECURRENCES[expense.recurrence] ?? null,
    can_lock: !expense.locked,
  };
}

function expensesOf(ctx) {
  if (ctx.state.expenses) return ctx.state.expenses;
  ctx.state.expenses = structuredClone(ctx.company.expenses?.items ?? []).map((item) => {
    const { month, day, days_ago: ago, due_month: dueMonth, due_day: dueDay, due_days_ago: dueAgo,
      payment_month: paidMonth, payment_day: paidDay, ...expense } = item;
    expense.expense_date = ago != null ? daysAgo(ago) : dayOf(month, day);
    if (dueAgo != null) expense.due_date = daysAgo(dueAgo);
    else if (dueMonth) expense.due_date = dayOf(dueMonth, dueDay);
    if (paidMonth) expense.payment_date = dayOf(paidMonth, paidDay);
    expense.recurrence ??= 'none';
    return expense;
  });
  return ctx.state.expenses;
}

const findExpense = (ctx) => expensesOf(ctx).find((e) => String(e.id) === ctx.params.id);

export const expenseRoutes = [
  ['GET', 'gestion', '/expense-categories', (ctx) => ({ data: categoriesOf(ctx) })],
  ['GET', 'gestion', '/expenses', (ctx) => {
    const get = (key) => ctx.query.get(key) ?? '';
    const q = get('q').toLowerCase();
    const found = expensesOf(ctx).map((e) => shown(ctx, e))
      .filter((e) => !q || [e.label, e.reference, e.supplier_name].some((v) => String(v ?? '').toLowerCase().includes(q)))
      .filter((e) => !get('status') || (get('status') === 'overdue' ? e.overdue : e.payment_status === get('status')))
      .filter((e) => !get('category') || String(e.category?.id) === get('category'))
      .filter((e) => !get('locked') || Boolean(e.locked) === (get('locked') === '1'))
      .filter((e) => (!get('from') || e.expense_date >= get('from')) && (!get('to') || e.expense_date <= get('to')))
      .sort((a, b) => b.expense_date.localeCompare(a.expense_date) || b.id - a.id);
    const perPage = Number(get('per_page')) || 30;
    const last = Math.max(1, Math.ceil(found.length / perPage));
    const current = Math.min(Math.max(1, Number(get('page')) || 1), last);
    const sum = (list, key = 'amount_minor') => list.reduce((total, e) => total + (Number(e[key]) || 0), 0);
    const totals = {
      period_minor: sum(found),
      pending_minor: sum(found.filter((e) => e.payment_status !== 'paid')),
      overdue_minor: sum(found.filter((e) => e.overdue)),
      excluding_tax_minor: sum(found) - sum(found, 'tax_minor'),
    };
    return { data: found.slice((current - 1) * perPage, current * perPage),
      meta: { current_page: current, last_page: last, total: found.length, can_manage: true, categories: categoriesOf(ctx), totals } };
  }],
  ['POST', 'gestion', '/expenses', (ctx) => {
    const body = ctx.body ?? {};
    const errors = {};
    if (!String(body.label ?? '').trim()) errors.label = ['Le libellé est obligatoire.'];
    if (!(Number(body.amount) > 0)) errors.amount = ['Le montant doit être supérieur à zéro.'];
    if (!/^\d{4}-\d{2}-\d{2}$/.test(String(body.expense_date ?? ''))) errors.expense_date = ['La date du frais est invalide.'];
    if (Object.keys(errors).length) return [422, { message: 'Frais invalide.', errors }];
    const expenses = expensesOf(ctx);
    const expense = {
      id: 1 + Math.max(0, ...expenses.map((e) => e.id)), label: body.label, category_id: body.expense_category_id ?? null,
      supplier_name: body.supplier_name ?? null, reference: body.reference ?? null, expense_date: body.expense_date,
      due_date: body.due_date ?? null, amount_minor: Math.round(Number(body.amount) * 100), tax_minor: Math.round((Number(body.tax) || 0) * 100),
      recurrence: body.recurrence ?? 'none', payment_status: body.payment_status === 'paid' ? 'paid' : 'pending', notes: body.notes ?? null,
      locked: false,
    };
    if (expense.payment_status === 'paid') Object.assign(expense, { payment_date: today(), payment_method: 'Virement' });
    expenses.push(expense);
    return [201, { data: shown(ctx, expense) }];
  }],
  ['POST', 'gestion', '/expenses/:id/pay', (ctx) => {
    const expense = findExpense(ctx);
    if (!expense) return [404, { message: 'Frais introuvable.' }];
    if (expense.payment_status === 'paid') return [422, { message: 'Ce frais est déjà payé.' }];
    Object.assign(expense, { payment_status: 'paid', payment_date: today(), payment_method: 'Virement' });
    return { data: shown(ctx, expense) };
  }],
  ['POST', 'gestion', '/expenses/:id/lock', (ctx) => {
    const expense = findExpense(ctx);
    if (!expense) return [404, { message: 'Frais introuvable.' }];
    Object.assign(expense, { locked: true, lock_message: `Transmis au comptable le ${frenchDay(today())}.` });
    return { data: shown(ctx, expense) };
  }],
];
