#!/usr/bin/python3
"""Independent math for the animation tests: reads one JSON request on stdin, prints the answer.

Poses are [sx, sy, sz, qx, qy, qz, qw, tx, ty, tz]; matrices are row-major nested lists.
"""
import json
import math
import sys

import numpy as np


def quat_to_mat(q):
    x, y, z, w = q
    n = x * x + y * y + z * z + w * w
    x, y, z, w = (c / math.sqrt(n) for c in q)
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def pose_to_mat4(p):
    m = np.eye(4)
    m[:3, :3] = quat_to_mat(p[3:7]) @ np.diag(p[0:3])
    m[:3, 3] = p[7:10]
    return m


def normalized(v):
    n = np.linalg.norm(v)
    return v / n if n > 0 else None


def blend(a, b, alpha):
    out = []
    for pa, pb in zip(a, b):
        pa, pb = np.array(pa), np.array(pb)
        qa, qb = pa[3:7], pb[3:7]
        if np.dot(qa, qb) < 0:
            qb = -qb
        q = normalized((1 - alpha) * qa + alpha * qb)
        q = np.array([0, 0, 0, 1.0]) if q is None else q
        out.append(list((1 - alpha) * pa[0:3] + alpha * pb[0:3]) + list(q) + list((1 - alpha) * pa[7:10] + alpha * pb[7:10]))
    return out


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw,
                     aw * bw - ax * bx - ay * by - az * bz])


def blend_add(base, add, alpha):
    out = []
    for pb, pa in zip(base, add):
        pb, pa = np.array(pb), np.array(pa)
        d = pa[3:7] if pa[6] >= 0 else -pa[3:7]
        scaled = (1 - alpha) * np.array([0, 0, 0, 1.0]) + alpha * d
        q = normalized(qmul(pb[3:7], scaled))
        q = np.array([0, 0, 0, 1.0]) if q is None else q
        out.append(list(pb[0:3] * ((1 - alpha) + alpha * pa[0:3])) + list(q) + list(pb[7:10] + alpha * pa[7:10]))
    return out


def blend4(poses, w):
    out = []
    for p0, p1, p2, p3 in zip(*poses):
        ps = [np.array(p) for p in (p0, p1, p2, p3)]
        q = np.zeros(4)
        for i, p in enumerate(ps):
            qi = p[3:7] if i == 0 or np.dot(p[3:7], ps[0][3:7]) >= 0 else -p[3:7]
            q += w[i] * qi
        q = normalized(q)
        q = np.array([0, 0, 0, 1.0]) if q is None else q
        s = sum(w[i] * ps[i][0:3] for i in range(4))
        t = sum(w[i] * ps[i][7:10] for i in range(4))
        out.append(list(s) + list(q) + list(t))
    return out


def eigen_average(quats):
    m = sum(np.outer(q, q) for q in np.array(quats))
    values, vectors = np.linalg.eigh(m)
    v = vectors[:, np.argmax(values)]
    return list(v if np.dot(v, quats[0]) >= 0 else -v)


def polar(m):
    u, s, vt = np.linalg.svd(np.array(m))
    q = u @ vt
    p = vt.T @ np.diag(s) @ vt
    return q, p


def aim(pose, target):
    r = quat_to_mat(pose[3:7])
    primary = np.array(target) - np.array(pose[7:10])
    u = primary / np.linalg.norm(primary)
    s = r @ np.array([1.0, 0, 0])
    s = s / np.linalg.norm(s)
    if abs(abs(np.dot(s, u)) - 1) < 1e-4:
        s = np.array([1.0, 0, 0])
        if abs(abs(np.dot(s, u)) - 1) < 1e-4:
            s = np.array([0, 1.0, 0])
    w = np.cross(u, s)
    w /= np.linalg.norm(w)
    v = np.cross(w, u)
    z = np.cross(v, u)
    return np.column_stack([v, u, z / np.linalg.norm(z)]).tolist()


