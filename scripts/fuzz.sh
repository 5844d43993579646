#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (make fuzz) under
# AddressSanitizer and UndefinedBehaviorSanitizer: first the inputs that once
# found a bug (fuzz/regressions/<target>/), then FUZZ_SECONDS of fuzzing
# (default 600) from the small corpus in fuzz/corpus/<target>/. New inputs
# go to a work corpus under the build directory, never into the repository;
# a crash leaves its input in <build>/fuzz-artifacts/<target>/ and fails the
# run. FUZZ_JOBS targets run at once (default: the number of cores).
#
# Usage: scripts/fuzz.sh BUILD_DIR [TARGET...]
set -u
build=${1:?usage: scripts/fuzz.sh BUILD_DIR [TARGET...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*_fuzz.cc; do
    name=$(basename "$f" .cc)
    targets+=("${name%_fuzz}")
  done
fi

# Maximum input length per target: a SETUP.FD is 14699 bytes or more.
max_len() {
  case "$1" in
    setup_fd) echo 20000 ;;
    *) echo 8192 ;;
  esac
}

run_one() {
  local t=$1 bin="$build/${1}_fuzz"
  local work="$build/fuzz-work/$t" art="$build/fuzz-artifacts/$t/" log="$build/fuzz-logs/$t.log"
  mkdir -p "$work" "$art" "$(dirname "$log")"
  if [ ! -x "$bin" ]; then
    echo "$t: no program $bin" >"$log"
    return 1
  fi
  local reg="$root/fuzz/regressions/$t"
  if [ -d "$reg" ] && [ -n "$(ls -A "$reg" 2>/dev/null)" ]; then
    "$bin" -artifact_prefix="$art" "$reg"/* >"$log" 2>&1 || return 1
  fi
  "$bin" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$art" "$work" "$root/fuzz/corpus/$t" >>"$log" 2>&1
}

failed=0
running=0
mkdir -p "$build/fuzz-logs"
declare -A pids
for t in "${targets[@]}"; do
  (run_one "$t"; echo $? >"$build/fuzz-logs/$t.rc") &
  pids[$t]=$!
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
for t in "${targets[@]}"; do
  if [ "$(cat "$build/fuzz-logs/$t.rc" 2>/dev/null)" = 0 ]; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/$t.log" | grep -o '[0-9]*$')
    echo "$t: clean, ${seconds} s, ${runs:-?} inputs"
  else
    echo "$t: FAILED (see $build/fuzz-logs/$t.log and $build/fuzz-artifacts/$t/)"
    failed=1
  fi
done
exit $failed
