#!/usr/bin/env bash
# Sets up, builds and runs every test suite: native unit tests (plain, then
# under AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer),
# a short run of each fuzz target, the page's tests, the speech sidecar's tests, and the end-to-end tests of
# the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

step() { printf '\n==> %s\n' "$*"; }

step "native build (warnings are errors) and unit tests"
scripts/build.sh ci
ctest --preset ci

for preset in asan tsan; do
  step "native unit tests under $preset"
  scripts/build.sh "$preset"
  ctest --preset "$preset"
done

step "fuzz targets on their seed corpora"
scripts/fuzz.sh smoke

step "page tests"
(cd web && npm test --silent)

step "speech sidecar tests"
sidecars/asr/run_tests.sh

step "end-to-end tests"
tests/e2e/run.sh "$PWD/build/ci/src/app/corvella"

step "all test suites passed"
