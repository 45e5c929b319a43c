#!/usr/bin/env bash
# Builds Kestrune and starts it. Until the desktop program lands, this runs kestrune-cli on the
# bundled sample e-mail and shows the listing and the record it makes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/bin/kestrune ]; then
  exec build/bin/kestrune "$@"
fi
sample=examples/response.eml
echo "== kestrune-cli parse --listing --start-field item= $sample"
build/bin/kestrune-cli parse --listing --start-field item= "$sample"
echo "== kestrune-cli parse --start-field item= $sample"
build/bin/kestrune-cli parse --start-field item= "$sample"
