#!/usr/bin/env bash
# Builds the Debian package picturesuite_<version>_amd64.deb: the three programs, the two
# command-line tools, desktop entries and icons, with its library dependencies worked out
# by dpkg-shlibdeps. Usage: scripts/package.sh [BUILD_DIR] (default build/package).
# Install it with `sudo apt install ./BUILD_DIR/picturesuite_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"

./scripts/setup.sh

# Only the installed programs are built; the tests and benchmarks are left out.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target warpkit thumbrack nailgrab warpkit-cli nailgrab-cli
rm -f "$build"/picturesuite_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/picturesuite_*.deb)
dpkg-deb -f "$deb" Package Version Depends
echo "$deb"
