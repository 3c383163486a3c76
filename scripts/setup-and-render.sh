#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and its tools in Release into
# build/, then runs the main job against the built module.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j2

# Main job: what the built module reports to a host.
build/morvel-info build/ZarnMorvel.so
