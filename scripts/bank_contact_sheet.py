#!/usr/bin/env python3
"""Draws one spectrogram per program WAV in a folder onto a single contact sheet."""
import sys
import wave
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def read_mono(path):
    # The report writes 32-bit float WAV, which the wave module cannot read; the
    # data chunk is found by hand.
    data = path.read_bytes()
    pos, rate, channels = 12, 44100, 2
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            channels = int.from_bytes(body[2:4], "little")
            rate = int.from_bytes(body[4:8], "little")
        elif chunk == b"data":
            samples = np.frombuffer(body, dtype="<f4").reshape(-1, channels)
            return samples.mean(axis=1), rate
        pos += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def main():
    folder = Path(sys.argv[1])
    output = Path(sys.argv[2]) if len(sys.argv) > 2 else folder / "contact-sheet.png"
    files = sorted(folder.glob("[0-9][0-9]-*.wav"))
    if not files:
        sys.exit(f"bank_contact_sheet: no program WAV files in {folder}")
    columns = 4
    rows = (len(files) + columns - 1) // columns
    fig, axes = plt.subplots(rows, columns, figsize=(columns * 5, rows * 2.2), squeeze=False)
    for ax in axes.flat:
        ax.set_axis_off()
    for ax, path in zip(axes.flat, files):
        x, rate = read_mono(path)
        ax.set_axis_on()
        ax.specgram(x + 1e-9, NFFT=1024, Fs=rate, noverlap=512, cmap="magma", vmin=-140, vmax=-20)
        ax.set_ylim(0, 16000)
        ax.set_title(path.stem, fontsize=8)
        ax.tick_params(labelsize=6)
    fig.tight_layout()
    fig.savefig(output, dpi=80)


if __name__ == "__main__":
    main()
