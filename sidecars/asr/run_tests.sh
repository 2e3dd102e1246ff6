#!/bin/sh
# Runs the speech sidecar's tests (stdlib only; vosk and sounddevice are faked).
set -eu
cd "$(dirname "$0")"
exec python3 -m unittest discover -s tests -t tests "$@"
