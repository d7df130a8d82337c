# Independent hashCombine values: FNV-1a 64 over little-endian bytes, folded by hand.
import struct
import sys

MASK = (1 << 64) - 1


def fnv(data):
    h = 0xcbf29ce484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001b3) & MASK
    return h


def hfloat(v):
    if v == 0.0:
        v = 0.0
    return fnv(struct.pack('<f', v))


def hint(v):
    return fnv(struct.pack('<i', v))


def combine(seed, h):
    return (seed ^ ((h + 0x9e3779b9 + ((seed << 6) & MASK) + (seed >> 2)) & MASK)) & MASK


def hvec(values):
    seed = 0
    for v in values:
        seed = combine(seed, hfloat(v))
    return seed


for line in sys.stdin:
    kind, *numbers = line.split()
    if kind == 'float':
        print(hfloat(float(numbers[0])))
    elif kind == 'int':
        print(hint(int(numbers[0])))
    elif kind == 'vec3' or kind == 'quat':
        print(hvec([float(n) for n in numbers]))
    elif kind == 'ray':
        seed = combine(0, hvec([float(n) for n in numbers[:3]]))
        print(combine(seed, hvec([float(n) for n in numbers[3:]])))
    elif kind == 'transform':
        seed = 0
        for part in (numbers[:3], numbers[3:7], numbers[7:]):
            seed = combine(seed, hvec([float(n) for n in part]))
        print(seed)
