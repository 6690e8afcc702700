#!/usr/bin/env python3
"""Independent encipherment of recorder AVI files, for test fixtures.

RC5-32/8/b in ECB mode on little-endian 8-byte blocks, with the recorder's two
key rules: the key bytes are the password from its second character on,
including its terminating zero, and the key word count is b // 4 + 1 unless 32
divides b. Standard library only.

  rc5_encipher.py selftest
  rc5_encipher.py encipher IN OUT PASSWORD HINT CHECK_HEX
      CHECK_HEX: the 8 check values r0..r7 (0 to 127) as 16 hex digits.
"""
import struct
import sys

MASK = 0xFFFFFFFF
P32 = 0xB7E15163
Q32 = 0x9E3779B9
ROUNDS = 8
SHIFT = 21          # marker shift of the recorder's writer: cipher type 1 | 0x14
CRYPT_UNIT = 64


def rotl(x, n):
    n &= 31
    return ((x << n) | (x >> (32 - n))) & MASK


def rotr(x, n):
    n &= 31
    return ((x >> n) | (x << (32 - n))) & MASK


class RC5:
    def __init__(self, key, words, rounds=ROUNDS):
        self.rounds = rounds
        t = 2 * (rounds + 1)
        l = [0] * words
        for i in range(len(key) - 1, -1, -1):
            l[i // 4] = (rotl(l[i // 4], 8) + key[i]) & MASK
        s = [P32]
        for i in range(1, t):
            s.append((s[-1] + Q32) & MASK)
        a = b = i = j = 0
        for _ in range(3 * max(t, words)):
            a = s[i] = rotl((s[i] + a + b) & MASK, 3)
            b = l[j] = rotl((l[j] + a + b) & MASK, (a + b) & MASK)
            i = (i + 1) % t
            j = (j + 1) % words
        self.s = s

    @classmethod
    def from_password(cls, text):
        raw = text.encode("latin-1")
        key = raw[1:] + b"\0"
        b = len(raw)
        words = b // 4 if b % 32 == 0 else b // 4 + 1
        return cls(key, words)

    def encrypt_block(self, block):
        a, b = struct.unpack("<II", block)
        a = (a + self.s[0]) & MASK
        b = (b + self.s[1]) & MASK
        for i in range(1, self.rounds + 1):
            a = (rotl(a ^ b, b) + self.s[2 * i]) & MASK
            b = (rotl(b ^ a, a) + self.s[2 * i + 1]) & MASK
        return struct.pack("<II", a, b)

    def decrypt_block(self, block):
        a, b = struct.unpack("<II", block)
        for i in range(self.rounds, 0, -1):
            b = rotr((b - self.s[2 * i + 1]) & MASK, a) ^ a
            a = rotr((a - self.s[2 * i]) & MASK, b) ^ b
        b = (b - self.s[1]) & MASK
        a = (a - self.s[0]) & MASK
        return struct.pack("<II", a, b)

    def encrypt(self, data):
        return b"".join(self.encrypt_block(data[i:i + 8]) for i in range(0, len(data) - len(data) % 8, 8))


def selftest():
    # RFC 2040, RC5-32/8/1 with the key byte 00.
    got = RC5(b"\0", 1).encrypt_block(bytes.fromhex("1122334455667788")).hex()
    assert got == "9646fb77638f9ca8", got
    # The recorder's key rules.
    got = RC5.from_password("abcdefgh").encrypt_block(b"AVI LIST").hex()
    assert got == "f5f089400fd0fec7", got
    cipher = RC5.from_password("pw1234")
    assert cipher.decrypt_block(cipher.encrypt_block(b"AVI LIST")) == b"AVI LIST"
    print("rc5 selftest passed")


def encipher(src, dst, password, hint, check_hex):
    data = bytearray(open(src, "rb").read())
    if data[:4] != b"RIFF":
        raise SystemExit("not a plain RIFF file: %s" % src)
    cipher = RC5.from_password(password)
    for i in range(4):
        data[i] = (data[i] + SHIFT) & 0xFF
    length = CRYPT_UNIT * ((SHIFT >> 2) & 7)
    data[8:8 + length] = cipher.encrypt(bytes(data[8:8 + length]))
    check = bytes.fromhex(check_hex)
    if len(check) != 8 or max(check) > 127:
        raise SystemExit("CHECK_HEX must be 8 values of 0 to 127")
    block = check + bytes((c + i) & 0xFF for i, c in enumerate(check))
    text = hint.encode("utf-16-le")[:2 * 127]
    payload = cipher.encrypt(block) + struct.pack("<I", 1) + text + b"\0" * (256 - len(text))
    data += b"cryp" + struct.pack("<I", len(payload)) + payload
    open(dst, "wb").write(bytes(data))


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        selftest()
    elif len(argv) == 7 and argv[1] == "encipher":
        encipher(*argv[2:7])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
