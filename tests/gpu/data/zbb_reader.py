#!/usr/bin/python3
"""Reads a ".zbb" frame capture from its published layout with nothing but struct and json, so the
writer under test is checked against an independent reading of the format.

  zbb_reader.py FILE   prints {"total", "json", "bin", "ktx": [...]} as JSON, or fails with the reason

Checks: the magic, version 1, the total length against the file's size, the chunk types and order,
that every JSON object's keys are in ascending byte order, that the BIN chunk is the sum of the
"buffers" sizes, that each texture's "chunk" names a KTX chunk, and each non-empty KTX chunk's
identifier. "bin" is the BIN chunk in hex; each KTX entry has its length and, when not empty, the
header's width, height, faces, levels and the "zorb.minMip" value (null without one).
"""

import json
import struct
import sys

KTX_IDENTIFIER = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def sorted_pairs(pairs):
    keys = [key.encode("utf-8") for key, _ in pairs]
    if keys != sorted(keys):
        fail("keys out of order: %r" % [k.decode() for k in keys])
    return dict(pairs)


def read_ktx(data):
    if data[:12] != KTX_IDENTIFIER:
        fail("KTX chunk without the identifier")
    fields = struct.unpack_from("<13I", data, 12)
    width, height, faces, levels, kv_length = fields[6], fields[7], fields[10], fields[11], fields[12]
    min_mip = None
    position, end = 64, 64 + kv_length
    while position + 4 <= end:
        (size,) = struct.unpack_from("<I", data, position)
        body = data[position + 4:position + 4 + size]
        key, _, value = body.partition(b"\0")
        if key == b"zorb.minMip" and value:
            min_mip = value[0]
        position += 4 + size + (-size % 4)
    return {"width": width, "height": height, "faces": faces, "levels": levels, "minMip": min_mip}


def main(path):
    with open(path, "rb") as handle:
        data = handle.read()
    if len(data) < 28 or data[:4] != b"ZORB":
        fail("not a capture")
    version, total = struct.unpack_from("<II", data, 4)
    if version != 1:
        fail("version %d" % version)
    if total != len(data):
        fail("total %d but the file has %d bytes" % (total, len(data)))
    chunks = []
    position = 12
    while position < len(data):
        if position + 8 > len(data):
            fail("chunk header past the end")
        length, kind = struct.unpack_from("<I4s", data, position)
        if position + 8 + length > len(data):
            fail("chunk past the end")
        chunks.append((kind, data[position + 8:position + 8 + length]))
        position += 8 + length
    if len(chunks) < 2 or chunks[0][0] != b"JSON" or chunks[1][0] != b"BIN\0":
        fail("the first chunks must be JSON and BIN")
    if any(kind != b"KTX\0" for kind, _ in chunks[2:]):
        fail("chunks after BIN must be KTX")
    document = json.loads(chunks[0][1].decode("utf-8"), object_pairs_hook=sorted_pairs)
    sizes = [size or 0 for size in document["buffers"]]
    if sum(sizes) != len(chunks[1][1]):
        fail("BIN holds %d bytes, buffers list %d" % (len(chunks[1][1]), sum(sizes)))
    for texture in document["textures"]:
        if texture and "chunk" in texture and not 2 <= texture["chunk"] < len(chunks):
            fail("texture chunk %d missing" % texture["chunk"])
    ktx = []
    for _, body in chunks[2:]:
        entry = {"length": len(body)}
        if body:
            entry.update(read_ktx(body))
        ktx.append(entry)
    print(json.dumps({"total": total, "json": document, "bin": chunks[1][1].hex(), "ktx": ktx}))


if __name__ == "__main__":
    main(sys.argv[1])
