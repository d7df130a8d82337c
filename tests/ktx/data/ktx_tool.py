#!/usr/bin/python3
"""KTX 1.1 files written and read from the published layout with nothing but struct, so the
library under test is checked against an independent reading of the format.

  ktx_tool.py fixtures DIR   writes the fixture files the tests open
  ktx_tool.py read FILE      prints the header, key-values and level sizes as JSON
"""

import json
import struct
import sys

IDENTIFIER = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])
FIELDS = ["endianness", "glType", "glTypeSize", "glFormat", "glInternalFormat", "glBaseInternalFormat",
          "pixelWidth", "pixelHeight", "pixelDepth", "numberOfArrayElements", "numberOfFaces",
          "numberOfMipmapLevels", "bytesOfKeyValueData"]
RGBA8 = dict(glType=0x1401, glTypeSize=1, glFormat=0x1908, glInternalFormat=0x8058, glBaseInternalFormat=0x1908)
DXT5_SRGB = dict(glType=0, glTypeSize=1, glFormat=0, glInternalFormat=0x8C4F, glBaseInternalFormat=0x1908)


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def key_values(entries):
    out = b""
    for key, value in entries:
        body = key.encode() + b"\0" + value
        out += struct.pack("<I", len(body)) + pad4(body)
    return out


def header(width, height, levels, faces=1, fmt=RGBA8, kv_length=0, endianness=0x04030201, arrays=0, depth=0):
    values = dict(fmt, endianness=endianness, pixelWidth=width, pixelHeight=height, pixelDepth=depth,
                  numberOfArrayElements=arrays, numberOfFaces=faces, numberOfMipmapLevels=levels,
                  bytesOfKeyValueData=kv_length)
    return IDENTIFIER + struct.pack("<13I", *[values[f] for f in FIELDS])


def level(face_bytes, faces=1):
    out = struct.pack("<I", len(face_bytes[0]) if faces == 6 else sum(len(f) for f in face_bytes))
    for face in face_bytes:
        out += face
    return pad4(out)


def texels(size, seed):
    return bytes((seed * 31 + i * 7) & 0xFF for i in range(size))


def rgba_file(width, height, levels, entries=(), faces=1, endianness=0x04030201, stored_levels=None):
    kv = key_values(entries)
    out = header(width, height, levels, faces, kv_length=len(kv), endianness=endianness) + kv
    for n in range(levels if stored_levels is None else stored_levels):
        w, h = max(width >> n, 1), max(height >> n, 1)
        out += level([texels(w * h * 4, n * 6 + f) for f in range(faces)], faces)
    return out


def fixtures(directory):
    files = {}
    files["rgba_3_levels"] = rgba_file(4, 4, 3, [("zorb.sourceHash", b"abc\0"), ("odd", b"xy")])
    files["reversed_endianness"] = rgba_file(2, 2, 1, endianness=0x01020304)
    files["cube"] = rgba_file(2, 2, 2, faces=6)
    files["missing_level"] = rgba_file(4, 4, 3, stored_levels=2)
    files["short_header"] = rgba_file(1, 1, 1)[:63]
    files["bad_identifier"] = b"\0" + rgba_file(1, 1, 1)[1:]
    files["bad_endianness"] = header(1, 1, 1, endianness=0x11223344) + level([b"\0" * 4])
    files["metadata_too_long"] = header(1, 1, 1, kv_length=4)
    # Each size field below wraps a 32-bit check: the file must be refused, never read past its end.
    files["wrapping_metadata_length"] = header(1, 1, 1, kv_length=0xFFFFFFFC) + level([b"\0" * 4])
    unterminated = struct.pack("<I", 6) + b"abcdef" + b"\0\0"
    kv = key_values([("first", b"1")]) + unterminated
    files["unterminated_key"] = header(1, 1, 1, kv_length=len(kv)) + kv + level([b"\1\2\3\4"])
    kv = key_values([("first", b"1")]) + struct.pack("<I", 0xFFFFFFFF) + b"ab\0\0"
    files["wrapping_key_value_size"] = header(1, 1, 1, kv_length=len(kv)) + kv + level([b"\1\2\3\4"])
    files["wrapping_cube_image_size"] = (header(2, 2, 1, faces=6) + struct.pack("<I", 0xAAAAAAAC) +
                                         b"\0" * 16)
    files["too_wide"] = header(16385, 1, 1) + level([b"\0" * 16385 * 4])
    files["too_many_levels"] = rgba_file(4, 4, 1)[:56] + struct.pack("<I", 4) + rgba_file(4, 4, 1)[60:]
    files["three_faces"] = header(1, 1, 1, faces=3) + level([b"\0" * 12])
    files["cube_array"] = header(1, 1, 1, faces=6, arrays=2) + level([b"\0" * 48])
    files["unknown_compressed"] = header(4, 4, 1, fmt=dict(DXT5_SRGB, glInternalFormat=0x83F0)) + level([b"\0" * 8])
    blocks = [texels(64, 1), texels(16, 2)]
    files["dxt5_6x6"] = header(6, 6, 2, fmt=DXT5_SRGB) + level([blocks[0]]) + level([blocks[1]])
    for name, data in files.items():
        with open("%s/%s.ktx" % (directory, name), "wb") as out:
            out.write(data)


def read(path):
    data = open(path, "rb").read()
    if data[:12] != IDENTIFIER:
        raise SystemExit("bad identifier")
    values = dict(zip(FIELDS, struct.unpack_from("<13I", data, 12)))
    position, end = 64, 64 + values["bytesOfKeyValueData"]
    entries = {}
    while position < end:
        (size,) = struct.unpack_from("<I", data, position)
        body = data[position + 4:position + 4 + size]
        key, _, value = body.partition(b"\0")
        entries[key.decode()] = value.hex()
        position += 4 + size + (-size % 4)
    levels = []
    faces = values["numberOfFaces"]
    for _ in range(max(values["numberOfMipmapLevels"], 1)):
        (size,) = struct.unpack_from("<I", data, position)
        total = size * 6 if faces == 6 and values["numberOfArrayElements"] == 0 else size
        levels.append({"imageSize": size, "allZero": not any(data[position + 4:position + 4 + total])})
        position += 4 + total + (-total % 4)
    print(json.dumps({"header": values, "keyValues": entries, "levels": levels, "trailing": len(data) - position}))


if __name__ == "__main__":
    if sys.argv[1] == "fixtures":
        fixtures(sys.argv[2])
    else:
        read(sys.argv[2])
