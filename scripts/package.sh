#!/usr/bin/env bash
# Builds the Debian package (build-package/vorlith_VERSION_ARCH.deb) and checks
# it with lintian. Install it with: sudo apt-get install ./build-package/vorlith_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh dpkg-dev lintian
# Debian's hardening flags (fortified functions, full RELRO, bind now).
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
  scripts/build.sh build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVORLITH_BENCHMARKS=OFF
(cd build-package && cpack -G DEB)
deb=$(ls -t build-package/vorlith_*.deb | head -1)
echo "built $deb"
# Errors fail the script; warnings are printed.
lintian --fail-on error "$deb"
