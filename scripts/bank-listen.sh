#!/usr/bin/env bash
# Listening aid for voicing the factory bank: renders the reference phrase (held C4,
# 4-note chord, 8-note chord at velocity 127, staccato run, low C1, high C7) through
# every program into one WAV per program, prints the measurement table, and draws a
# contact sheet of spectrograms (needs python3-matplotlib).
#   bash scripts/bank-listen.sh [output-dir] [--programs A-B]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build/bank-listen}"
shift || true
cmake --build "$root/build" -j2 --target morvel-bank-report >/dev/null
mkdir -p "$out"
"$root/build/morvel-bank-report" --wav-dir "$out" "$@" | tee "$out/table.txt"
# The Debian matplotlib lives with the system interpreter, not with any other python3 on PATH.
py=/usr/bin/python3; [ -x "$py" ] || py=python3
"$py" "$here/bank_contact_sheet.py" "$out" "$out/contact-sheet.png"
echo "bank-listen: WAV files, table.txt and contact-sheet.png in $out"
