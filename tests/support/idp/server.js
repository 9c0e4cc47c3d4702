// OpenID Connect provider for the sign-in tests and the demo. Serves HTTPS on 127.0.0.1 only,
// with the certificate it is given, on a port the system chooses unless --port names one.
//
//   node server.js --cert FILE --key FILE --ready FILE [--port N] [--accounts FILE]
//
// When it accepts connections it writes one JSON line to the ready file:
//   {"issuer": "https://127.0.0.1:PORT", "admin": "https://127.0.0.1:PORT/test-admin/SECRET", "pid": N}
//
// A person in a real browser gets pages to sign in and to consent (pages.js). Without
// --accounts they pick one of the test users; with --accounts (the demo) they type a login and
// password of that file, {"accounts": [{"login", "password", "name", "email", "groups"}]}, every
// sign-in asks for them again, and none of the test surface below exists.
//
// Test surface (nothing of it exists in a real provider):
// - The browser names the user who is "already signed in" with the request header
//   "X-Test-User: <id>" on the interaction page; "X-Test-Decision: deny" refuses the
//   authorization as a provider policy would (error=access_denied to the redirect URI).
// - {admin}/users (POST, JSON profile) creates a fresh user and answers {"id": ...}, so tests
//   that change a user never disturb tests running in parallel with the built-in users.
//   Profile fields: name, preferred_username, email, groups, access_token_ttl, id_token_ttl.
// - {admin}/users/<id>/remove-group (POST, {"group": ...}) takes a group away from a user.
// - {admin}/users/<id>/revoke-refresh-tokens (POST) revokes every refresh token of a user.
// - {origin}/variants/<name> is an issuer whose discovery document misbehaves:
//   "issuer-slash" reports its issuer with a trailing slash; "issuer-foreign" reports another
//   issuer altogether. The endpoints it lists are the real provider's.
import { createHash, generateKeyPairSync, randomBytes, timingSafeEqual } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { createServer } from 'node:https';
import process from 'node:process';

import Provider, { interactionPolicy } from 'oidc-provider';

import { consentPage, loginPage, pickerPage } from './pages.js';

const CLIENT_ID = 'corvane-crm';
const ADMIN_GROUP = 'corvane_crm_admin';
const EMPLOYEE_GROUP = 'corvane_crm_employee';

function argument(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  if (index < 0 || index + 1 >= process.argv.length) {
    if (fallback !== undefined) return fallback;
    console.error(`missing --${name}`);
    process.exit(2);
  }
  return process.argv[index + 1];
}

const accountsFile = argument('accounts', '');
const demo = accountsFile !== '';

let users = new Map([
  ['employee', {
    name: 'Ирина Сотрудникова', preferred_username: 'employee', email: 'employee@corvane.test',
    groups: [EMPLOYEE_GROUP, 'sales'],
  }],
  ['admin', {
    name: 'Админ Админов', preferred_username: 'admin', email: 'admin@corvane.test',
    groups: ['support', ADMIN_GROUP, EMPLOYEE_GROUP],
  }],
  ['outsider', {
    name: 'Посторонний', preferred_username: 'outsider', email: 'outsider@corvane.test',
    groups: ['marketing'],
  }],
]);
let userSerial = 0;
// The demo's passwords by login.
const passwords = new Map();

function loadAccounts(file) {
  const { accounts } = JSON.parse(readFileSync(file, 'utf8'));
  users = new Map();
  for (const { login, password, ...profile } of accounts) {
    if (!login || !password || !Array.isArray(profile.groups)) {
      console.error(`${file}: every account needs a login, a password and a list of groups`);
      process.exit(2);
    }
    users.set(login, { preferred_username: login, ...profile });
    passwords.set(login, password);
  }
}

function passwordMatches(login, password) {
  const expected = passwords.get(login);
  if (expected === undefined || typeof password !== 'string') return false;
  const digest = (text) => createHash('sha256').update(text, 'utf8').digest();
  return timingSafeEqual(digest(expected), digest(password));
}

// Keeps everything in memory like the package's own adapter, but lets the admin surface find a
// user's refresh tokens.
const storage = new Map();
class TestAdapter {
  constructor(model) { this.model = model; }

  key(id) { return `${this.model}:${id}`; }

  entry(key) {
    const item = storage.get(key);
    if (item && item.expiresAt && item.expiresAt <= Date.now()) {
      storage.delete(key);
      return undefined;
    }
    return item;
  }

