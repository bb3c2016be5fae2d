// The company's rights profiles (main backend) and the management texts'
// translations (gestion backend), on each company's state for the run.
// Sample data: data/rights.json ("rights" and "translations" of a company);
// the applications are the set's "userApplications".
import { readFileSync } from 'node:fs';

const sampleUsers = JSON.parse(readFileSync(new URL('./users.json', import.meta.url), 'utf8'));
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const nextId = (items) => 1 + Math.max(0, ...items.map((item) => Number(item.id) || 0));

// --- Rights profiles -------------------------------------------------------

const rightsOf = (ctx) => (ctx.state.rights ??= structuredClone(ctx.company.rights ?? { profiles: [], templates: [], customizable: [], users: [] }));
const applicationsOf = (ctx) => ctx.data.userApplications ?? [];
const userOf = (username) => sampleUsers.find((u) => u.username === username) ?? {};
const nameOf = (username) => {
  const user = userOf(username);
  return [user.given_name, user.family_name].filter(Boolean).join(' ') || user.email || username;
};
const sameRoles = (a, b) => JSON.stringify([...a].map((r) => `${r.application}/${r.role}`).sort())
  === JSON.stringify([...b].map((r) => `${r.application}/${r.role}`).sort());
// Roles as the editor sends them ({application: [codes]}) to the stored pairs.
const rolePairs = (roles) => Object.entries(roles && typeof roles === 'object' ? roles : {})
  .flatMap(([application, codes]) => (Array.isArray(codes) ? codes : []).map((role) => ({ application, role: String(role) })));

const rightsAnswer = (ctx, errors) => {
  const rights = rightsOf(ctx);
  const applications = applicationsOf(ctx);
  const exists = (pair) => applications.some((a) => a.code === pair.application && (a.roles ?? []).some((r) => r.code === pair.role));
  const profils = rights.profiles.map((profile) => {
    const template = rights.templates.find((t) => t.modele === profile.modele);
    return {
      ...profile,
      roles: profile.roles.map((pair) => ({ ...pair, disponible: exists(pair) })),
      utilisateurs: rights.users.filter((u) => u.profils.includes(profile.id)).length,
      modele: profile.modele ?? null,
      conforme_au_modele: template ? template.nom === profile.nom && template.tous_les_acces === profile.tous_les_acces
        && sameRoles(template.roles, profile.roles) : null,
    };
  });
  const answer = {
    data: {
      profils,
      applications,
      applications_personnalisables: applications.filter((a) => rights.customizable.includes(a.code)),
      utilisateurs: rights.users.map((u) => ({ keycloak_id: userOf(u.username).id ?? u.keycloak_id, personnalise: u.personnalise, roles: u.roles, profils: u.profils })),
    },
  };
  if (errors) answer.meta = { erreurs: errors };
  return answer;
};

const findProfile = (ctx) => rightsOf(ctx).profiles.find((p) => String(p.id) === ctx.params.id);
const checkedProfile = (ctx) => {
  const body = bodyOf(ctx);
  const nom = String(body.nom ?? '').trim();
  if (!nom) return [422, { message: 'Le nom du profil est obligatoire.', errors: { nom: ['Le nom du profil est obligatoire.'] } }];
  const allAccess = body.tous_les_acces === true;
  const roles = allAccess ? [] : rolePairs(body.roles);
  if (!allAccess && !roles.length) return [422, { message: 'Choisis au moins un rôle.', errors: { roles: ['Choisis au moins un rôle.'] } }];
  return { nom, description: body.description ?? null, tous_les_acces: allAccess, roles };
};
// The users holding a profile take its roles again; customised users keep
// theirs and are reported by name.
const updateHolders = (ctx, profile) => {
  const errors = {};
  for (const user of rightsOf(ctx).users.filter((u) => u.profils.includes(profile.id))) {
    if (user.personnalise) {
      errors[nameOf(user.username)] = 'Droits personnalisés : à revoir à la main.';
      continue;
    }
    const roles = Object.create(null);
    for (const pair of profile.roles) (roles[pair.application] ??= []).push(pair.role);
    user.roles = roles;
  }
  return errors;
};

// --- Translations ----------------------------------------------------------

