#!/usr/bin/env node
// Writes the table of expected math results from an independent library. Run with
// `node mathOracle.js > ../data/mathOracle.tsv`, or `node mathOracle.js --check FILE` to compare
// a checked-in table (exit 77 when the library is not installed).
//
// Each row: name, script expression, expected numbers (comma-separated; a matrix in column-major
// order), absolute tolerance, and "exact" or "sign" (a rotation equal up to the sign of the
// quaternion, which names the same rotation).
//
// Conventions mapped here: the objects take degrees where their names say so (the library takes
// radians except in quat.fromEuler); Euler angles apply pitch about X first, then yaw about Y, then
// roll about Z, which is the library's default "zyx" order; slerp goes linear above a dot product of
// 1 - 1.19e-7 where the library does above 1 - 1e-6, so inputs avoid that band; squad's control
// quaternions come in a different argument order (sqlerp(a, b, c, d) pairs a with d). Quaternions
// reach the objects normalised by the binding's converter, so the inputs are unit quaternions. The
// library's getRotation divides rows where it should divide columns, so its rotation rows use a
// uniform scale, where the two agree.

'use strict';
const fs = require('fs');
let glm;
try {
    glm = require('gl-matrix');
} catch (e) {
    console.error('gl-matrix is not installed: nothing to compare');
    process.exit(77);
}
const { vec3, vec4, quat, mat3, mat4 } = glm;

// Deterministic inputs: a small linear congruential generator, rounded to floats.
let seed = 20261217;
function random() {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
}
const f = (x) => Math.fround(x);
const num = (x) => String(f(x));
const rnd = (lo, hi) => f(lo + (hi - lo) * random());
const v3 = () => vec3.fromValues(rnd(-10, 10), rnd(-10, 10), rnd(-10, 10));
const unitV3 = () => {
    const v = v3();
    vec3.normalize(v, v);
    return v;
};
const unitQ = () => {
    const q = quat.fromValues(rnd(-1, 1), rnd(-1, 1), rnd(-1, 1), rnd(-1, 1));
    quat.normalize(q, q);
    return q;
};
// A unit quaternion near q: keeps dot products positive for squad.
const nearQ = (q) => {
    const d = quat.create();
    quat.setAxisAngle(d, unitV3(), rnd(0.05, 0.6));
    const out = quat.create();
    quat.multiply(out, q, d);
    return out;
};
const trs = (uniform) => {
    const m = mat4.create();
    const k = rnd(0.5, 3);
    const scale = uniform ? vec3.fromValues(k, k, k) : vec3.fromValues(rnd(0.5, 3), rnd(0.5, 3), rnd(0.5, 3));
    mat4.fromRotationTranslationScale(m, unitQ(), v3(), scale);
    return m;
};
const anyMat = () => mat4.fromValues(...Array.from({ length: 16 }, () => rnd(-5, 5)));

const sv3 = (v) => `{x:${num(v[0])},y:${num(v[1])},z:${num(v[2])}}`;
const sv4 = (v) => `{x:${num(v[0])},y:${num(v[1])},z:${num(v[2])},w:${num(v[3])}}`;
const sm4 = (m) => {
    const parts = [];
    for (let c = 0; c < 4; ++c) {
        for (let r = 0; r < 4; ++r) {
            parts.push(`r${r}c${c}:${num(m[c * 4 + r])}`);
        }
    }
    return `{${parts.join(',')}}`;
};

const rows = [];
function row(name, expression, expected, tolerance, mode = 'exact') {
    const values = typeof expected === 'number' ? [expected] : Array.from(expected);
    rows.push([name, expression, values.map((x) => String(f(x))).join(','), String(tolerance), mode].join('\t'));
}
const CASES = 4;
const out3 = () => vec3.create();
const outQ = () => quat.create();
const outM = () => mat4.create();