  async upsert(id, payload, expiresIn) {
    storage.set(this.key(id), {
      model: this.model, payload, expiresAt: expiresIn ? Date.now() + expiresIn * 1000 : 0,
    });
  }

  async find(id) { return this.entry(this.key(id))?.payload; }

  async findByUid(uid) {
    for (const [key, item] of storage) {
      if (item.model === this.model && item.payload.uid === uid) return this.entry(key)?.payload;
    }
    return undefined;
  }

  async findByUserCode(userCode) {
    for (const [key, item] of storage) {
      if (item.model === this.model && item.payload.userCode === userCode) return this.entry(key)?.payload;
    }
    return undefined;
  }

  async consume(id) {
    const item = this.entry(this.key(id));
    if (item) item.payload.consumed = Math.floor(Date.now() / 1000);
  }

  async destroy(id) { storage.delete(this.key(id)); }

  async revokeByGrantId(grantId) {
    for (const [key, item] of storage) {
      if (item.payload.grantId === grantId) storage.delete(key);
    }
  }
}

function accountOf(ctx) {
  return users.get(ctx.oidc?.entities?.Account?.accountId ?? ctx.oidc?.account?.accountId);
}

function jwks() {
  const { privateKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  return { keys: [{ ...privateKey.export({ format: 'jwk' }), kid: 'test-key', use: 'sig', alg: 'RS256' }] };
}

// The demo asks for the password at every sign-in, so a person can switch accounts after
// signing out of the application (which tells the provider nothing).
function demoPolicy() {
  const policy = interactionPolicy.base();
  policy.get('login').checks.add(new interactionPolicy.Check('demo_fresh_login',
    'every sign-in asks for the password',
    (ctx) => (ctx.oidc.result?.login ? interactionPolicy.Check.NO_NEED_TO_PROMPT
      : interactionPolicy.Check.REQUEST_PROMPT)));
  return policy;
}

function configuration() {
  return {
    adapter: TestAdapter,
    clients: [{
      client_id: CLIENT_ID,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
      // A native client's loopback redirect matches on any port.
      redirect_uris: ['http://127.0.0.1/oauth/callback'],
    }],
    pkce: { methods: ['S256'], required: () => true },
    scopes: ['openid', 'profile', 'email', 'offline_access'],
    claims: {
      openid: ['sub'],
      profile: ['name', 'preferred_username', 'groups'],
      email: ['email'],
    },
    cookies: { keys: [randomBytes(32).toString('hex')] },
    jwks: jwks(),
    features: {
      devInteractions: { enabled: false },
      userinfo: { enabled: true },
      revocation: { enabled: true },
    },
    routes: { authorization: '/auth', token: '/token', userinfo: '/me', jwks: '/jwks' },
    interactions: {
      url: (ctx, interaction) => `/interaction/${interaction.uid}`,
      ...(demo ? { policy: demoPolicy() } : {}),
    },
    // The client never sends prompt=consent, yet it is a public native client that lives on
    // refresh tokens, as it does with the real provider.
    issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
    rotateRefreshToken: () => true,
    expiresWithSession: async () => false,
    ttl: {
      AccessToken: (ctx) => accountOf(ctx)?.access_token_ttl ?? 3600,
      IdToken: (ctx) => accountOf(ctx)?.id_token_ttl ?? 3600,
      AuthorizationCode: 60,
      Grant: 24 * 3600,
      Interaction: 600,
      RefreshToken: 24 * 3600,
      Session: 24 * 3600,
    },
    findAccount: async (ctx, id) => {
      if (!users.has(id)) return undefined;
      return {
        accountId: id,
        async claims() {
          const user = users.get(id);
          const claims = { sub: id, groups: [...user.groups] };
          for (const field of ['name', 'preferred_username', 'email']) {
            if (user[field] !== undefined) claims[field] = user[field];
          }
          return claims;
        },
      };
    },
    renderError: async (ctx, out) => {
      ctx.type = 'text/plain; charset=utf-8';
      ctx.body = `${out.error}: ${out.error_description ?? ''}`;
    },
  };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > 65536) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function send(res, status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json',
    'Cache-Control': 'no-store',
  });
  res.end(text);
}

function sendPage(res, status, html) {
  res.writeHead(status, {
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-store',
    'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'",
    'X-Frame-Options': 'DENY',
    'Referrer-Policy': 'no-referrer',
  });
  res.end(html);
}