const translationsOf = (ctx) => (ctx.state.translations ??= structuredClone(ctx.company.translations ?? []));
const findKey = (ctx) => translationsOf(ctx).find((t) => String(t.id) === ctx.params.id);
const EDITABLE = ['nl', 'en', 'es'];

// --- Company users ---------------------------------------------------------
// The users of a company as the run changed them: "active" and "disabled"
// entries naming a sample user (or carrying their own names), their roles
// per application, and the PINs set (only whether one is set is kept).

const usersStateOf = (ctx) => (ctx.state.companyUsers ??= {
  active: structuredClone(ctx.company.companyUsers ?? []),
  disabled: structuredClone(ctx.company.disabledUsers ?? []),
  pins: new Set(),
});
const keycloakIdOf = (entry) => userOf(entry.username).id ?? entry.keycloak_id;
export const companyUserOf = (entry, active = true) => {
  const user = userOf(entry.username);
  return {
    id: user.app_user_id ?? null, keycloak_id: keycloakIdOf(entry), prenom: entry.prenom ?? user.given_name ?? '',
    nom: entry.nom ?? user.family_name ?? '', email: entry.email ?? user.email ?? '', telephone: entry.telephone ?? '',
    couleur: entry.couleur ?? '', principal: Boolean(entry.principal), actif: active, applications: entry.applications ?? {},
  };
};
export const userAccessOf = (ctx) => {
  const users = usersStateOf(ctx);
  return {
    utilisateurs: users.active.map((u) => companyUserOf(u)),
    utilisateurs_desactives: users.disabled.map((u) => companyUserOf(u, false)),
    applications: applicationsOf(ctx),
  };
};
const findUser = (ctx, list = 'active') => usersStateOf(ctx)[list].find((u) => keycloakIdOf(u) === ctx.params.id);
const unknownUser = [404, { message: 'Utilisateur introuvable.' }];
const validEmail = (text) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);

