#!/usr/bin/env bash
# Runs the end-to-end tests against the built program: the one-display
# suites under Xvfb, the two-display suite under Xorg's dummy driver.
#   tests/e2e/run.sh [path to the corvella binary]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export CORVELLA_BINARY="${1:-${CORVELLA_BINARY:-$root/build/ci/src/app/corvella}}"
export PYTHONDONTWRITEBYTECODE=1
[[ -x "$CORVELLA_BINARY" ]] || { echo "e2e: $CORVELLA_BINARY is not built" >&2; exit 1; }

status=0
echo "e2e: one display (Xvfb)"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  python3 -m unittest discover -s "$here" -p 'test_*.py' -v || status=1

echo "e2e: two displays (Xorg dummy driver)"
display=":$((90 + RANDOM % 9))"
logdir="$(mktemp -d)"
Xorg "$display" -config "$root/tests/fixtures/xorg-dummy-two-displays.conf" -noreset -nolisten tcp \
  -novtswitch -sharevts -logfile "$logdir/xorg.log" >"$logdir/xorg.out" 2>&1 &
xorg=$!
trap 'kill $xorg 2>/dev/null || true; wait $xorg 2>/dev/null || true; rm -rf "$logdir"' EXIT
for _ in $(seq 100); do
  DISPLAY="$display" xrandr --query >/dev/null 2>&1 && break
  kill -0 $xorg 2>/dev/null || { cat "$logdir/xorg.out" >&2; echo "e2e: Xorg did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY="$display" xrandr --addmode DUMMY1 1920x1080
DISPLAY="$display" xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary \
  --output DUMMY1 --mode 1920x1080 --pos 1920x0
# A plain query makes the server probe its outputs again; only then does GDK see both.
DISPLAY="$display" xrandr --query >/dev/null
DISPLAY="$display" CORVELLA_TWO_DISPLAYS=1 \
  python3 -m unittest discover -s "$here" -p 'dual_*.py' -v || status=1
exit $status
