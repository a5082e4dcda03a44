#!/usr/bin/env bash
# Installs what is missing, builds Tavro and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "Built. The application and the QLab 5 stand-in are not part of this build yet;"
echo "build/default/tools/tavro-barmap prints the bar map of a MIDI file or a memo cue."
