# Shared by run.sh and test.sh: install missing Debian packages, configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

BUILD_PACKAGES=(g++ cmake ninja-build mold pkg-config qt6-base-dev qt6-multimedia-dev libpulse-dev
    libglib2.0-dev libssl-dev libmd4c-dev ffmpeg qt6-translations-l10n)
# What the program needs at run time besides the libraries it links: the desktop's URL opener,
# and the packages of the system libraries it opens at first use (libpulse.so.0 for recording,
# libcrypto.so.3 for the sign-in and the update check), which no link records.
RUN_PACKAGES=(xdg-utils libpulse0 libssl3)

# Installs the packages that are not installed yet; asks for root only when something is missing.
install_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure <folder> <build type> [<cmake options>...]
configure() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

# build <folder> <build type> [<cmake options>...]: configures and builds everything.
build() {
    configure "$@"
    cmake --build "$1" --parallel "$(nproc)"
}
