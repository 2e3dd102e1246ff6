#!/usr/bin/env bash
# Installs everything the program and its tests need, from Debian and npm by
# name. Safe to run again: it only installs what is missing.
#   scripts/setup.sh          what building and running need
#   scripts/setup.sh --test   also what the test suites need
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libbrotli-dev nlohmann-json3-dev libicu-dev
  python3 xauth xvfb
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev webkit2gtk-driver xserver-xorg-video-dummy xserver-xorg-core x11-xserver-utils x11-utils
    clang libclang-rt-14-dev xdotool)
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 20)); then
  echo "setup: the page build needs Node.js 20 or later; this machine has $(node --version)" >&2
  exit 1
fi

# The page's packages, exactly as locked; reinstalled only when the lock changed.
if [[ ! -f web/node_modules/.package-lock.json || web/package-lock.json -nt web/node_modules/.package-lock.json ]]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