const userRoutes = [
  ['GET', 'main', '/company/users', (ctx) => ({ data: userAccessOf(ctx).utilisateurs })],
  ['GET', 'main', '/company/user-access', (ctx) => ({ data: userAccessOf(ctx) })],
  ['POST', 'main', '/company/users', (ctx) => {
    const body = bodyOf(ctx);
    const email = String(body.email ?? '').trim().toLowerCase();
    if (!validEmail(email)) return [422, { message: 'Adresse e-mail invalide.', errors: { email: ['Adresse e-mail invalide.'] } }];
    const users = usersStateOf(ctx);
    const known = users.active.find((u) => companyUserOf(u).email.toLowerCase() === email);
    const roles = body.roles && typeof body.roles === 'object' ? body.roles : {};
    if (known) {
      known.applications = { ...known.applications, ...roles };
      return { data: userAccessOf(ctx), meta: { status: 'already_member', utilisateur: companyUserOf(known) } };
    }
    const sample = sampleUsers.find((u) => u.email === email);
    const entry = sample ? { username: sample.username } : { keycloak_id: `invite-${users.active.length + users.disabled.length + 1}`, email };
    Object.assign(entry, { prenom: String(body.prenom ?? '') || undefined, nom: String(body.nom ?? '') || undefined,
      telephone: String(body.telephone ?? ''), couleur: String(body.couleur ?? ''), principal: false, applications: roles });
    if (typeof body.copier_de === 'string') {
      const source = users.active.find((u) => keycloakIdOf(u) === body.copier_de);
      entry.applications = structuredClone(source?.applications ?? {});
    }
    users.disabled = users.disabled.filter((u) => keycloakIdOf(u) !== keycloakIdOf(entry));
    users.active.push(entry);
    return [201, { data: userAccessOf(ctx), meta: { status: sample ? 'attached' : 'created', invitation_sent: !sample, utilisateur: companyUserOf(entry) } }];
  }],
  ['PUT', 'main', '/company/users/:id/profile', (ctx) => {
    const user = findUser(ctx);
    if (!user) return unknownUser;
    const body = bodyOf(ctx);
    if ('email' in body && !validEmail(String(body.email))) return [422, { message: 'Adresse e-mail invalide.' }];
    for (const key of ['prenom', 'nom', 'email', 'telephone', 'couleur']) if (key in body) user[key] = String(body[key] ?? '');
    return { data: userAccessOf(ctx) };
  }],
  ['PUT', 'main', '/company/users/:id/active', (ctx) => {
    const users = usersStateOf(ctx);
    const active = bodyOf(ctx).actif === true;
    const user = findUser(ctx, active ? 'disabled' : 'active');
    if (!user) return unknownUser;
    if (!active && users.active.indexOf(user) === 0) return [422, { message: 'Vous ne pouvez pas vous désactiver vous-même.' }];
    users[active ? 'disabled' : 'active'] = users[active ? 'disabled' : 'active'].filter((u) => u !== user);
    users[active ? 'active' : 'disabled'].push(user);
    return { data: userAccessOf(ctx) };
  }],
  ['PUT', 'main', '/company/users/:id/applications/:code/roles', (ctx) => {
    const user = findUser(ctx);
    if (!user) return unknownUser;
    const application = applicationsOf(ctx).find((a) => a.code === ctx.params.code);
    if (!application) return [404, { message: 'Module introuvable.' }];
    const roles = Array.isArray(bodyOf(ctx).roles) ? bodyOf(ctx).roles.map(String) : [];
    if (roles.some((code) => !(application.roles ?? []).some((r) => r.code === code))) return [422, { message: 'Rôle inconnu pour ce module.' }];
    user.applications = { ...user.applications, [ctx.params.code]: roles };
    return { data: userAccessOf(ctx) };
  }],
  ['GET', 'main', '/company/users/:id/pin', (ctx) => (findUser(ctx) ? { data: { pin_enabled: usersStateOf(ctx).pins.has(ctx.params.id) } } : unknownUser)],
  ['PUT', 'main', '/company/users/:id/pin', (ctx) => {
    if (!findUser(ctx)) return unknownUser;
    const { pin, pin_confirmation: confirmation } = bodyOf(ctx);
    const pins = usersStateOf(ctx).pins;
    if (pin === null || pin === undefined) pins.delete(ctx.params.id);
    else if (!/^\d{6}$/.test(String(pin)) || pin !== confirmation) return [422, { message: 'Le code PIN doit compter 6 chiffres.' }];
    else pins.add(ctx.params.id);
    return { data: { pin_enabled: pins.has(ctx.params.id) } };
  }],
  ['PUT', 'main', '/company/users/:id/password', (ctx) => {
    if (!findUser(ctx)) return unknownUser;
    const { password, password_confirmation: confirmation } = bodyOf(ctx);
    if (typeof password !== 'string' || password.length < 8 || password !== confirmation) return [422, { message: 'Mot de passe refusé.' }];
    return { message: bodyOf(ctx).temporary === true ? 'Mot de passe défini, à changer à la prochaine connexion.' : 'Mot de passe défini.' };
  }],
  ['POST', 'main', '/company/users/:id/password-reset', (ctx) => {
    const user = findUser(ctx);
    return user ? { email: companyUserOf(user).email } : unknownUser;
  }],
];

// The rights card's writes: the user's rights entry (made when missing),
// and the same roles in the user access.
const rightsUserOf = (ctx) => {
  const rights = rightsOf(ctx);
  let user = rights.users.find((u) => (userOf(u.username).id ?? u.keycloak_id) === ctx.params.id);
  if (!user) {
    const sample = sampleUsers.find((u) => u.id === ctx.params.id);
    user = { ...(sample ? { username: sample.username } : { keycloak_id: ctx.params.id }), personnalise: false, roles: {}, profils: [] };
    rights.users.push(user);
  }
  return user;
};
const giveRoles = (ctx, user, roles) => {
  user.roles = structuredClone(roles);
  const entry = findUser(ctx);
  if (entry) entry.applications = { ...entry.applications, ...structuredClone(roles) };
};
const profileRoles = (ctx, ids) => {
  const roles = Object.create(null);
  for (const profile of rightsOf(ctx).profiles.filter((p) => ids.includes(p.id))) {
    const pairs = profile.tous_les_acces
      ? applicationsOf(ctx).flatMap((a) => (a.roles ?? []).map((r) => ({ application: a.code, role: r.code })))
      : profile.roles;
    for (const pair of pairs) if (!(roles[pair.application] ??= []).includes(pair.role)) roles[pair.application].push(pair.role);
  }
  return roles;
};

