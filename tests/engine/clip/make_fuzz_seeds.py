#!/usr/bin/env python3
"""Writes the seed corpus of fuzz/fuzz_clip_repair.cpp as "#hex" text files.

Usage: make_fuzz_seeds.py FUZZ_CORPUS_DIR   (e.g. fuzz/corpus/fuzz_clip_repair)
An input: frame rate, movie list size u (u32 LE), then chunk records of a code
('v' video, 'a' audio, other) and a u32 LE size, chained from clip byte 512."""

import os
import struct
import sys

VIDEO = 600
AUDIO = 4096


def span(size):
    return (size + 8 + 511) // 512 * 512


def seed(rate, pattern, u=None, sizes=None):
    records = b""
    movie = 4
    for i, code in enumerate(pattern):
        size = sizes.get(i) if sizes and i in sizes else (AUDIO if code == "a" else VIDEO)
        records += code.encode() + struct.pack("<I", size)
        movie += span(size) if size < 0x10000000 else 512
    if u is None:
        u = movie
    return bytes([rate]) + struct.pack("<I", u) + records


SEEDS = {
    "thirty_a_second": seed(30, "v" * 30 + "a" + "v" * 30 + "a"),
    "fifteen_stretched": seed(30, "v" * 15 + "a" + "v" * 15 + "a"),
    "cut_off": seed(10, "v" * 10 + "a" + "vvv"),
    "audio_after_audio": seed(10, "v" * 10 + "aa"),
    "huge_chunk": seed(10, "vvvv", sizes={2: 0x7FFFFFF0}),
    "u_past_the_clip": seed(10, "v" * 10 + "a", u=0x9000000),
    "u_unaligned": seed(10, "v" * 10 + "a", u=4 + 10 * span(VIDEO) + span(AUDIO) - 504),
    "seventy_between_audio": seed(30, "a" + "v" * 70 + "a"),
    "other_chunk": seed(10, "v" * 5 + "j" + "v" * 5 + "a"),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        hexed = data.hex()
        lines = [hexed[i:i + 64] for i in range(0, len(hexed), 64)]
        with open(os.path.join(out, name), "w") as f:
            f.write("#hex\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
