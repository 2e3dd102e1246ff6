#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs them on the seed corpora kept in tests/fuzz/corpus.
#   scripts/fuzz.sh smoke            each target briefly: the seeds, then a few seconds of new inputs
#   scripts/fuzz.sh long [seconds]   each target for longer (default 660 s), all at once;
#                                    new inputs go to build/fuzz/corpus, findings to build/fuzz/findings
#   scripts/fuzz.sh list             the targets
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-smoke}"
targets=(page_message sidecar_lines asset_request)

if [[ "$mode" == "list" ]]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=build/fuzz/tests/fuzz
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

case "$mode" in
  smoke)
    for t in "${targets[@]}"; do
      echo "fuzz: $t (smoke)"
      scratch="$(mktemp -d)"
      # The seeds first, then new inputs for a few seconds; the kept corpus is not written to.
      "$bin/fuzz_$t" -max_total_time="${FUZZ_SMOKE_SECONDS:-5}" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$scratch/" "$scratch" "tests/fuzz/corpus/$t" 2>&1 | tail -n 3
      status=${PIPESTATUS[0]}
      rm -rf "$scratch"
      [[ $status -eq 0 ]] || { echo "fuzz: $t found a fault" >&2; exit 1; }
    done
    ;;
  long)
    seconds="${2:-660}"
    mkdir -p build/fuzz/findings
    pids=()
    for t in "${targets[@]}"; do
      mkdir -p "build/fuzz/corpus/$t"
      "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/findings/$t-" "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
        >"build/fuzz/$t.log" 2>&1 &
      pids+=($!)
      echo "fuzz: $t running (pid $!), log build/fuzz/$t.log"
    done
    status=0
    for i in "${!pids[@]}"; do
      if ! wait "${pids[$i]}"; then
        echo "fuzz: ${targets[$i]} found a fault; see build/fuzz/findings" >&2
        status=1
      fi
      tail -n 12 "build/fuzz/${targets[$i]}.log"
    done
    exit $status
    ;;
  *)
    echo "usage: scripts/fuzz.sh [smoke|long [seconds]|list]" >&2
    exit 2
    ;;
esac