const rightsCardRoutes = [
  ['PUT', 'main', '/company/users/:id/roles', (ctx) => {
    if (!findUser(ctx)) return unknownUser;
    const user = rightsUserOf(ctx);
    const roles = Object.fromEntries(rolePairs(bodyOf(ctx).roles).reduce((map, pair) => map.set(pair.application, [...(map.get(pair.application) ?? []), pair.role]), new Map()));
    for (const code of rightsOf(ctx).customizable) roles[code] ??= [];
    giveRoles(ctx, user, roles);
    user.personnalise = true;
    return rightsAnswer(ctx, {});
  }],
  ['POST', 'main', '/company/users/:id/copy-rights', (ctx) => {
    if (!findUser(ctx)) return unknownUser;
    const source = usersStateOf(ctx).active.find((u) => keycloakIdOf(u) === bodyOf(ctx).copier_de);
    if (!source) return [422, { message: 'Collègue introuvable.' }];
    const fromRights = rightsOf(ctx).users.find((u) => (userOf(u.username).id ?? u.keycloak_id) === keycloakIdOf(source));
    const user = rightsUserOf(ctx);
    giveRoles(ctx, user, fromRights?.roles ?? source.applications ?? {});
    user.profils = [...(fromRights?.profils ?? [])];
    user.personnalise = fromRights?.personnalise ?? false;
    return rightsAnswer(ctx, {});
  }],
  ['PUT', 'main', '/company/users/:id/profiles', (ctx) => {
    if (!findUser(ctx)) return unknownUser;
    const ids = (Array.isArray(bodyOf(ctx).profils) ? bodyOf(ctx).profils : []).map(Number);
    if (!ids.length || ids.some((id) => !rightsOf(ctx).profiles.some((p) => p.id === id))) return [422, { message: 'Choisis au moins un profil existant.' }];
    const user = rightsUserOf(ctx);
    user.profils = ids;
    user.personnalise = false;
    giveRoles(ctx, user, profileRoles(ctx, ids));
    return rightsAnswer(ctx, {});
  }],
];

