#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and its tools in Release into
# build/, then renders the demo piece through the plug-in into demo.wav.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j2

# Main job: the demo piece rendered through the plug-in into demo.wav.
sh examples/render-demo.sh build demo.wav