for (let i = 0; i < CASES; ++i) {
    const a = v3(), b = v3(), s = rnd(-4, 4), t = rnd(0, 1);
    row('Vec3.sum', `Vec3.sum(${sv3(a)}, ${sv3(b)})`, vec3.add(out3(), a, b), 1e-5);
    row('Vec3.subtract', `Vec3.subtract(${sv3(a)}, ${sv3(b)})`, vec3.subtract(out3(), a, b), 1e-5);
    row('Vec3.multiply', `Vec3.multiply(${sv3(a)}, ${num(s)})`, vec3.scale(out3(), a, s), 1e-5);
    row('Vec3.multiply', `Vec3.multiply(${num(s)}, ${sv3(a)})`, vec3.scale(out3(), a, s), 1e-5);
    row('Vec3.multiplyVbyV', `Vec3.multiplyVbyV(${sv3(a)}, ${sv3(b)})`, vec3.multiply(out3(), a, b), 1e-4);
    row('Vec3.cross', `Vec3.cross(${sv3(a)}, ${sv3(b)})`, vec3.cross(out3(), a, b), 1e-4);
    row('Vec3.dot', `Vec3.dot(${sv3(a)}, ${sv3(b)})`, vec3.dot(a, b), 1e-4);
    row('Vec3.length', `Vec3.length(${sv3(a)})`, vec3.length(a), 1e-5);
    row('Vec3.distance', `Vec3.distance(${sv3(a)}, ${sv3(b)})`, vec3.distance(a, b), 1e-5);
    row('Vec3.normalize', `Vec3.normalize(${sv3(a)})`, vec3.normalize(out3(), a), 1e-6);
    row('Vec3.mix', `Vec3.mix(${sv3(a)}, ${sv3(b)}, ${num(t)})`, vec3.lerp(out3(), a, b, t), 1e-5);
    row('Vec3.getAngle', `Vec3.getAngle(${sv3(a)}, ${sv3(b)})`, vec3.angle(a, b), 1e-5);
    const q = unitQ();
    row('Vec3.multiplyQbyV', `Vec3.multiplyQbyV(${sv4(q)}, ${sv3(a)})`, vec3.transformQuat(out3(), a, q), 1e-3);
}

for (let i = 0; i < CASES; ++i) {
    const p = unitQ(), r = unitQ();
    row('Quat.multiply', `Quat.multiply(${sv4(p)}, ${sv4(r)})`, quat.multiply(outQ(), p, r), 1e-5);
    row('Quat.conjugate', `Quat.conjugate(${sv4(p)})`, quat.conjugate(outQ(), p), 0);
    row('Quat.inverse', `Quat.inverse(${sv4(p)})`, quat.invert(outQ(), p), 1e-5);
    row('Quat.normalize', `Quat.normalize(${sv4(p)})`, quat.normalize(outQ(), p), 1e-6);
    row('Quat.dot', `Quat.dot(${sv4(p)}, ${sv4(r)})`, quat.dot(p, r), 1e-5);

    const q1 = unitQ(), q2 = unitQ(), t = rnd(0, 1);
    const c = Math.abs(quat.dot(q1, q2));
    if (c > 0.999999) {
        continue; // inside the band where the two slerps switch to linear at different points
    }
    row('Quat.slerp', `Quat.slerp(${sv4(q1)}, ${sv4(q2)}, ${num(t)})`, quat.slerp(outQ(), q1, q2, t), 1e-5);
    const mixed = quat.slerp(outQ(), q1, q2, t);
    row('Quat.mix', `Quat.mix(${sv4(q1)}, ${sv4(q2)}, ${num(t)})`, quat.normalize(mixed, mixed), 1e-5);
    const s1 = nearQ(q1), s2 = nearQ(s1), q3 = nearQ(s2);
    row('Quat.squad', `Quat.squad(${sv4(q1)}, ${sv4(q3)}, ${sv4(s1)}, ${sv4(s2)}, ${num(t)})`,
        quat.sqlerp(outQ(), q1, s1, s2, q3, t), 1e-5);

    const degrees = rnd(-180, 180), axis = unitV3();
    row('Quat.angleAxis', `Quat.angleAxis(${num(degrees)}, ${sv3(axis)})`,
        quat.setAxisAngle(outQ(), axis, f(degrees) * f(0.017453292)), 1e-6);
    const pitch = rnd(-89, 89), yaw = rnd(-180, 180), roll = rnd(-180, 180);
    const euler = quat.fromEuler(outQ(), pitch, yaw, roll);
    row('Quat.fromPitchYawRollDegrees', `Quat.fromPitchYawRollDegrees(${num(pitch)}, ${num(yaw)}, ${num(roll)})`,
        euler, 1e-5);
    row('Quat.fromVec3Degrees', `Quat.fromVec3Degrees(${sv3([pitch, yaw, roll])})`, euler, 1e-5);
    row('Quat.getForward', `Quat.getForward(${sv4(q1)})`, vec3.transformQuat(out3(), [0, 0, -1], q1), 1e-5);
    row('Quat.getRight', `Quat.getRight(${sv4(q1)})`, vec3.transformQuat(out3(), [1, 0, 0], q1), 1e-5);
    row('Quat.getUp', `Quat.getUp(${sv4(q1)})`, vec3.transformQuat(out3(), [0, 1, 0], q1), 1e-5);
    const from = unitV3(), to = unitV3();
    row('Quat.rotationBetween', `Quat.rotationBetween(${sv3(from)}, ${sv3(to)})`,
        quat.rotationTo(outQ(), from, to), 1e-5, 'sign');
    const eye = v3(), center = v3();
    const view = mat4.targetTo(outM(), eye, center, [0, 1, 0]);
    row('Quat.lookAt', `Quat.lookAt(${sv3(eye)}, ${sv3(center)}, {x:0,y:1,z:0})`,
        mat4.getRotation(outQ(), view), 1e-5, 'sign');
    const axisOut = out3();
    const radians = quat.getAxisAngle(axisOut, q1);
    row('Quat.angle', `Quat.angle(${sv4(q1)})`, radians, 1e-4);
    row('Quat.axis', `Quat.axis(${sv4(q1)})`, axisOut, 1e-4);
}

