#!/usr/bin/env bash
# Installs a build into a staging folder and checks what a user would get:
# the module in lib/vst exporting exactly main and VSTPluginMain, the tools in
# bin finding that module on their own; then the Debian package holds the
# module in /usr/lib/vst.
#   bash scripts/check-install.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

fail() {
    echo "check-install: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$stage" >/dev/null
module="$stage/lib/vst/ZarnMorvel.so"
[ -f "$module" ] || fail "no module at lib/vst/ZarnMorvel.so"
for tool in morvel-render morvel-info; do
    [ -x "$stage/bin/$tool" ] || fail "no $tool in bin"
done

exported="$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')"
[ "$exported" = "VSTPluginMain main " ] || fail "the module exports '$exported', expected only 'VSTPluginMain main'"

"$stage/bin/morvel-info" >"$stage/info.txt" 2>&1 || fail "installed morvel-info cannot load the installed module: $(head -3 "$stage/info.txt")"
grep -q "effect name: Morvel" "$stage/info.txt" || fail "installed morvel-info did not report the Morvel effect"

(cd "$build" && cpack -G DEB >"$stage/cpack.log" 2>&1) || fail "cpack -G DEB failed: $(tail -5 "$stage/cpack.log")"
package="$(ls -t "$build"/morvel_*.deb | head -1)"
# The listing goes to a file first: grep -q stops reading at the first match,
# and under pipefail the listing's broken pipe would fail the check.
dpkg-deb -c "$package" >"$stage/contents.txt" || fail "cannot list $package"
grep -q ' ./usr/lib/vst/ZarnMorvel.so$' "$stage/contents.txt" || fail "$package has no /usr/lib/vst/ZarnMorvel.so"
grep -q ' ./usr/bin/morvel-render$' "$stage/contents.txt" || fail "$package has no /usr/bin/morvel-render"

echo "check-install: lib/vst/ZarnMorvel.so exports only main and VSTPluginMain; tools in bin; $(basename "$package") installs into /usr/lib/vst"
