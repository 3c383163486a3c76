#!/bin/sh
# Renders examples/demo.mid to demo.wav (or the path given second).
#   examples/render-demo.sh [BUILD_DIR] [OUTPUT]
# The plug-in plays one program at a time, so each MIDI channel of the demo
# gets its own instance: a pad on channel 1, a pluck on 2, a bass on 3. The
# three are mixed, 4 dB down to leave room for their sum.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
output=${2:-demo.wav}

exec "$build/morvel-render" "$here/demo.mid" -o "$output" \
    --layer "1:crystal pad" \
    --layer "2:plucked glass" \
    --layer "3:electric bass" \
    --gain -4 --tail 8
