#!/usr/bin/env bash
# Installs what is needed, builds, and starts Vorlith on a bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
sample=tests/fixtures/bin/hello64.exe
if [ -x build/app/vorlith ]; then
  exec build/app/vorlith "$sample"
fi
exec build/cli/vorlith-cli dump "$sample"