K = 1 / math.sqrt(3)
PAIRS = [((1, 0, 0), (-1, 0, 0)), ((0, 1, 0), (0, -1, 0)), ((0, 0, 1), (0, 0, -1)),
         ((K, K, K), (-K, -K, -K)), ((K, -K, K), (-K, K, -K)), ((K, K, -K), (-K, -K, K)), ((K, -K, -K), (-K, K, K))]


def kdop(point, pose, average, extents):
    local = np.linalg.inv(pose_to_mat4(pose)) @ np.array(list(point) + [1.0])
    p = local[:3] - np.array(average)
    length = np.linalg.norm(p)
    if length == 0:
        return None
    best = None
    for pair_index, pair in enumerate(PAIRS):
        inside_pair = False
        for side, n in enumerate(pair):
            d = float(np.dot(p, n))
            e = extents[2 * pair_index + side]
            if 0 < d < e:
                inside_pair = True
                push = e / d * length - length
                best = push if best is None or push < best else best
        if not inside_pair:
            return None
    r = quat_to_mat(pose[3:7]) @ np.diag(pose[0:3])
    return list(r @ (p / length * best))


EASE = [
    lambda t: t,
    lambda t: math.sin((t - 1) * math.pi / 2) + 1,
    lambda t: math.sin(t * math.pi / 2),
    lambda t: (1 - math.cos(t * math.pi)) / 2,
    lambda t: t ** 2,
    lambda t: t * (2 - t),
    lambda t: 2 * t ** 2 if t < 0.5 else -1 + (4 - 2 * t) * t,
    lambda t: t ** 3,
    lambda t: (t - 1) ** 3 + 1,
    lambda t: 4 * t ** 3 if t < 0.5 else (t - 1) * (2 * t - 2) ** 2 + 1,
    lambda t: t ** 4,
    lambda t: 1 - (t - 1) ** 4,
    lambda t: 8 * t ** 4 if t < 0.5 else 1 - 8 * (t - 1) ** 4,
    lambda t: t ** 5,
    lambda t: 1 + (t - 1) ** 5,
    lambda t: 16 * t ** 5 if t < 0.5 else 1 + 16 * (t - 1) ** 5,
    lambda t: 0.0 if t == 0 else 2 ** (10 * (t - 1)),
    lambda t: 1.0 if t == 1 else 1 - 2 ** (-10 * t),
    lambda t: t if t in (0, 1) else (2 ** (20 * t - 10) / 2 if t < 0.5 else (2 - 2 ** (-20 * t + 10)) / 2),
    lambda t: 1 - math.sqrt(1 - t * t),
    lambda t: math.sqrt((2 - t) * t),
    lambda t: (1 - math.sqrt(1 - (2 * t) ** 2)) / 2 if t < 0.5 else (math.sqrt(1 - (-2 * t + 2) ** 2) + 1) / 2,
]


def main():
    req = json.load(sys.stdin)
    op = req["op"]
    if op == "compose":
        out = [(pose_to_mat4(a) @ pose_to_mat4(b)).tolist() for a, b in zip(req["a"], req["b"])]
    elif op == "inverse":
        out = [np.linalg.inv(pose_to_mat4(a)).tolist() for a in req["a"]]
    elif op == "polar":
        out = []
        for m in req["m"]:
            q, p = polar(m)
            sign = -1.0 if np.linalg.det(q) < 0 else 1.0
            out.append({"rotation": (sign * q).tolist(), "scale": list(sign * np.sqrt(np.diag(p @ p)))})
    elif op == "blend":
        out = blend(req["a"], req["b"], req["alpha"])
    elif op == "blendAdd":
        out = blend_add(req["a"], req["b"], req["alpha"])
    elif op == "blend4":
        out = blend4(req["poses"], req["weights"])
    elif op == "average":
        out = [eigen_average(group) for group in req["groups"]]
    elif op == "aim":
        out = [aim(p, t) for p, t in zip(req["poses"], req["targets"])]
    elif op == "kdop":
        out = [kdop(c["point"], c["pose"], c["average"], c["extents"]) for c in req["cases"]]
    elif op == "ease":
        out = [[EASE[k](t) for t in req["t"]] for k in range(len(EASE))]
    else:
        raise SystemExit("unknown op " + op)
    json.dump(out, sys.stdout)


main()
