#!/usr/bin/env bash
# Installs what building (and, with --test, testing) needs on Debian 12. Idempotent.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
  libboost1.81-dev libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev nodejs npm chromium-headless-shell clang libclang-rt-14-dev
    xvfb xdotool x11-utils imagemagick sqlite3 openbox wmctrl trayer ccache)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A node from outside Debian's packages (nvm, the machine image) is as good as Debian's.
if [[ " ${missing[*]} " == *" nodejs "* ]] && command -v node >/dev/null; then
  missing=("${missing[@]/nodejs}")
fi
if [[ " ${missing[*]} " == *" npm "* ]] && command -v npm >/dev/null; then
  missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"

apt_install() {
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  echo "installing: $*"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

if ((${#missing[@]})); then
  apt_install "${missing[@]}"
fi

# The pages are Chinese: without any CJK font every name would be drawn as boxes.
if ! fc-list :lang=zh 2>/dev/null | grep -q .; then
  apt_install fontconfig fonts-noto-cjk
fi

# Icons in the pages are emoji: without a colour emoji font each would be a box.
if ! fc-list :charset=1f4c8 2>/dev/null | grep -q .; then
  apt_install fonts-noto-color-emoji
fi

# The browser tests drive Debian's Chromium through playwright-core (pinned in the lock file).
if [[ "${1:-}" == "--test" ]]; then
  npm ci --prefix "$(dirname "$0")/../tests/e2e" --no-audit --no-fund --loglevel=error
fi
