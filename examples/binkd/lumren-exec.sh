#!/bin/sh
# Runs LUMREN after a binkd session that received TIC files.
#
# Install:     install -m 755 lumren-exec.sh /usr/local/bin/
# binkd.conf:  exec "/usr/local/bin/lumren-exec.sh" *.tic *.TIC
#
# binkd runs it as its own user (ftn with Debian's binkd package) once the
# session has ended, so every file of the session is in the inbound. That
# user must be able to write the home directory, the inbound, the outbound
# and the file areas.
#
# With -q LUMREN prints nothing when there was nothing to do, else a
# one-line summary and any error; binkd shows that output with its own.
# Set LUMREN_HOME (or edit the default below) to move the home directory.

LUMREN=${LUMREN:-/usr/local/bin/lumren}
home=${LUMREN_HOME:-/var/lib/lumren}
# binkd's environment can have a short PATH: the unpacking programs
# (unzip, arj, lhasa, ...) are looked for along it.
PATH=/usr/local/bin:/usr/bin:/bin
export PATH

# Level 35: another run (binkd's hook after a parallel session, or cron) is
# active in the home directory. It may have read the inbound before this
# session's TICs arrived, so wait for it and run again; only the last
# attempt's output is shown.
tries=0
while :; do
  out=$("$LUMREN" -q --home "$home" 2>&1)
  rc=$?
  tries=$((tries + 1))
  if [ "$rc" -ne 35 ] || [ "$tries" -ge 30 ]; then
    break
  fi
  sleep 10
done
[ -n "$out" ] && printf '%s\n' "$out"
exit "$rc"
