#!/usr/bin/env bash
# Runs the program on a scratch copy of the sample node in examples/node and
# shows what it wrote. The shipped sample node never changes.
set -u
bin=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)/examples/node
run=$(mktemp -d /tmp/lumren-demo.XXXXXX)
cp -a "$src/." "$run/"
cp "$bin" "$run/lumren/lumren"
# The sample configuration names its directories relative to the node.
cd "$run"
echo "== sample node copied to $run"
echo "== running: lumren/lumren /DEBUG:2"
./lumren/lumren /DEBUG:2
rc=$?
echo "== exit code $rc"
echo "== running: lumren/lumren /HATCH=hatch.txt (hatches local/lumren-notes.txt into LINUX)"
./lumren/lumren /HATCH=hatch.txt
echo "== exit code $?"
show() { [ -e "$1" ] && { echo "== $1"; cat "$1" | tr -d '\r'; }; }
for f in lumren/LUMREN.LOG lumren/LUMREN.RPT lumren/AFTER.BAT; do show "$f"; done
for f in $(find files -type f -iname 'DIR*' 2>/dev/null | sort); do show "$f"; done
for f in $(find outbound* -type f 2>/dev/null | sort); do show "$f"; done
exit 0
