#!/usr/bin/python3
"""Builds one shader's artefacts for every dialect and variant: the scribe text (header, then the
source with its includes expanded), the SPIR-V module, the GLSL cross-compiled back from it and its
reflection document. Shaders without a source file get a constant-colour stand-in, so every id
and every program compiles and links."""

import argparse
import json
import os
import re
import struct
import subprocess
import sys

DIALECTS = {
    "450": ["#version 450 core", "#define GPU_GL450", "#define GPU_SSBO_TRANSFORM_OBJECT",
            "#define BITFIELD int",
            "#ifdef VULKAN", "#define gl_InstanceID gl_InstanceIndex", "#define gl_VertexID gl_VertexIndex",
            "#endif",
            "#define LAYOUT(X) layout(X)", "#define LAYOUT_STD140(X) layout(std140, X)",
            "#define LAYOUT_LOCATION(N) layout(location = N)"],
    # Plain uniforms get fixed locations (vertex stages from 0, pixel stages from 8) so no pair overlaps.
    # Bindings stay where the driver knows them (and in the module, so both dialects reflect the
    # same slots); the cross-compiled 4.1 text carries none.
    "410": ["#version 410 core", "#extension GL_ARB_shading_language_420pack : enable",
            "#extension GL_ARB_explicit_uniform_location : enable",
            "#define GPU_GL410", "#define BITFIELD int",
            "#ifdef VULKAN", "#define gl_InstanceID gl_InstanceIndex", "#define gl_VertexID gl_VertexIndex",
            "#endif",
            "#if defined(VULKAN) || defined(GL_ARB_shading_language_420pack)",
            "#define LAYOUT(X) layout(X)", "#define LAYOUT_STD140(X) layout(std140, X)",
            "#else", "#define LAYOUT(X)", "#define LAYOUT_STD140(X) layout(std140)", "#endif",
            "#ifdef GL_ARB_explicit_uniform_location", "#define LAYOUT_LOCATION(N) layout(location = N)",
            "#else", "#define LAYOUT_LOCATION(N)", "#endif"],
}
STEREO = ["#define GPU_TRANSFORM_IS_STEREO", "#define GPU_TRANSFORM_STEREO_CAMERA",
          "#define GPU_TRANSFORM_STEREO_CAMERA_INSTANCED", "#define GPU_TRANSFORM_STEREO_SPLIT_SCREEN"]
CROSS_ARGS = {"450": ["--version", "450"], "410": ["--version", "410", "--no-420pack-extension"]}
INCLUDE = re.compile(r'^\s*#include\s+"([^"]+)"\s*$')


def expand(path, include_dir, seen):
    lines = []
    with open(path, encoding="utf-8") as source:
        for line in source.read().splitlines():
            match = INCLUDE.match(line)
            if not match:
                lines.append(line)
                continue
            name = match.group(1)
            if name in seen:
                continue
            seen.add(name)
            lines.extend(expand(os.path.join(include_dir, name), include_dir, seen))
    return lines


def stand_in(shader_id, name, vertex):
    if vertex:
        return ['#include "Transform.slh"', '#include "Varyings.slh"', "",
                "layout(location = 0) in vec4 _inPosition;", "",
                "void main() {",
                "    gl_Position = transformModelToClip(vec4(_inPosition.xyz, 1.0));",
                "    _texCoord0 = _inPosition.xy;", "    _color = vec4(1.0);", "}"]
    colour = "vec4(%.3f, %.3f, %.3f, 1.0)" % ((shader_id * 37 % 100) / 100.0, (shader_id * 61 % 100) / 100.0,
                                              (shader_id * 83 % 100) / 100.0)
    lines = ['#include "Varyings.slh"', "", "layout(location = 0) out vec4 _fragColor0;", ""]
    if "procedural" in name.lower():
        lines += ["//PROCEDURAL_VERSION", "//PROCEDURAL_BLOCK_BEGIN",
                  "vec4 getProceduralColor() {", "    return %s;" % colour, "}",
                  "//PROCEDURAL_BLOCK_END", "",
                  "void main() {", "    _fragColor0 = getProceduralColor();", "}"]
    else:
        lines += ["void main() {", "    _fragColor0 = %s;" % colour, "}"]
    return lines


