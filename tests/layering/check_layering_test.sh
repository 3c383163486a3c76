#!/usr/bin/env bash
# The layering check against small trees: each forbidden edge must be
# reported, and the allowed ones (and missing folders) must pass.
#   bash tests/layering/check_layering_test.sh path/to/check-layering.py
set -uo pipefail
checker="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect <0|1> <file> <line> — a tree holding one file with one line.
expect() {
    local want="$1" file="$2" line="$3"
    local tree="$work/tree"
    rm -rf "$tree"
    mkdir -p "$tree/$(dirname "$file")" "$tree/plugin" "$tree/engine"
    echo '#pragma once' >"$tree/plugin/synth_effect.h"
    echo '#pragma once' >"$tree/engine/voice_engine.h"
    printf '%s\n' "$line" >"$tree/$file"
    python3 "$checker" "$tree" >"$work/out" 2>&1
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $file with '$line': status $got, expected $want"
        cat "$work/out"
        failures=$((failures + 1))
    fi
}

# Forbidden edges.
expect 1 engine/render.cpp '#include "plugin/synth_effect.h"'
expect 1 params/x.cpp '#include "plugin/synth_effect.h"'
expect 1 effects/x.cpp '#include "engine/voice_engine.h"'
expect 1 engine/x.cpp '#include "effects/voice_delay_network.h"'
expect 1 host/x.cpp '#include "params/param_id.h"'
expect 1 tools/x.cpp '#include "engine/voice_engine.h"'
expect 1 tools/x.cpp '#include "plugin/synth_effect.h"'
expect 1 engine/x.cpp '#include "toolkit/widget.h"'
expect 1 params/x.cpp '#include "resources/embedded_resources.h"'
expect 1 dsp/x.h '#include "editor/editor.h"'
expect 1 toolkit/widget.cpp '#include "params/param_id.h"'
expect 1 toolkit/widget.cpp '#include "vst2/vst2.h"'
expect 1 toolkit/widget.cpp '#include <X11/Xlib.h>'
expect 1 editor/editor.cpp '#include <X11/Xlib.h>'
expect 1 vst2/x.h '#include "dsp/float_pair.h"'
expect 1 dsp/x.h '#include "engine/voice_engine.h"'
expect 1 engine/sub/x.cpp '#include "../../plugin/synth_effect.h"'
# Allowed edges.
expect 0 engine/x.cpp '#include "vst2/vst2.h"'
expect 0 effects/x.cpp '#include "dsp/flush_tiny.h"'
expect 0 plugin/x.cpp '#include "engine/voice_engine.h"'
expect 0 tools/x.cpp '#include "host/plugin_host.h"'
expect 0 toolkit/x11/window.cpp '#include <X11/Xlib.h>'
expect 0 toolkit/widget.cpp '#include "resources/embedded_resources.h"'
expect 0 editor/editor.cpp '#include "toolkit/widget.h"'
expect 0 engine/x.cpp '#include <cmath>'
expect 0 tests/engine/x.cpp '#include "plugin/synth_effect.h"'

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
# The real tree passes.
python3 "$checker" "$(cd "$(dirname "$checker")/.." && pwd)"
