#!/usr/bin/env bash
# Installs the Debian packages needed to build and test Vorlith (Debian 12),
# and the ones named as arguments.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libcli11-dev bash-completion
  libgtest-dev googletest
  python3-pefile pev wine wine64
  python3-dask python3-distributed
  libssl-dev libfuzzy-dev
  libcapstone-dev
  osslsigncode python3-ssdeep
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  binutils-multiarch llvm mono-utils libmono-microsoft-csharp4.0-cil
  imagemagick
  desktop-file-utils appstream man-db shared-mime-info
  xvfb xauth openssl
  clang libclang-rt-14-dev
  "$@"
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
