#!/usr/bin/env bash
# Regenerates tests/plugin/reference_renders.txt, the digests of the
# whole-module reference renders, from the module built into build/ (or the
# build folder given). Run it only when the sound is meant to change, and say
# in that commit why it changed.
#   bash scripts/update-reference-renders.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
file="$root/tests/plugin/reference_renders.txt"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j2 --target ZarnMorvel plugin_reference_render_tests
MORVEL_WRITE_REFERENCE_RENDERS="$file" "$build/tests/plugin/plugin_reference_render_tests" \
    --gtest_filter='ReferenceRenderFile.*' >/dev/null
cd "$root"
if ! git ls-files --error-unmatch -- "$file" >/dev/null 2>&1; then
    echo "update-reference-renders: wrote $file"
elif git diff --quiet -- "$file"; then
    echo "update-reference-renders: no digest changed"
else
    echo "update-reference-renders: digests changed:"
    git diff --no-color -U0 -- "$file" | grep '^[-+][^-+#]' || true
fi