# SPIR-V opcodes, storage class and decoration read to find plain uniforms.
OP_NAME, OP_DECORATE, OP_VARIABLE, OP_TYPE_POINTER, OP_TYPE_ARRAY = 5, 71, 59, 32, 28
OPAQUE_TYPES = {25, 26, 27}  # image, sampler, sampled image
UNIFORM_CONSTANT, LOCATION = 0, 30


def plain_uniforms(spirv_path):
    """The default-block uniforms of a module and their locations. The reflection document lists
    blocks, samplers and stage variables but no loose uniforms, so they are read from the module."""
    with open(spirv_path, "rb") as module:
        data = module.read()
    words = struct.unpack("<%dI" % (len(data) // 4), data[:len(data) // 4 * 4])
    names, locations, pointers, arrays, opaque, variables = {}, {}, {}, {}, set(), []
    index = 5
    while index < len(words):
        count, opcode = words[index] >> 16, words[index] & 0xFFFF
        operands = words[index + 1:index + count]
        if count == 0:
            break
        if opcode == OP_NAME:
            raw = struct.pack("<%dI" % (len(operands) - 1), *operands[1:])
            names[operands[0]] = raw.split(b"\0", 1)[0].decode("utf-8")
        elif opcode == OP_DECORATE and len(operands) >= 3 and operands[1] == LOCATION:
            locations[operands[0]] = operands[2]
        elif opcode == OP_TYPE_POINTER:
            pointers[operands[0]] = operands[2]
        elif opcode == OP_TYPE_ARRAY:
            arrays[operands[0]] = operands[1]
        elif opcode in OPAQUE_TYPES:
            opaque.add(operands[0])
        elif opcode == OP_VARIABLE and operands[2] == UNIFORM_CONSTANT:
            variables.append((operands[1], operands[0]))
        index += count
    result = []
    for variable, pointer in variables:
        pointee = pointers.get(pointer)
        while pointee in arrays:
            pointee = arrays[pointee]
        if pointee in opaque or variable not in locations or variable not in names:
            continue
        result.append({"name": names[variable], "location": locations[variable]})
    return sorted(result, key=lambda entry: entry["location"])


def add_uniforms(json_path, spirv_path):
    with open(json_path, encoding="utf-8") as document:
        root = json.load(document)
    uniforms = plain_uniforms(spirv_path)
    if uniforms:
        root["uniforms"] = uniforms
    with open(json_path, "w", encoding="utf-8") as document:
        json.dump(root, document, indent=4)
        document.write("\n")


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stderr.write(" ".join(command) + "\n" + result.stdout)
        sys.exit(1)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as out:
        out.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--id", type=int, required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--source", default="")
    parser.add_argument("--include-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--glslang", required=True)
    parser.add_argument("--spirv-cross", required=True)
    args = parser.parse_args()

    vertex = args.name.endswith(".vert")
    stage = "vert" if vertex else "frag"
    if args.source:
        body = expand(args.source, args.include_dir, set())
    else:
        body = stand_in(args.id, args.name, vertex)
        seen = set()
        body = [l for line in body for l in (expand(os.path.join(args.include_dir, INCLUDE.match(line).group(1)),
                                                   args.include_dir, seen) if INCLUDE.match(line) else [line])]
    base = os.path.join(args.out, str(args.id))
    write(os.path.join(base, "name"), args.name)
    for dialect, header in DIALECTS.items():
        for stereo in (False, True):
            prefix = os.path.join(base, dialect, "stereo" if stereo else "")
            lines = header + (STEREO if stereo else []) + ["#define GPU_VERTEX_SHADER" if vertex
                                                           else "#define GPU_PIXEL_SHADER"] + body
            scribe = os.path.join(prefix, "scribe")
            write(scribe, "\n".join(lines) + "\n")
            spirv = os.path.join(prefix, "spirv")
            run([args.glslang, "-G", "-S", stage, "-o", spirv, scribe])
            run([args.spirv_cross, spirv] + CROSS_ARGS[dialect] + ["--output", os.path.join(prefix, "glsl")])
            run([args.spirv_cross, spirv, "--reflect", "--output", os.path.join(prefix, "json")])
            add_uniforms(os.path.join(prefix, "json"), spirv)


if __name__ == "__main__":
    main()
