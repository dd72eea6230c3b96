#!/usr/bin/env python3
"""Writes resources/cidunicode/Adobe-<Ordering>.bin, the text of each CID of Adobe's public character
collections, from Adobe's Adobe-<Ordering>-UCS2 CMaps (cmap-resources, BSD-3-Clause; Debian ships them
in poppler-data, and Ghostscript's Resource/CMap links to them).

A font that names one of these collections but carries no /ToUnicode is read through them, as
viewers do; the program carries the tables inside itself because no system folder holds them on
Windows. The same CMaps give the same files, byte for byte.

Each file, little-endian: the number of CIDs N (uint32), then for each CID the number of UTF-16
units of its text (uint8; 0 when the collection gives it none), then all those units (uint16) in
the order of the CIDs.

Usage: scripts/make_cidunicode.py [CMAP_FOLDER]   (default: Ghostscript's Resource/CMap)
"""

import glob
import re
import struct
import sys
from pathlib import Path

ORDERINGS = ("Japan1", "GB1", "CNS1", "Korea1")
OUTPUT = Path(__file__).resolve().parent.parent / "resources" / "cidunicode"

HEX = r"<([0-9A-Fa-f]+)>"
BLOCK = re.compile(r"begin(bfchar|bfrange)(.*?)end\1", re.S)


def is_variation_selector(code_point):
    # Adobe names the glyph variant of some ideographs with a selector; a viewer reads, and a reader
    # searches, the ideograph alone.
    return 0xFE00 <= code_point <= 0xFE0F or 0xE0100 <= code_point <= 0xE01EF


def text_of(hex_units):
    text = "".join(ch for ch in bytes.fromhex(hex_units).decode("utf-16-be") if not is_variation_selector(ord(ch)))
    # U+FFFD is Adobe's word for a CID without text (CID 0, .notdef, and a few others).
    return "" if text == "\ufffd" else text


def texts_by_cid(cmap):
    texts = {}
    for kind, body in BLOCK.findall(cmap):
        if "[" in body:
            sys.exit("a bfrange with an array of texts: not written by Adobe, not read here")
        if kind == "bfchar":
            for cid, units in re.findall(HEX + r"\s*" + HEX, body):
                texts[int(cid, 16)] = text_of(units)
            continue
        for low, high, first in re.findall(HEX + r"\s*" + HEX + r"\s*" + HEX, body):
            # The last unit counts up through the range.
            head, last = bytes.fromhex(first)[:-2], int(first[-4:], 16)
            for offset in range(int(high, 16) - int(low, 16) + 1):
                units = (head + struct.pack(">H", last + offset)).hex()
                texts[int(low, 16) + offset] = text_of(units)
    return texts


def table(texts):
    count = max(texts) + 1
    lengths, units = bytearray(), bytearray()
    for cid in range(count):
        text = texts.get(cid, "").encode("utf-16-le")
        lengths.append(len(text) // 2)
        units += text
    return struct.pack("<I", count) + bytes(lengths) + bytes(units)


def cmap_path(folder, ordering):
    found = sorted(glob.glob(str(Path(folder) / "**" / f"Adobe-{ordering}-UCS2"), recursive=True))
    if not found:
        sys.exit(f"no Adobe-{ordering}-UCS2 under {folder}")
    return Path(found[0])


def main():
    folders = sys.argv[1:] or sorted(glob.glob("/usr/share/ghostscript/*/Resource/CMap"))
    if not folders:
        sys.exit("no CMap folder given, and no Ghostscript's Resource/CMap found")
    OUTPUT.mkdir(parents=True, exist_ok=True)
    for ordering in ORDERINGS:
        source = cmap_path(folders[0], ordering)
        cmap = source.read_text(encoding="latin-1")
        version = re.search(r"%%Version: (\S+)", cmap)
        data = table(texts_by_cid(cmap))
        (OUTPUT / f"Adobe-{ordering}.bin").write_bytes(data)
        print(f"Adobe-{ordering}: {source.name} version {version.group(1) if version else '?'}, {len(data)} bytes")


if __name__ == "__main__":
    main()
