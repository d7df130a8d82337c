#!/usr/bin/python3
"""The two Gaussian passes (or one depth-aware pass) computed with numpy, as the GPU should.

Reads the source as raw RGBA8 rows (row 0 at texture coordinate v = 0) from --source, writes the
destination as raw little-endian float32 RGBA rows to standard output. Textures are sampled
bilinearly with clamp-to-edge, as the blur's framebuffers are; the intermediate image is stored as
RGBA8 like its source.
"""

import argparse
import sys

import numpy as np


def taps(half_taps, sigma):
    factor = np.float32(0.5 / (float(sigma) * float(sigma)))
    result = [(0.0, 1.0)]
    offsets = [float(i + 1) for i in range(half_taps)]
    weights = [float(np.exp(np.float32(-o * o) * factor)) for o in offsets]
    result += list(zip(offsets, weights))
    result += [(-o, w) for o, w in zip(offsets, weights)]
    return result


def sample(image, u, v):
    """Bilinear fetch at normalised coordinates, edges clamped."""
    height, width = image.shape[:2]
    x = u * width - 0.5
    y = v * height - 0.5
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]
    x0 = x0.astype(int)
    y0 = y0.astype(int)
    xa, xb = np.clip(x0, 0, width - 1), np.clip(x0 + 1, 0, width - 1)
    ya, yb = np.clip(y0, 0, height - 1), np.clip(y0 + 1, 0, height - 1)
    top = image[ya, xa] * (1 - fx) + image[ya, xb] * fx
    bottom = image[yb, xa] * (1 - fx) + image[yb, xb] * fx
    return top * (1 - fy) + bottom * fy


def centres(width, height):
    v, u = np.meshgrid((np.arange(height) + 0.5) / height, (np.arange(width) + 0.5) / width, indexing="ij")
    return u, v


def inside(u, v):
    return (u >= 0) & (u <= 1) & (v >= 0) & (v <= 1)


def gaussian_pass(source, width, height, direction, kernel, filter_scale, output_alpha):
    u, v = centres(width, height)
    step_u = filter_scale * direction[0] / width
    step_v = filter_scale * direction[1] / height
    total = np.zeros((height, width, 1))
    colour = np.zeros((height, width, 4))
    for offset, weight in kernel:
        cu = u + offset * step_u
        cv = v + offset * step_v
        keep = inside(cu, cv)[..., None]
        colour += np.where(keep, weight * sample(source, cu, cv), 0.0)
        total += np.where(keep, weight, 0.0)
    colour = np.where(total > 0, colour / np.maximum(total, 1e-30), colour)
    colour[..., 3] = output_alpha
    return colour


def depth_aware_pass(source, depth, direction, kernel, filter_scale, threshold, perspective, far):
    height, width = source.shape[:2]
    u, v = centres(width, height)
    d = sample(depth, u, v)[..., 0]
    centre = sample(source, u, v)
    scale = filter_scale * perspective / d
    step_u = scale * direction[0] / width
    step_v = scale * direction[1] / height
    colour = centre * kernel[0][1]
    total = np.full((height, width, 1), kernel[0][1])
    for offset, weight in kernel[1:]:
        cu = u + offset * step_u
        cv = v + offset * step_v
        keep = inside(cu, cv)[..., None]
        s = np.clip(threshold * perspective * filter_scale * np.abs(sample(depth, cu, cv)[..., 0] - d), 0, 1)[..., None]
        mixed = sample(source, cu, cv) * (1 - s) + centre * s
        colour += np.where(keep, weight * mixed, 0.0)
        total += np.where(keep, weight, 0.0)
    colour = np.where(total > 0, colour / np.maximum(total, 1e-30), colour)
    # Discarded pixels keep what the target held: marked NaN for the caller.
    colour[d >= far] = np.nan
    return colour


def as_rgba8(image):
    return np.round(np.clip(image, 0, 1) * 255) / 255


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--width", type=int, required=True)
    parser.add_argument("--height", type=int, required=True)
    parser.add_argument("--factor", type=int, default=1)
    parser.add_argument("--half-taps", type=int, default=3)
    parser.add_argument("--sigma", type=float, default=1.47)
    parser.add_argument("--filter-scale", type=float, default=1.0)
    parser.add_argument("--mix", type=float, default=1.0)
    parser.add_argument("--generate-output", type=int, default=0)
    parser.add_argument("--depth", help="raw float32 linear depth: one depth-aware horizontal pass")
    parser.add_argument("--depth-threshold", type=float, default=1.0)
    parser.add_argument("--perspective", type=float, default=1.0)
    parser.add_argument("--far", type=float, default=1000.0)
    args = parser.parse_args()

    raw = np.fromfile(args.source, dtype=np.uint8).reshape(args.height, args.width, 4)
    source = raw.astype(np.float64) / 255
    kernel = taps(args.half_taps, args.sigma)

    if args.depth:
        depth = np.fromfile(args.depth, dtype=np.float32).astype(np.float64).reshape(args.height, args.width, 1)
        result = depth_aware_pass(source, depth, (1.0, 0.0), kernel, args.filter_scale, args.depth_threshold,
                                  args.perspective, args.far)
    else:
        width, height = args.width // args.factor, args.height // args.factor
        # Both passes cover the destination's viewport; without an output the destination is the source.
        dest_w, dest_h = (width, height) if args.generate_output else (args.width, args.height)
        mix = min(max(args.mix, 0.0), 1.0)
        vertical = as_rgba8(gaussian_pass(source, dest_w, dest_h, (0.0, 1.0), kernel, args.filter_scale, mix))
        blurred = gaussian_pass(vertical, dest_w, dest_h, (1.0, 0.0), kernel, args.filter_scale, mix)
        under = np.zeros_like(blurred) if args.generate_output else source
        if mix < 1:
            alpha = blurred[..., 3:4]
            result = blurred * alpha + under * (1 - alpha)
        else:
            result = blurred
    sys.stdout.buffer.write(result.astype("<f4").tobytes())


if __name__ == "__main__":
    main()
