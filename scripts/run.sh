#!/usr/bin/env bash
# Sets up, builds and starts Corvella.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
if [[ -z "${DISPLAY:-}" ]]; then
  cat >&2 <<'MSG'
Corvella is built (build/default/src/app/corvella) but there is no display to open its window on.
On a machine without a desktop, run it under a virtual X server:
  xvfb-run -a -s "-screen 0 1920x1080x24" build/default/src/app/corvella
MSG
  exit 1
fi
exec build/default/src/app/corvella