for (let i = 0; i < CASES; ++i) {
    const a = anyMat(), b = anyMat();
    row('Mat4.multiply', `Mat4.multiply(${sm4(a)}, ${sm4(b)})`, mat4.multiply(outM(), a, b), 1e-3);
    const m = trs();
    row('Mat4.inverse', `Mat4.inverse(${sm4(m)})`, mat4.invert(outM(), m), 1e-4);
    const q = unitQ(), t = v3(), s = vec3.fromValues(rnd(0.5, 3), rnd(0.5, 3), rnd(0.5, 3));
    row('Mat4.createFromRotAndTrans', `Mat4.createFromRotAndTrans(${sv4(q)}, ${sv3(t)})`,
        mat4.fromRotationTranslation(outM(), q, t), 1e-5);
    row('Mat4.createFromScaleRotAndTrans', `Mat4.createFromScaleRotAndTrans(${sv3(s)}, ${sv4(q)}, ${sv3(t)})`,
        mat4.fromRotationTranslationScale(outM(), q, t, s), 1e-5);
    row('Mat4.extractTranslation', `Mat4.extractTranslation(${sm4(m)})`, mat4.getTranslation(out3(), m), 0);
    row('Mat4.extractScale', `Mat4.extractScale(${sm4(m)})`, mat4.getScaling(out3(), m), 1e-5);
    const uniform = trs(true);
    row('Mat4.extractRotation', `Mat4.extractRotation(${sm4(uniform)})`, mat4.getRotation(outQ(), uniform), 1e-5,
        'sign');
    const point = v3();
    row('Mat4.transformPoint', `Mat4.transformPoint(${sm4(a)}, ${sv3(point)})`,
        vec3.transformMat4(out3(), point, a), 1e-3);
    row('Mat4.transformVector', `Mat4.transformVector(${sm4(a)}, ${sv3(point)})`,
        vec3.transformMat3(out3(), point, mat3.fromMat4(mat3.create(), a)), 1e-3);
}

const text = rows.join('\n') + '\n';
const checkIndex = process.argv.indexOf('--check');
if (checkIndex >= 0) {
    const file = process.argv[checkIndex + 1];
    if (fs.readFileSync(file, 'utf8') !== text) {
        console.error(`${file} differs from what gl-matrix computes now: regenerate it`);
        process.exit(1);
    }
    console.log(`${rows.length} rows match`);
} else {
    process.stdout.write(text);
}
