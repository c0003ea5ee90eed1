#!/usr/bin/env python3
"""Writes WindowsSettings.FtpKV: a settings file as the Windows program leaves it (Windows-1252 text,
CR LF, lower-case key names, a comment and a section of its own). The field list is scrambled here with
an implementation independent of the C++ one, so the fixture checks both against each other."""
import random
from pathlib import Path


def key_byte(key, position):
    shift = position % 8
    quotient, rest = divmod(key, 1 << shift)
    if shift and (rest * 2 > (1 << shift) or (rest * 2 == (1 << shift) and quotient % 2)):
        quotient += 1
    return quotient & 0xFF


def scramble(data: bytes, key: int, rng: random.Random) -> str:
    out = []
    for i, byte in enumerate(data, start=1):
        value = ((byte ^ key_byte(key, i)) & 0xFF) << 4
        value |= rng.randrange(16) << 12
        value |= rng.randrange(16)
        out.append(f"{value:04X}")
    out.append(f"{key:04X}")
    return "".join(out)


FIELDS = [
    "ftp.beispiel.de",
    "/htdocs/bäckerei",
    "müller",
    "Geheim 7§",
    "D:\\Webs\\Bäckerei Müller\\",
    ".htm .html .php",
    "\\temp \\tmp \\_notes",
    ".jpg .gif .png",
]

rng = random.Random(2003)
field_list = "".join(f + "\t" for f in FIELDS).encode("cp1252")
lines = [
    "; FTP-Kestrava 1.5",
    "[Common]",
    "v=1.5",
    "FTP=" + scramble(field_list, 0xB7E1, rng),
    "intervall=4",
    "ulcase=2",
    "confdel=1",
    "sound=0",
    "passiv=1",
    "watch=1",
    "nosubdir=0",
    "ignoreerrors=3",
    "",
    "[Fenster]",
    "Links=120",
    "Oben=80",
]
Path(__file__).with_name("WindowsSettings.FtpKV").write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1252"))
