#!/usr/bin/env bash
# Makes sure the Debian packages a make target needs are present: installs
# them with apt-get when run as root, else prints the exact line to run.
# Usage: scripts/need.sh build|test|demo|bench|fuzz
set -u
group=${1:-build}
build_pkgs="cmake g++ ninja-build"
case "$group" in
  build) pkgs="$build_pkgs" ;;
  demo)  pkgs="$build_pkgs unzip zip" ;;
  test)  pkgs="$build_pkgs clang libgtest-dev faketime binkd unzip zip arc arj lhasa unar 7zip jlha-utils default-jre-headless util-linux" ;;
  bench) pkgs="$build_pkgs zlib1g-dev libgtest-dev" ;;
  fuzz)  pkgs="$build_pkgs clang libclang-rt-14-dev" ;;
  *) echo "need.sh: unknown group $group" >&2; exit 2 ;;
esac
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q $missing >/dev/null 2>&1 || { apt-get update -q >/dev/null 2>&1; apt-get install -y -q $missing; } || exit 1
else
  echo "Missing packages. Run as root:"
  echo "  apt-get install -y$missing"
  # Tests that need a missing tool skip with a message; a missing build tool is fatal.
  for p in $build_pkgs; do case "$missing" in *" $p"*) exit 1 ;; esac; done
fi
exit 0