export const rightsRoutes = [
  ...userRoutes,
  ...rightsCardRoutes,
  ['GET', 'main', '/company/user-profiles', (ctx) => rightsAnswer(ctx)],
  ['POST', 'main', '/company/user-profiles/templates', (ctx) => {
    const rights = rightsOf(ctx);
    for (const template of rights.templates) {
      if (!rights.profiles.some((p) => p.modele === template.modele)) rights.profiles.push({ ...structuredClone(template), id: nextId(rights.profiles) });
    }
    return rightsAnswer(ctx, {});
  }],
  ['POST', 'main', '/company/user-profiles', (ctx) => {
    const checked = checkedProfile(ctx);
    if (Array.isArray(checked)) return checked;
    const rights = rightsOf(ctx);
    rights.profiles.push({ id: nextId(rights.profiles), modele: null, ...checked });
    return [201, rightsAnswer(ctx, {})];
  }],
  ['PUT', 'main', '/company/user-profiles/:id', (ctx) => {
    const profile = findProfile(ctx);
    if (!profile) return [404, { message: 'Profil introuvable.' }];
    const checked = checkedProfile(ctx);
    if (Array.isArray(checked)) return checked;
    Object.assign(profile, checked);
    return rightsAnswer(ctx, bodyOf(ctx).mettre_a_jour_utilisateurs === true ? updateHolders(ctx, profile) : {});
  }],
  ['DELETE', 'main', '/company/user-profiles/:id', (ctx) => {
    const profile = findProfile(ctx);
    if (!profile) return [404, { message: 'Profil introuvable.' }];
    const rights = rightsOf(ctx);
    rights.profiles = rights.profiles.filter((p) => p !== profile);
    // Those who had it keep their current rights.
    for (const user of rights.users) user.profils = user.profils.filter((id) => id !== profile.id);
    return rightsAnswer(ctx, {});
  }],
  ['POST', 'main', '/company/user-profiles/:id/reset', (ctx) => {
    const profile = findProfile(ctx);
    const template = profile && rightsOf(ctx).templates.find((t) => t.modele === profile.modele);
    if (!template) return [404, { message: 'Ce profil ne vient d’aucun modèle.' }];
    Object.assign(profile, structuredClone({ nom: template.nom, description: template.description, tous_les_acces: template.tous_les_acces, roles: template.roles }));
    return rightsAnswer(ctx, bodyOf(ctx).mettre_a_jour_utilisateurs === true ? updateHolders(ctx, profile) : {});
  }],

  ['GET', 'gestion', '/settings/translations', (ctx) => {
    const q = (ctx.query.get('q') ?? '').toLowerCase();
    const locale = ctx.query.get('locale');
    const status = ctx.query.get('status');
    const values = (item) => Object.values(item.translations ?? {});
    const found = translationsOf(ctx).filter((item) => (!q || [item.key, item.source_text, ...values(item).map((v) => v.value)]
      .some((text) => String(text ?? '').toLowerCase().includes(q)))
      && (!locale || locale === 'fr' || locale in (item.translations ?? {}))
      && (!status || values(item).some((v) => v.status === status && (!locale || locale === 'fr' || v.locale === locale))));
    const perPage = Number(ctx.query.get('per_page') ?? 50);
    const current = Number(ctx.query.get('page') ?? 1);
    const last = Math.max(1, Math.ceil(found.length / perPage));
    return { data: found.slice((current - 1) * perPage, current * perPage), meta: { current_page: current, last_page: last, total: found.length } };
  }],
  ['POST', 'gestion', '/settings/translations', (ctx) => {
    const body = bodyOf(ctx);
    const key = String(body.key ?? '').trim();
    if (!/^[A-Za-z0-9._-]+$/.test(key)) return [422, { message: 'Clé invalide.', errors: { key: ['La clé ne peut contenir que des lettres, chiffres, points, tirets et _.'] } }];
    if (translationsOf(ctx).some((t) => t.key === key)) return [422, { message: 'Clé déjà utilisée.', errors: { key: ['Cette clé existe déjà.'] } }];
    if (!String(body.source_text ?? '').trim()) return [422, { message: 'Texte source requis.', errors: { source_text: ['Le texte source est requis.'] } }];
    const locale = EDITABLE.includes(body.locale) ? body.locale : 'nl';
    const item = {
      id: nextId(translationsOf(ctx)), key, source_text: String(body.source_text).trim(), context: body.context ?? null,
      translations: { [locale]: { locale, value: String(body.value ?? ''), status: 'review' } },
    };
    translationsOf(ctx).push(item);
    return [201, { data: item }];
  }],
  ['PUT', 'gestion', '/settings/translations/:id/:locale', (ctx) => {
    const item = findKey(ctx);
    if (!item) return [404, { message: 'Clé de traduction introuvable.' }];
    if (!EDITABLE.includes(ctx.params.locale)) return [422, { message: 'Langue non modifiable.' }];
    const body = bodyOf(ctx);
    if (String(body.source_text ?? '').trim()) item.source_text = String(body.source_text).trim();
    if ('context' in body) item.context = body.context;
    // A saved translation always goes back to review.
    item.translations = { ...item.translations, [ctx.params.locale]: { locale: ctx.params.locale, value: String(body.value ?? ''), status: 'review' } };
    return { data: item };
  }],
  ['PUT', 'gestion', '/settings/translations/:id/:locale/review', (ctx) => {
    const translations = findKey(ctx)?.translations ?? {};
    const value = Object.hasOwn(translations, ctx.params.locale) ? translations[ctx.params.locale] : null;
    if (!value) return [404, { message: 'Traduction introuvable.' }];
    value.status = 'approved';
    return { data: findKey(ctx) };
  }],
  ['DELETE', 'gestion', '/settings/translations/:id', (ctx) => {
    const item = findKey(ctx);
    if (!item) return [404, { message: 'Clé de traduction introuvable.' }];
    ctx.state.translations = translationsOf(ctx).filter((t) => t !== item);
    return { data: null };
  }],
];
