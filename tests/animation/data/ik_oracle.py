#!/usr/bin/python3
"""Independent math for the inverse-kinematics tests: reads one JSON request on stdin, prints the answer.

Quaternions are [x, y, z, w]; vectors [x, y, z].
"""
import json
import math
import sys

import numpy as np


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw,
                     aw * bw - ax * bx - ay * by - az * bz])


def qconj(q):
    return np.array([-q[0], -q[1], -q[2], q[3]])


def rot_matrix(q):
    x, y, z, w = np.array(q) / np.linalg.norm(q)
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def axis_angle_matrix(axis, angle):
    axis = np.array(axis, dtype=float)
    axis /= np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * (k @ k)


def swing_twist(q, rest):
    """Swing as the shortest turn of +Y onto where rel carries it; twist is what remains about +Y."""
    rel = qmul(np.array(q), qconj(np.array(rest)))
    rel /= np.linalg.norm(rel)
    r = rot_matrix(rel) @ np.array([0.0, 1.0, 0.0])
    swing_angle = math.acos(max(-1.0, min(1.0, r[1])))
    theta = math.atan2(r[0], r[2])
    axis = np.cross([0.0, 1.0, 0.0], r)
    if np.linalg.norm(axis) > 1e-9:
        axis /= np.linalg.norm(axis)
        h = swing_angle / 2
        swing = np.array([*(axis * math.sin(h)), math.cos(h)])
    else:
        swing = np.array([0.0, 0.0, 0.0, 1.0])
    twist = qmul(qconj(swing), rel)
    twist_angle = 2 * math.atan2(twist[1], twist[3])
    twist_angle = (twist_angle + math.pi) % (2 * math.pi) - math.pi
    return [swing_angle, theta, twist_angle]


def hermite(p0, m0, p1, m1, t):
    return ((2 * t ** 3 - 3 * t ** 2 + 1) * p0 + (t ** 3 - 2 * t ** 2 + t) * m0
            + (-2 * t ** 3 + 3 * t ** 2) * p1 + (t ** 3 - t ** 2) * m1)


def arc_lengths(case):
    """Lengths from the start to t = i / 15, by dense trapezoidal quadrature of |p'(t)|."""
    p0, m0, p1, m1 = (np.array(case[k], dtype=float) for k in ("p0", "m0", "p1", "m1"))
    t = np.linspace(0.0, 1.0, 100001)[:, None]
    d = ((6 * t ** 2 - 6 * t) * p0 + (3 * t ** 2 - 4 * t + 1) * m0 + (-6 * t ** 2 + 6 * t) * p1
         + (3 * t ** 2 - 2 * t) * m1)
    speed = np.linalg.norm(d, axis=1)
    cumulative = np.concatenate([[0.0], np.cumsum((speed[1:] + speed[:-1]) / 2 * (1.0 / 100000))])
    return [float(cumulative[round(i * 100000 / 15)]) for i in range(16)]


def two_bone(case):
    """Law-of-cosines bend and a brute-force search over the hinge angle (the base swing then aims
    the limb anywhere, so only the tip's distance from the base matters)."""
    r0, r1 = case["r0"], case["r1"]
    d = float(np.linalg.norm(np.array(case["target"]) - np.array(case["base"])))
    axis = case["axis"]
    angles = np.linspace(-math.pi, math.pi, 200001)
    best = math.inf
    for a in angles[::50]:
        reach = np.linalg.norm(np.array([0, r0, 0]) + axis_angle_matrix(axis, a) @ np.array([0, r1, 0]))
        best = min(best, abs(d - reach))
    # refine around the coarse grid with the dense one near the best distance
    reach = np.abs(r0 ** 2 + r1 ** 2 + 2 * r0 * r1 * np.cos(angles))
    best = min(best, float(np.min(np.abs(d - np.sqrt(reach)))))
    if 0 < d < r0 + r1:
        c = max(-1.0, min(1.0, (r0 * r0 + r1 * r1 - d * d) / (2 * r0 * r1)))
        mid = math.pi - math.acos(c)
    else:
        mid = 0.0
    return {"searchError": best, "midAngle": mid}


def dls(case):
    """Damped least squares over ball joints (rotation vectors) of a chain; returns the residual."""
    lengths = [np.array(v, dtype=float) for v in case["bones"]]  # each bone in its joint's frame
    base = np.array(case["base"], dtype=float)
    target = np.array(case["target"], dtype=float)
    n = len(lengths)

    def tip(params):
        r = np.eye(3)
        p = base.copy()
        for i in range(n):
            v = params[3 * i:3 * i + 3]
            angle = np.linalg.norm(v)
            if angle > 1e-12:
                r = r @ axis_angle_matrix(v, angle)
            p = p + r @ lengths[i]
        return p

    rng = np.random.default_rng(1)
    params = rng.normal(0.0, 0.1, 3 * n)
    damping = 0.1
    error = np.linalg.norm(target - tip(params))
    for _ in range(5000):
        e = target - tip(params)
        jac = np.zeros((3, 3 * n))
        for k in range(3 * n):
            step = np.zeros(3 * n)
            step[k] = 1e-6
            jac[:, k] = (tip(params + step) - tip(params - step)) / 2e-6
        # Levenberg-Marquardt: a step that does not help raises the damping and is retried.
        candidate = params + jac.T @ np.linalg.solve(jac @ jac.T + damping ** 2 * np.eye(3), e)
        candidate_error = np.linalg.norm(target - tip(candidate))
        if candidate_error < error:
            converged = error - candidate_error < 1e-12
            params, error = candidate, candidate_error
            damping = max(damping / 2, 1e-4)
            if converged or error < 1e-9:
                break
        else:
            damping *= 4
            if damping > 1e6:
                break
    return float(np.linalg.norm(target - tip(params)))


def main():
    req = json.load(sys.stdin)
    op = req["op"]
    if op == "swingTwist":
        out = [swing_twist(c["q"], c["rest"]) for c in req["cases"]]
    elif op == "arcLengths":
        out = [arc_lengths(c) for c in req["cases"]]
    elif op == "twoBone":
        out = [two_bone(c) for c in req["cases"]]
    elif op == "dls":
        out = [dls(c) for c in req["cases"]]
    else:
        raise SystemExit("unknown op " + op)
    json.dump(out, sys.stdout)


main()
