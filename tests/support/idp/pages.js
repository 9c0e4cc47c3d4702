// The provider's pages for a person in a real browser: the sign-in form (login and password),
// the account picker of the test provider, and the consent question. Every value that comes
// from a request or an account is escaped.

const SCOPES = {
  openid: 'ваш идентификатор учётной записи',
  profile: 'имя, логин и группы',
  email: 'адрес электронной почты',
  offline_access: 'продлевать вход без вас, пока вы не выйдете из приложения',
};

export function escape(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => ({
    '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
  })[c]);
}

function page(title, body) {
  return `<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escape(title)}</title>
<style>
  body { font-family: system-ui, sans-serif; background: #eef2f3; margin: 0; color: #1d2a30; }
  main { max-width: 380px; margin: 8vh auto; background: #fff; padding: 28px 32px;
         border-radius: 10px; box-shadow: 0 2px 12px rgba(0,0,0,.08); }
  h1 { font-size: 1.35em; margin: 0 0 6px; }
  p { line-height: 1.45; }
  .muted { color: #5f6b70; font-size: .92em; }
  .error { color: #b3261e; }
  label { display: block; margin: 14px 0 4px; font-weight: 600; }
  input[type=text], input[type=password] { width: 100%; box-sizing: border-box; padding: 9px 10px;
         font-size: 1em; border: 1px solid #b8c4c8; border-radius: 6px; }
  button { margin-top: 18px; padding: 9px 18px; font-size: 1em; border-radius: 6px; cursor: pointer;
           border: 1px solid #0f766e; background: #0f766e; color: #fff; }
  button.secondary { background: #fff; color: #0f766e; }
  ul { padding-left: 20px; }
</style>
</head>
<body><main>
${body}
</main></body>
</html>
`;
}

// A form of a person who types a login and a password. `action` is the form's target.
export function loginPage({ action, clientId, login = '', error = '', hint = '' }) {
  return page('Вход — Corvane CRM', `
<h1>Вход в Corvane CRM</h1>
<p class="muted">Приложение «${escape(clientId)}» просит войти в корпоративную учётную запись.</p>
${error ? `<p class="error" role="alert">${escape(error)}</p>` : ''}
<form method="post" action="${escape(action)}" autocomplete="off">
  <label for="login">Логин</label>
  <input type="text" id="login" name="login" value="${escape(login)}"${login ? '' : ' autofocus'} required>
  <label for="password">Пароль</label>
  <input type="password" id="password" name="password"${login ? ' autofocus' : ''} required>
  <button type="submit">Войти</button>
</form>
${hint ? `<p class="muted">${escape(hint)}</p>` : ''}`);
}

// The test provider's accounts have no passwords: a person picks one.
export function pickerPage({ action, clientId, accounts }) {
  const buttons = accounts.map(({ id, name, groups }) => `
  <button type="submit" name="account" value="${escape(id)}" class="secondary">${escape(name ?? id)}
    <span class="muted">(${escape(id)}; ${escape((groups ?? []).join(', '))})</span></button><br>`).join('');
  return page('Вход — Corvane CRM', `
<h1>Вход в Corvane CRM</h1>
<p class="muted">Тестовый поставщик входа: выберите учётную запись для приложения «${escape(clientId)}».</p>
<form method="post" action="${escape(action)}">${buttons}
</form>`);
}

// Asks the signed-in person whether the application may have the scopes it asked for.
export function consentPage({ action, clientId, accountName, scopes }) {
  const items = scopes.map((scope) => `<li>${escape(SCOPES[scope] ?? scope)}</li>`).join('');
  return page('Доступ — Corvane CRM', `
<h1>Разрешить доступ?</h1>
<p>Вы вошли как <strong>${escape(accountName)}</strong>.</p>
<p>Приложение «${escape(clientId)}» получит:</p>
<ul>${items}</ul>
<form method="post" action="${escape(action)}">
  <button type="submit" name="decision" value="allow">Разрешить</button>
  <button type="submit" name="decision" value="deny" class="secondary">Отказать</button>
</form>`);
}
