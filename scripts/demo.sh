#!/usr/bin/env bash
# Tries the whole program on this machine, without company servers: starts an identity provider
# on 127.0.0.1 with demo accounts and a CA of the demo's own, builds the program into
# build-demo/ (trusting that CA, pointed at that provider), runs it with a private home folder
# and stops the provider when the program ends. Everything of the demo stays in demo-data/
# (CRM_DEMO_DIR), the build in build-demo/ (CRM_DEMO_BUILD_DIR); the provider listens on port 9443
# (CRM_DEMO_PORT).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

DEMO="${CRM_DEMO_DIR:-$ROOT/demo-data}"
BUILD="${CRM_DEMO_BUILD_DIR:-$ROOT/build-demo}"
PORT="${CRM_DEMO_PORT:-9443}"

# The provider runs under Node.js; a machine may already have it from elsewhere, with npm.
DEMO_PACKAGES=(openssl)
command -v node >/dev/null || DEMO_PACKAGES+=(nodejs)
command -v npm >/dev/null || DEMO_PACKAGES+=(npm)
install_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"

mkdir -p "$DEMO"
DEMO="$(cd "$DEMO" && pwd)"
# The CA comes first: the build compiles it in as a trusted root, and only this build does.
bash "$ROOT/scripts/demo-provider.sh" prepare "$DEMO"
echo "Building the demo into $BUILD (CMake warns that it trusts the demo's CA: it is meant to)"
build "$BUILD" Release -DBUILD_TESTING=OFF -DCRM_BUILD_BENCH=OFF -DCRM_EXTRA_TRUSTED_CA="$DEMO/ca/ca.pem"

stop_provider() { bash "$ROOT/scripts/demo-provider.sh" stop "$DEMO" || true; }
trap stop_provider EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if ! lines="$(bash "$ROOT/scripts/demo-provider.sh" start "$DEMO" "$PORT")"; then
    echo "The demo's identity provider did not start (is port $PORT taken? Set CRM_DEMO_PORT)." >&2
    exit 1
fi
issuer="$(sed -n 's/^CRM_DEMO_IDP_ISSUER=//p' <<<"$lines")"
cp "$DEMO/authentik.json" "$BUILD/share/corvane-crm/authentik.json"

# A private home: the library (Documents), settings, caches and Trash of the demo stay in it.
home="$DEMO/home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$DEMO/bin"
# Links open in the person's own browser and profile, not in the private home.
{
    echo '#!/usr/bin/env bash'
    echo '# Opens links with the environment of whoever started the demo.'
    for var in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME PATH; do
        if [ -n "${!var+set}" ]; then printf 'export %s=%q\n' "$var" "${!var}"; else echo "unset $var"; fi
    done
    echo 'exec xdg-open "$@"'
} >"$DEMO/bin/xdg-open"
chmod +x "$DEMO/bin/xdg-open"
# The sound server still knows the person by their own cookie.
cookie="${XDG_CONFIG_HOME:-$HOME/.config}/pulse/cookie"
[ -z "${PULSE_COOKIE:-}" ] && [ -f "$cookie" ] && export PULSE_COOKIE="$cookie"

cat <<EOF

Corvane CRM demo
  Identity provider: $issuer (demo CA: $DEMO/ca/ca.pem)
  Accounts:
$(node -e '
const { accounts } = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
for (const a of accounts) {
  const role = a.groups.includes("corvane_crm_admin") ? "administrator" : "employee";
  console.log(`    login ${a.login.padEnd(9)} password ${a.password}   ${a.name}, ${role}`);
}' "$DEMO/accounts.json")

  Press "Войти через браузер" in the program. The browser opens the provider's page and warns
  that its certificate is not trusted: it is signed by the demo's own CA, which only this demo
  build trusts. Accept it for 127.0.0.1 (Firefox: "Advanced…", "Accept the Risk and Continue";
  Chromium: "Advanced", "Proceed to 127.0.0.1"), or import the demo CA into the browser. Then
  type a login and password, allow access, and go back to the program.
  No analysis or update server runs in the demo: the program says so where they are needed.
  The demo's library, settings and Trash are in $home.
  Closing the program (or Ctrl+C here) stops the provider.

EOF

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" PATH="$DEMO/bin:$PATH" \
    "$BUILD/bin/corvane-crm" "$@"
