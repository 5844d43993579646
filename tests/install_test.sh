#!/usr/bin/env bash
# `make install DESTDIR=<scratch>`, then what a sysop does with the result:
# the files are where the README says; the binary is stripped and runs; the
# man pages render without a warning; and the installed example
# configuration, copied into a home directory of its own, imports the
# sample node's TICs when LUMREN runs with --home from another directory
# (relative paths resolved against the home, nothing written where it was
# started). A second run with -q and LUMREN_HOME has nothing to do: it
# prints nothing and leaves the report alone; the log has LF line ends;
# a failing -q run prints its error.
# Usage: tests/install_test.sh [source-dir]   (RELEASE_BUILD=dir is passed to make)
set -u
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
scratch=$(mktemp -d /tmp/lumren-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "install: $passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}

# ---- make install ----
root=$scratch/root
if ! make -C "$src" install DESTDIR="$root" >"$scratch/install.log" 2>&1; then
  tail -n 40 "$scratch/install.log"
  echo "FAIL: make install DESTDIR=$root"
  failed=$((failed + 1))
  finish
fi
prefix=$root/usr/local
bin=$prefix/bin/lumren
doc=$prefix/share/doc/lumren
check "the binary is installed in bin/" test -x "$bin"
for f in share/man/man1/lumren.1 share/man/man5/lumren.cfg.5 share/doc/lumren/LICENSE \
  share/doc/lumren/README.md; do
  check "$f is installed" test -s "$prefix/$f"
done
for f in lumren.cfg BINKLEY.CFG binkd/binkd.conf.fragment binkd/binkd-lumren.conf \
  cron/lumren.crontab logrotate/lumren \
  systemd/lumren.service systemd/lumren.timer systemd/lumren.path; do
  check "examples/$f is installed" test -s "$doc/examples/$f"
done
check "the binkd exec wrapper is installed executable" test -x "$doc/examples/binkd/lumren-exec.sh"
check "the binkd exec wrapper is valid sh" sh -n "$doc/examples/binkd/lumren-exec.sh"
check "the binkd fragment has the exec line" \
  grep -q '^exec "/usr/local/bin/lumren-exec.sh" \*\.tic \*\.TIC$' "$doc/examples/binkd/binkd.conf.fragment"
if command -v readelf >/dev/null; then
  check "the binary is stripped (no symbol table, no debug sections)" \
    sh -c "! readelf -S '$bin' | grep -qE '\.symtab|\.debug_'"
else
  echo "SKIP: readelf not installed; the strip is not checked"
fi
check "lumren --version names the program" sh -c "'$bin' --version | grep -qE '^LUMREN [0-9]'"

# ---- the man pages ----
if command -v groff >/dev/null; then
  for page in "$prefix/share/man/man1/lumren.1" "$prefix/share/man/man5/lumren.cfg.5"; do
    warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || echo "$warnings"
    check "groff -ww renders $(basename "$page") without warnings" test -z "$warnings"
    if command -v man >/dev/null; then
      check "man -l reads $(basename "$page")" \
        sh -c "MANPAGER=cat PAGER=cat man -l '$page' 2>/dev/null | grep -q LUMREN"
    fi
  done
else
  echo "SKIP: groff not installed (apt-get install groff-base man-db); man pages not rendered"
fi

# ---- a home directory from the installed examples ----
node=$scratch/node
home=$node/home
mkdir -p "$home/mailer" "$node/spool/inbound" "$node/spool/inbound-nonsecure" \
  "$node/spool/outbound" "$node/pcboard/files" "$scratch/elsewhere"
# LUMREN.CFG with paths relative to the home: CONFIG mailer/, ../pcboard/...
sed -e 's#^CONFIG /var/lib/lumren/#CONFIG mailer/#' -e 's#/srv/pcboard/#../pcboard/#g' \
  "$doc/examples/lumren.cfg" >"$home/LUMREN.CFG"
sed -e "s#/var/spool/fido/#$node/spool/#g" -e "s#/var/log/binkd/#$node/#g" \
  "$doc/examples/BINKLEY.CFG" >"$home/mailer/BINKLEY.CFG"
check "the example configuration was adapted" grep -q '^CONFIG mailer/$' "$home/LUMREN.CFG"
cp -p "$src"/examples/node/inbound/* "$node/spool/inbound/"

cd "$scratch/elsewhere" || exit 1
env -u LUMREN_HOME "$bin" --home "$home" >"$scratch/run1.out" 2>&1
rc=$?
[ $rc = 0 ] || cat "$scratch/run1.out"
check "an import with --home from another directory ends with level 0 (got $rc)" test $rc = 0
check "the file is placed in the area's directory, relative to the home" \
  test -f "$node/pcboard/files/linux/LNXTOOLS.ZIP"
check "the DIR list, relative to the home, gets the file" grep -qs LNXTOOLS.ZIP "$node/pcboard/DIR1"
check "the refused TIC goes to bad/ as .BAD, beside its reason" \
  test -f "$node/spool/inbound/bad/LNX00002.BAD" -a -f "$node/spool/inbound/bad/LNX00002.WHY"
check "nothing is written in the directory the run started in" \
  test -z "$(ls -A "$scratch/elsewhere")"
check "the import leaves a report" test -s "$home/LUMREN.RPT"
check "LUMREN.LOG has LF line ends" sh -c "test -s '$home/LUMREN.LOG' && ! grep -q \$'\r' '$home/LUMREN.LOG'"
cp "$home/LUMREN.RPT" "$scratch/report.before" 2>/dev/null

LUMREN_HOME=$home "$bin" -q >"$scratch/run2.out" 2>&1
rc=$?
check "a -q run with nothing to do ends with level 0 (got $rc)" test $rc = 0
[ -s "$scratch/run2.out" ] && cat "$scratch/run2.out"
check "a -q run with nothing to do prints nothing" test ! -s "$scratch/run2.out"
check "a run that imports nothing leaves the last report alone" \
  cmp -s "$home/LUMREN.RPT" "$scratch/report.before"

mkdir "$scratch/empty-home"
env -u LUMREN_HOME "$bin" -q --home "$scratch/empty-home" >/dev/null 2>"$scratch/run3.err"
rc=$?
check "a -q run without LUMREN.CFG ends with level 1 (got $rc)" test $rc = 1
check "a failing -q run prints its error on standard error" grep -q 'ERROR' "$scratch/run3.err"

finish
