#!/usr/bin/python3
"""The yardstick for bench/compare.sh: blokconv's two jobs done the way a user
would script them with Pillow and numpy.

    pillow_blok.py unpack FILE...   texture files to FILE$<param1>$<param2>.bmp
    pillow_blok.py unpack --format png FILE...
                                    the same as PNG pictures, bit 15 in the
                                    alpha as blokconv writes it (255 clear,
                                    128 set; RGB when no word has it), at
                                    zlib's level 1, Pillow's fastest
    pillow_blok.py pack FILE...     such pictures back to texture files

Same file naming, same colour scale (255.1 / 31, truncated) and the same lines
on stdout as blokconv, so that both programs can be timed on the same files
and their outputs compared. It is a measuring stick, not a second converter:
it does not mirror blokconv's error texts or its care about half-written files.

Needs Debian's python3-pil and python3-numpy; run it with /usr/bin/python3.
"""

import os
import struct
import sys

import numpy as np
from PIL import Image

HEADER = struct.Struct("<4s5i")  # Magic, Version, Width, Height, Param1, Param2
MAGIC = b"blok"
VERSION = 0x00020000

# Pillow's raw "BGR;15" decoder has the same bit layout as a texture's pixel
# word (blue in bits 0 to 4, red in bits 10 to 14) but widens with v * 255 / 31.
# Its 32 levels are distinct, so one table per band moves each of them to the
# texture's own level, v * 255.1 / 31 truncated.
LEVEL_255 = [v * 255 // 31 for v in range(32)]
LEVEL_2551 = [int(v * 8.229032258064516) for v in range(32)]
WIDEN = list(range(256))
for old, new in zip(LEVEL_255, LEVEL_2551):
    WIDEN[old] = new
WIDEN_TABLE = WIDEN * 3

# 8-bit channel to 5-bit level: c * 31 / 255.1 + 0.5, truncated.
NARROW = (np.arange(256) * 0.12152097216777734 + 0.5).astype(np.uint16)
NARROW_R = NARROW << 10
NARROW_G = NARROW << 5


def unpack(path, form="bmp"):
    with open(path, "rb") as file:
        head = file.read(HEADER.size)
        if len(head) < HEADER.size or head[:4] != MAGIC:
            print(f"{path} is not a BLOK file.")
            return
        _, _, width, height, param1, param2 = HEADER.unpack(head)
        payload = file.read(width * height * 2)
    picture = Image.frombuffer("RGB", (width, height), payload, "raw", "BGR;15", 0, 1)
    picture = picture.point(WIDEN_TABLE)
    target = f"{path}${param1}${param2}.{form}"
    if form == "png":
        flags = np.frombuffer(payload, "<u2").reshape(height, width) >> 15
        if flags.any():
            alpha = np.where(flags != 0, 128, 255).astype(np.uint8)
            picture.putalpha(Image.fromarray(alpha, "L"))
        picture.save(target, "PNG", compress_level=1)
    else:
        # dpi 0 writes resolution fields of 0, as blokconv does; Pillow's default is 96.
        picture.save(target, "BMP", dpi=(0, 0))
    print(os.path.basename(target))


def parse_picture_name(bare):
    first = bare.find("$")
    if first < 0:
        return None
    second = bare.find("$", first + 1)
    if second < 0:
        return None
    dot = bare.find(".", second + 1)
    if dot < 0:
        return None
    return bare[:first], int(bare[first + 1:second]), int(bare[second + 1:dot])


def pack(path):
    with Image.open(path) as picture:
        pixels = np.asarray(picture.convert("RGB"))
    height, width = pixels.shape[:2]
    name = parse_picture_name(os.path.basename(path))
    if name is None:
        return
    texture, param1, param2 = name
    words = NARROW_R[pixels[:, :, 0]]
    words |= NARROW_G[pixels[:, :, 1]]
    words |= NARROW[pixels[:, :, 2]]
    print(texture)
    with open(os.path.join(os.path.dirname(path), texture), "wb") as file:
        file.write(HEADER.pack(MAGIC, VERSION, width, height, param1, param2))
        file.write(memoryview(words.astype("<u2", copy=False)))


def main(argv):
    if len(argv) < 3 or argv[1] not in ("unpack", "pack"):
        print("Usage: pillow_blok.py unpack [--format bmp|png]|pack FILE...", file=sys.stderr)
        return 2
    paths = argv[2:]
    form = "bmp"
    if argv[1] == "unpack" and len(paths) >= 2 and paths[0] == "--format":
        form, paths = paths[1], paths[2:]
    for path in paths:
        if argv[1] == "unpack":
            unpack(path, form)
        else:
            pack(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
