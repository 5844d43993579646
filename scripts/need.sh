#!/usr/bin/env bash
# Makes sure the Debian packages a make target needs are present: installs
# them with apt-get when run as root, else prints the exact line to run.
# A missing package of the first list ends the target; tests that need a
# package of the second list skip with a message when it is missing.
# Usage: scripts/need.sh build|test|network|demo|bench|fuzz
set -u
group=${1:-build}
build="cmake g++ ninja-build make"
case "$group" in
  build) required="$build"; optional="" ;;
  demo)  required="$build"; optional="unzip zip" ;;
  test)  required="$build libgtest-dev faketime util-linux"
         # jlha-utils brings a Java runtime with it.
         optional="clang binkd crashmail unzip zip arc arj lhasa unar 7zip jlha-utils groff-base man-db" ;;
  network) required="$build libgtest-dev binkd"; optional="" ;;
  bench) required="$build zlib1g-dev"; optional="strace zip unzip" ;;
  fuzz)  required="$build clang libclang-rt-14-dev"; optional="" ;;
  *) echo "need.sh: unknown group $group" >&2; exit 2 ;;
esac
missing_of() {
  local out=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || out="$out $p"
  done
  echo "$out"
}
# shellcheck disable=SC2086
missing=$(missing_of $required $optional)
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  apt-get install -y -q $missing >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null 2>&1 && apt-get install -y -q $missing; } || exit 1
  exit 0
fi
echo "Missing packages. Run as root:"
echo "  apt-get install -y$missing"
# shellcheck disable=SC2086
[ -z "$(missing_of $required)" ] || exit 1
exit 0
