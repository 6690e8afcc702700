#!/usr/bin/env python3
"""Writes the printable seed corpora of the AVI fuzz targets (fuzz/corpus/
fuzz_avi_reader, fuzz_avi_recorder_data): tiny recorder AVI files and damaged
forms of them, each as "#hex" text. Run from anywhere; standard library only.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")


def chunk(code, payload, size=None):
    return code + struct.pack("<I", len(payload) if size is None else size) + payload


def lst(kind, code, body):
    return kind + struct.pack("<I", len(body) + 4) + code + body


def avi(tag=b"RIFF", scale=1, rate=2, handler=b"H264", index=True, frames=4, behind=b"USR1\x03\x00abc",
        extra_index=b"", trailing=b"", total=None):
    avih = struct.pack("<10I16x", 500000, 0, 0, 0x10, frames if total is None else total, 0, 2, 0, 16, 16)
    vstrh = b"vids" + handler + struct.pack("<3I6I", 0, 0, 0, scale, rate, 0, frames, 0, 0) + struct.pack("<I", 0)
    bitmap = struct.pack("<I2i2H6I", 40, 16, 16, 1, 24, struct.unpack("<I", handler)[0], 768, 0, 0, 0, 0)
    astrh = b"auds" + struct.pack("<I3I6I", 0, 0, 0, 0, 256, 4096, 0, 1, 0, 0) + struct.pack("<I", 256)
    wave = struct.pack("<2H2I4H", 0x11, 1, 8080, 4096, 256, 4, 2, 505)
    hdrl = chunk(b"avih", avih)
    hdrl += lst(b"LIST", b"strl", chunk(b"strh", vstrh) + chunk(b"strf", bitmap))
    hdrl += lst(b"LIST", b"strl", chunk(b"strh", astrh) + chunk(b"strf", wave))
    hdrl += lst(b"LIST", b"odml", chunk(b"dmlh", struct.pack("<I", frames)))
    movi = b""
    entries = b""
    for i in range(frames):
        nal = b"\x00\x00\x00\x01" + (b"\x65" if i % 2 == 0 else b"\x41") + bytes([i] * (3 + i))
        entries += b"00db" + struct.pack("<3I", 0x10 if i % 2 == 0 else 0, 4 + len(movi), len(nal))
        movi += chunk(b"00db", nal)
        if i % rate == rate - 1:
            sound = bytes(range(32))
            entries += b"01wb" + struct.pack("<3I", 0, 4 + len(movi), len(sound))
            movi += chunk(b"01wb", sound) + behind
    body = lst(b"LIST", b"hdrl", hdrl) + lst(b"LIST", b"movi", movi)
    if index:
        body += chunk(b"idx1", entries + extra_index)
    return lst(tag, b"AVI ", body) + trailing


def side():
    return (chunk(b"rmh1", b"0500" + bytes(68)) + chunk(b"gps1", bytes(range(64))) + chunk(b"gsrh", b"\0\0\0\0\x14\x0a\0")
            + chunk(b"gsr1", bytes(range(24))) + chunk(b"iqdh", bytes(12)) + chunk(b"iqd1", bytes(range(24))))


def write(target, name, data):
    folder = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    text = data.hex()
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    with open(os.path.join(folder, name), "w") as out:
        out.write("#hex\n" + "\n".join(lines) + "\n")


def main():
    reader = {
        "recorder_form": avi(trailing=side()),
        "no_index": avi(index=False),
        "qiff": avi(tag=b"QIFF"),
        "mjpeg": avi(handler=b"MJPG"),
        "scale_zero": avi(scale=0),
        "zero_frames": avi(total=0),
        "usr1_499": avi(behind=b"USR1\xf3\x01"),
        "outside_entry": avi(extra_index=b"00db" + struct.pack("<3I", 0x10, 0x10000, 64)),
        "huge_sizes": avi(extra_index=b"01wb" + struct.pack("<3I", 0, 8, 0xFFFFFFF0)),
    }
    shifted = bytearray(avi())
    for i in range(4):
        shifted[i] = (shifted[i] + 21) & 0xFF
    reader["enciphered_marker"] = bytes(shifted)
    for name, data in reader.items():
        write("fuzz_avi_reader", name, data)
    recorder = {
        "trailing_chunks": avi(trailing=side()),
        "size_zero_trailing": avi(trailing=chunk(b"JUNK", b"") + side()),
        "oversized_trailing": avi(trailing=chunk(b"gps1", b"x" * 8, size=0x7FFFFFFF)),
        "user_records": avi(behind=b"USR1\x05\x00hello", frames=8),
        "cryp": avi(trailing=chunk(b"cryp", bytes(16) + b"\x01\0\0\0" + "hint".encode("utf-16-le") + bytes(248))),
    }
    for name, data in recorder.items():
        write("fuzz_avi_recorder_data", name, data)


if __name__ == "__main__":
    main()
