#!/usr/bin/env bash
# Runs the benchmarks built from bench/*.cc in the given build directory,
# one after another (never two at once: they measure the same machine),
# prints how long each took, and fails when any of them missed a target or
# failed to run.
#
# Usage: scripts/bench.sh BUILD_DIR [NAME...]
#   NAME: import, index, crc, archive, hub, netmail (the file bench/NAME_bench.cc);
#   all of them when none is named.
# LUMREN_BENCH_QUICK=1 runs every benchmark on small sizes (a check that
# they work, not figures to quote); LUMREN_BENCH_FULL=1 uses the full size
# of the PASSTHRU file (100 MB). Each benchmark's own settings are at the
# top of its file.
set -u
build=${1:?usage: scripts/bench.sh BUILD_DIR [NAME...]}
shift
src=$(cd "$(dirname "$0")/.." && pwd)/bench
order="import index crc archive hub netmail"
names=${*:-$order}
for other in "$src"/*_bench.cc; do  # a new benchmark runs too, after the others
  n=$(basename "$other" _bench.cc)
  [ $# -eq 0 ] && ! echo " $order " | grep -q " $n " && names="$names $n"
done

if [ "${LUMREN_BENCH_QUICK:-0}" = 1 ]; then
  export LUMREN_BENCH_TICS=${LUMREN_BENCH_TICS:-1000} LUMREN_BENCH_PAIRS=${LUMREN_BENCH_PAIRS:-2}
  export LUMREN_BENCH_STRACE_TICS=${LUMREN_BENCH_STRACE_TICS:-200}
  export LUMREN_BENCH_INDEX=${LUMREN_BENCH_INDEX:-100000} LUMREN_BENCH_CRC_MIB=${LUMREN_BENCH_CRC_MIB:-128}
  export LUMREN_BENCH_ARCHIVES=${LUMREN_BENCH_ARCHIVES:-100} LUMREN_BENCH_HUB_MB=${LUMREN_BENCH_HUB_MB:-2}
  export LUMREN_BENCH_HUB_ROUNDS=${LUMREN_BENCH_HUB_ROUNDS:-2} LUMREN_BENCH_HUB_TICS=${LUMREN_BENCH_HUB_TICS:-100}
  export LUMREN_BENCH_HUB_STRACE_TICS=${LUMREN_BENCH_HUB_STRACE_TICS:-20}
fi
if [ "${LUMREN_BENCH_FULL:-0}" = 1 ]; then
  export LUMREN_BENCH_HUB_MB=${LUMREN_BENCH_HUB_MB:-100}
fi

# The benchmarks leave their finished nodes in bench-nodes/garbage/ instead
# of deleting them (bench/support/bench_util.h, DisposeOfTree); they are
# deleted here after the last one. Garbage an interrupted series left is
# deleted first, and then the next 35 seconds are waited out: the build
# directory's file system (ext4 without a journal) makes file creations
# slow for 30 seconds after many deletions.
export LUMREN_BENCH_SESSION=$$
garbage="${LUMREN_BENCH_DISK_DIR:-$build/bench-nodes}/garbage"
if [ -d "$garbage" ]; then
  echo "== deleting what an earlier series of benchmarks left, then waiting 35 s"
  rm -rf "$garbage"
  sleep 35
fi

status=0
summary=""
for name in $names; do
  program="$build/${name}_bench"
  if [ ! -x "$program" ]; then
    echo "== ${name}_bench: not built"
    summary="$summary\n  ${name}_bench  not built"
    status=1
    continue
  fi
  echo "== ${name}_bench"
  start=$(date +%s)
  if "$program"; then result="targets met"; else result="TARGETS MISSED OR RUN FAILED"; status=1; fi
  seconds=$(($(date +%s) - start))
  echo "== ${name}_bench: $result (${seconds} s)"
  echo
  summary="$summary\n  ${name}_bench  $result  (${seconds} s)"
done
start=$(date +%s)
rm -rf "$garbage"
summary="$summary\n  (nodes deleted in $(($(date +%s) - start)) s)"
echo -e "== Summary$summary"
exit $status
