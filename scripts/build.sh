#!/usr/bin/env bash
# Configures and builds the program (and the native unit tests) into build/<preset>.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
