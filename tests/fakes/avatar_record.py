#!/usr/bin/python3
"""Independent encoder of the avatar data record, written from its wire tables (standard library).

Every float step is rounded to single precision through struct, in the order the record's value
encodings give. `--print` writes the golden records of the shared fixture avatar as "name hex"
lines; the tests compare them with the committed fixtures and with the client's writer.
"""
import struct
import sys
import uuid


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def pack_f32(*values):
    return b''.join(struct.pack('<f', v) for v in values)


HALF_SQRT2 = f32(0.70710677)
SQRT2 = f32(1.4142135)


def pack_quat6(q):
    """q as (x, y, z, w), already unit length."""
    q = [f32(c) for c in q]
    dropped = 0
    for i in range(1, 4):
        if abs(q[i]) > abs(q[dropped]):
            dropped = i
    if q[dropped] > 0:
        q = [-c for c in q]
    words = []
    for i in range(4):
        if i == dropped:
            continue
        c = f32(f32(f32(q[i] + HALF_SQRT2) / SQRT2) * 32767.0)
        words.append(max(0, min(int(c), 32767)))
    words[0] |= (dropped & 1) << 15
    words[1] |= (dropped >> 1) << 15
    return b''.join(struct.pack('>H', w) for w in words)


def fixed_point(value, radix):
    scaled = f32(value * (1 << radix))
    return struct.pack('<h', int(max(-32768.0, min(32767.0, scaled))))


def scale_ratio(ratio):
    if ratio < 10:
        packed = int(f32(ratio * f32(32767.0 / 10.0)) // 1)
    else:
        packed = int(f32((min(ratio, 1000.0) - 10.0) * f32(-32768.0 / 1000.0)) // 1)
    return struct.pack('<h', max(-32768, min(32767, packed)))


def loudness_byte(loudness):
    if not loudness > 0:
        return b'\x00'
    x = f32(loudness / 1024.0)
    bits = struct.unpack('<I', struct.pack('<f', x))[0]
    e = ((bits >> 23) & 0xff) - 127
    t = f32((bits & 0x7fffff) / float(1 << 23))
    p = f32(f32(f32(f32(f32(f32(0.321189 - f32(0.08213072 * t)) * t) - 0.677784) * t) + 1.4387257) * t)
    log = f32(e + p)
    value = f32(f32(log * f32(12.0412)) + 195.0 + 0.5)
    return bytes([int(max(0.0, min(255.0, value)))])


IDENTITY = (0.0, 0.0, 0.0, 1.0)

# The fixture avatar, as tests/avatars/AvatarGoldenTests.cpp builds it.
FIXTURE = {
    'session': uuid.UUID('4a1e7c51-0c2b-4f55-9a57-2e8d9b3c6d10'),
    'position': (1.5, -2.25, 3.0),
    'box': ((0.5, 1.75, 0.375), (-0.25, 0.0, -0.125)),
    'orientation': (0.5, -0.5, 0.5, 0.5),
    'scale': 1.0,
    'lookAt': (4.0, 1.5, -6.0),
    'loudness': 1024.0,
    'keyState': 2,
    'handState': 5,
    'rotations': [(0, 0, 0, 1), (0.5, 0.5, 0.5, 0.5), (0, 1, 0, 0), (0.5, -0.5, 0.5, -0.5), (0, 0, -1, 0),
                  (-0.5, 0.5, 0.5, 0.5), (1, 0, 0, 0), (0, 0, 0, -1), (0.5, 0.5, -0.5, 0.5)],
    'translations': [(0.25 * j - 1.0, 0.125 * j, -0.5) for j in range(9)],
}


def validity_bytes(n):
    return ((n - 1) >> 3) + 1


def bits(flags):
    out = bytearray(validity_bytes(len(flags)))
    for j, flag in enumerate(flags):
        if flag:
            out[j >> 3] |= 1 << (j & 7)
    return bytes(out)


def send_everything(a, joints):
    """No parent, no valid controller or far-grab matrix, no face; every joint set."""
    mask = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x1000 | 0x2000
    out = struct.pack('<H', mask)
    out += pack_f32(*a['position'])
    out += pack_f32(*a['box'][0]) + pack_f32(*a['box'][1])
    out += pack_quat6(a['orientation'])
    out += scale_ratio(a['scale'])
    out += pack_f32(*a['lookAt'])
    out += loudness_byte(a['loudness'])
    # Sensor-to-world never set: the identity.
    out += pack_quat6(IDENTITY) + fixed_point(1.0, 10) + pack_f32(0.0, 0.0, 0.0)
    flags = (a['keyState'] & 3) << 14 | (a['handState'] & 3) << 12
    flags |= 0x0400 | 0x0080 | 0x0040 | 0x0020  # procedural animations on, none suppressed
    if a['handState'] & 4:
        flags |= 0x0100
    flags |= 0x0010  # collisions with other avatars
    out += struct.pack('<H', flags)
    out += uuid.UUID(int=0).bytes + struct.pack('<H', 0xFFFF)
    rotations = a['rotations'][:joints]
    translations = a['translations'][:joints]
    n = len(rotations)
    out += bytes([n]) + bits([True] * n)
    for q in rotations:
        out += pack_quat6(q)
    out += bits([True] * n)
    m = f32(0.001)
    for t in translations:
        for c in t:
            m = max(m, f32(abs(c)))
    out += pack_f32(m)
    for t in translations:
        out += b''.join(fixed_point(f32(f32(c) / m), 14) for c in t)
    out += bytes([n]) + bits([False] * n) + bits([False] * n)
    return out


def golden():
    a = FIXTURE
    position_and_loudness = struct.pack('<H', 0x0021) + pack_f32(*a['position']) + loudness_byte(a['loudness'])
    return [
        ('HeaderOnly', b'\x00\x00'),
        ('HeaderOnlyWithSessionId', a['session'].bytes + b'\x00\x00'),
        ('PositionAndLoudness', position_and_loudness),
        ('SendEverythingNoJoints', send_everything(a, 0)),
        ('SendEverythingNineJoints', send_everything(a, 9)),
    ]


if __name__ == '__main__':
    if sys.argv[1:] == ['--print']:
        for name, record in golden():
            print(name, record.hex())
    else:
        sys.exit('usage: avatar_record.py --print')
