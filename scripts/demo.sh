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
# DIR lists, the report, flow files and TICs are CR LF files, as DOS
# programs and peers read them, and are shown as they are; the log is LF.
show() {
  [ -f "$1" ] || return
  if grep -q $'\r' "$1"; then echo "---- $1 (CR LF line ends)"; else echo "---- $1"; fi
  cat "$1"
}
step() { echo; echo "==== $*"; }

echo "Sample node copied to $run"
step "lumren/lumren --check   (read and check the set-up, import nothing)"
./lumren/lumren --check
echo "(exit code $?)"

step "lumren/lumren   (import the TIC files in inbound/)"
./lumren/lumren
echo "(exit code $?)"
show lumren/LUMREN.RPT
for f in $(find files -type f -iname 'DIR*' | sort); do show "$f"; done
step "inbound/ after the import (refused TICs renamed .BAD or .DUP)"
ls inbound

step "lumren/lumren /HATCH=hatch.txt   (hatch local/lumren-notes.txt into LINUX)"
./lumren/lumren /HATCH=hatch.txt
echo "(exit code $?)"

step "What the mailer will send: flow files and the TICs written for the downlinks"
for f in $(find outbound -type f | sort); do
  case "$f" in
    *.[FfHhCc][Ll][Oo]|*.[Tt][Ii][Cc]) show "$f" ;;
    *) echo "---- $f ($(stat -c %s "$f") bytes)" ;;
  esac
done
step "The log of the import and the hatch (--check writes nothing)"
show lumren/LUMREN.LOG
echo
echo "The scratch copy of the node stays in $run (remove it with: rm -r $run)"
exit 0