async function grantConsent(provider, req, res, details) {
  const { prompt, params } = details;
  const grant = details.grantId
    ? await provider.Grant.find(details.grantId)
    : new provider.Grant({ accountId: details.session.accountId, clientId: params.client_id });
  const missing = prompt.details;
  if (missing.missingOIDCScope) grant.addOIDCScope(missing.missingOIDCScope.join(' '));
  if (missing.missingOIDCClaims) grant.addOIDCClaims(missing.missingOIDCClaims);
  if (missing.missingResourceScopes) {
    for (const [indicator, scope] of Object.entries(missing.missingResourceScopes)) {
      grant.addResourceScope(indicator, scope.join(' '));
    }
  }
  const grantId = await grant.save();
  await provider.interactionFinished(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
}

async function deny(provider, req, res) {
  await provider.interactionFinished(req, res, {
    error: 'access_denied', error_description: 'The user is not allowed to use this application',
  }, { mergeWithLastSubmission: false });
}

async function finishLogin(provider, req, res, accountId) {
  await provider.interactionFinished(req, res, { login: { accountId } }, { mergeWithLastSubmission: false });
}

// The tests' browser names its user in a header and never sees a page.
async function scriptedInteraction(provider, req, res, details) {
  if (req.headers['x-test-decision'] === 'deny') {
    await deny(provider, req, res);
    return;
  }
  const { prompt } = details;
  if (prompt.name === 'login') {
    const user = req.headers['x-test-user'];
    if (!user || !users.has(user)) {
      send(res, 400, `unknown test user: ${user ?? '(none)'}`);
      return;
    }
    await finishLogin(provider, req, res, user);
    return;
  }
  if (prompt.name === 'consent') {
    await grantConsent(provider, req, res, details);
    return;
  }
  send(res, 400, `unexpected prompt: ${prompt.name}`);
}

// GET /interaction/UID shows the page of the pending prompt; its form posts to
// /interaction/UID/login or /interaction/UID/confirm.
async function personInteraction(provider, req, res, details, step) {
  const { prompt, params, uid } = details;
  const base = `/interaction/${uid}`;
  const clientId = params.client_id;
  const form = req.method === 'POST' ? new URLSearchParams(await readBody(req)) : null;
  const login = (error = '', typed = '') => sendPage(res, 200, loginPage({
    action: `${base}/login`, clientId, login: typed, error,
    hint: 'Демонстрационные учётные записи и их пароли напечатаны в терминале, где запущен scripts/demo.sh.',
  }));

  if (prompt.name === 'login' && step === '' && req.method === 'GET') {
    if (demo) {
      login();
    } else {
      const accounts = [...users].map(([id, user]) => ({ id, name: user.name, groups: user.groups }));
      sendPage(res, 200, pickerPage({ action: `${base}/login`, clientId, accounts }));
    }
    return;
  }
  if (prompt.name === 'login' && step === '/login' && form) {
    const accountId = demo ? form.get('login') ?? '' : form.get('account') ?? '';
    const accepted = demo ? passwordMatches(accountId, form.get('password')) : users.has(accountId);
    if (!accepted) {
      login('Неверный логин или пароль.', accountId);
      return;
    }
    await finishLogin(provider, req, res, accountId);
    return;
  }
  if (prompt.name === 'consent' && step === '' && req.method === 'GET') {
    const scopes = prompt.details.missingOIDCScope ?? String(params.scope ?? '').split(' ');
    const accountName = users.get(details.session?.accountId)?.name ?? details.session?.accountId;
    sendPage(res, 200, consentPage({ action: `${base}/confirm`, clientId, accountName, scopes }));
    return;
  }
  if (prompt.name === 'consent' && step === '/confirm' && form) {
    if (form.get('decision') === 'allow') await grantConsent(provider, req, res, details);
    else await deny(provider, req, res);
    return;
  }
  // A page left open from an earlier step, or a form sent twice.
  send(res, 400, 'Эта страница входа устарела. Начните вход в приложении заново.');
}

async function interaction(provider, req, res, path) {
  const [, , uid, ...rest] = path.split('/');
  const details = await provider.interactionDetails(req, res);
  if (details.uid !== uid) {
    send(res, 400, 'Эта страница входа устарела. Начните вход в приложении заново.');
    return;
  }
  const scripted = !demo && (req.headers['x-test-user'] !== undefined
    || req.headers['x-test-decision'] !== undefined);
  if (scripted) await scriptedInteraction(provider, req, res, details);
  else await personInteraction(provider, req, res, details, rest.length ? `/${rest.join('/')}` : '');
}

function revokeRefreshTokens(accountId) {
  let count = 0;
  for (const [key, item] of storage) {
    if (item.model === 'RefreshToken' && item.payload.accountId === accountId) {
      storage.delete(key);
      count += 1;
    }
  }
  return count;
}

async function admin(req, res, path) {
  if (req.method !== 'POST') {
    send(res, 405, { error: 'POST only' });
    return;
  }
  let body = {};
  const text = await readBody(req);
  if (text) body = JSON.parse(text);

  if (path === '/users') {
    userSerial += 1;
    const id = `user-${userSerial}-${randomBytes(4).toString('hex')}`;
    const user = { groups: [] };
    for (const field of ['name', 'preferred_username', 'email', 'groups', 'access_token_ttl', 'id_token_ttl']) {
      if (body[field] !== undefined) user[field] = body[field];
    }
    if (!Array.isArray(user.groups)) {
      send(res, 400, { error: 'groups must be a list' });
      return;
    }
    users.set(id, user);
    send(res, 200, { id });
    return;
  }
  const match = /^\/users\/([^/]+)\/(remove-group|revoke-refresh-tokens)$/.exec(path);
  const user = match && users.get(decodeURIComponent(match[1]));
  if (!user) {
    send(res, 404, { error: 'no such user or operation' });
    return;
  }
  if (match[2] === 'remove-group') {
    user.groups = user.groups.filter((group) => group !== body.group);
    send(res, 200, { groups: user.groups });
  } else {
    send(res, 200, { revoked: revokeRefreshTokens(decodeURIComponent(match[1])) });
  }
}

function variant(res, origin, name, rest) {
  const issuers = {
    'issuer-slash': `${origin}/variants/issuer-slash/`,
    'issuer-foreign': `${origin}/variants/elsewhere`,
  };
  if (!(name in issuers) || rest !== '/.well-known/openid-configuration') {
    send(res, 404, { error: 'no such variant' });
    return;
  }
  send(res, 200, {
    issuer: issuers[name],
    authorization_endpoint: `${origin}/auth`,
    token_endpoint: `${origin}/token`,
    userinfo_endpoint: `${origin}/me`,
    jwks_uri: `${origin}/jwks`,
    response_types_supported: ['code'],
    subject_types_supported: ['public'],
    id_token_signing_alg_values_supported: ['RS256'],
  });
}

function main() {
  const cert = readFileSync(argument('cert'));
  const key = readFileSync(argument('key'));
  const readyFile = argument('ready');
  const port = Number(argument('port', '0'));
  if (demo) loadAccounts(accountsFile);
  const adminSecret = randomBytes(16).toString('hex');
  const adminPrefix = `/test-admin/${adminSecret}`;

  let provider;
  let handler;
  const server = createServer({ cert, key }, (req, res) => {
    const path = req.url.split('?')[0];
    const done = (error) => {
      if (!res.headersSent) send(res, 500, { error: String(error?.message ?? error) });
      else res.destroy();
    };
    if (path.startsWith('/interaction/')) {
      interaction(provider, req, res, path).catch(done);
    } else if (!demo && path.startsWith(`${adminPrefix}/`)) {
      admin(req, res, path.slice(adminPrefix.length)).catch(done);
    } else if (!demo && path.startsWith('/variants/')) {
      const [, , name, ...rest] = path.split('/');
      variant(res, provider.issuer, name, `/${rest.join('/')}`);
    } else {
      handler(req, res);
    }
  });

  server.on('error', (error) => {
    console.error(`cannot listen on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
  server.listen(port, '127.0.0.1', () => {
    const origin = `https://127.0.0.1:${server.address().port}`;
    provider = new Provider(origin, configuration());
    handler = provider.callback();
    const temporary = `${readyFile}.tmp`;
    const ready = { issuer: origin, ...(demo ? {} : { admin: `${origin}${adminPrefix}` }), pid: process.pid };
    writeFileSync(temporary, `${JSON.stringify(ready)}\n`);
    renameSync(temporary, readyFile);
  });

  for (const signal of ['SIGTERM', 'SIGINT']) {
    process.on(signal, () => {
      server.close(() => process.exit(0));
      server.closeAllConnections();
    });
  }
}

main();
