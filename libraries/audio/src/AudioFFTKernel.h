// The transform's passes, included once per instruction-set form: FFT_NAMESPACE names the form and
// FFT_TARGET gives its per-function target attribute. No include guard on purpose.

namespace fft512 {
namespace FFT_NAMESPACE {

struct Cx {
    float re, im;
};

FFT_TARGET static inline Cx add(Cx a, Cx b) {
    return {a.re + b.re, a.im + b.im};
}
FFT_TARGET static inline Cx sub(Cx a, Cx b) {
    return {a.re - b.re, a.im - b.im};
}
// a times the conjugate of w.
FFT_TARGET static inline Cx mulConj(Cx a, Cx w) {
    return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im};
}
FFT_TARGET static inline Cx minusI(Cx a) {
    return {a.im, -a.re};
}

FFT_TARGET static inline void dft4(Cx& a0, Cx& a1, Cx& a2, Cx& a3) {
    const Cx t0 = add(a0, a2), t1 = sub(a0, a2), t2 = add(a1, a3), t3 = minusI(sub(a1, a3));
    a0 = add(t0, t2);
    a2 = sub(t0, t2);
    a1 = add(t1, t3);
    a3 = sub(t1, t3);
}

// Radix 8 over span 1: no twiddles between the groups.
FFT_TARGET static void pass8(const Cx* in, Cx* out) {
    constexpr float H = 0.70710677f;
    for (int k = 0; k < 32; ++k) {
        Cx e0 = in[k], e1 = in[k + 64], e2 = in[k + 128], e3 = in[k + 192];
        Cx o0 = in[k + 32], o1 = in[k + 96], o2 = in[k + 160], o3 = in[k + 224];
        dft4(e0, e1, e2, e3);
        dft4(o0, o1, o2, o3);
        o1 = {H * (o1.re + o1.im), H * (o1.im - o1.re)};
        o2 = minusI(o2);
        o3 = {H * (o3.im - o3.re), -H * (o3.re + o3.im)};
        Cx* y = out + 8 * k;
        y[0] = add(e0, o0);
        y[4] = sub(e0, o0);
        y[1] = add(e1, o1);
        y[5] = sub(e1, o1);
        y[2] = add(e2, o2);
        y[6] = sub(e2, o2);
        y[3] = add(e3, o3);
        y[7] = sub(e3, o3);
    }
}

// Radix 2 over span 8.
FFT_TARGET static void pass2(const Cx* in, Cx* out, const Cx* twiddles) {
    for (int k = 0; k < 16; ++k) {
        for (int j = 0; j < 8; ++j) {
            const Cx a = in[k * 8 + j];
            const Cx b = mulConj(in[k * 8 + j + 128], twiddles[j]);
            out[16 * k + j] = add(a, b);
            out[16 * k + j + 8] = sub(a, b);
        }
    }
}

// Radix 4 over span L: twiddles are w^j, w^2j, w^3j per j.
template <int L>
FFT_TARGET static void pass4(const Cx* in, Cx* out, const Cx* twiddles) {
    constexpr int GROUPS = 256 / (4 * L);
    for (int k = 0; k < GROUPS; ++k) {
        for (int j = 0; j < L; ++j) {
            Cx a0 = in[k * L + j];
            Cx a1 = mulConj(in[k * L + j + 64], twiddles[3 * j]);
            Cx a2 = mulConj(in[k * L + j + 128], twiddles[3 * j + 1]);
            Cx a3 = mulConj(in[k * L + j + 192], twiddles[3 * j + 2]);
            dft4(a0, a1, a2, a3);
            Cx* y = out + 4 * k * L + j;
            y[0] = a0;
            y[L] = a1;
            y[2 * L] = a2;
            y[3 * L] = a3;
        }
    }
}

FFT_TARGET static inline Cx swapParts(Cx a) {
    return {a.im, a.re};
}

// 256-point complex DFT from data back into data through the scratch array.
FFT_TARGET static void complexFft256(Cx* data, Cx* scratch, const Tables& tables) {
    pass8(data, scratch);
    pass2(scratch, data, reinterpret_cast<const Cx*>(tables.radix2));
    pass4<16>(data, scratch, reinterpret_cast<const Cx*>(tables.radix4First));
    pass4<64>(scratch, data, reinterpret_cast<const Cx*>(tables.radix4Second));
}

FFT_TARGET static void forwardImpl(float* samples) {
    const Tables& t = tables();
    Cx* z = reinterpret_cast<Cx*>(samples);
    Cx scratch[256];
    complexFft256(z, scratch, t);
    const Cx z0 = z[0];
    samples[0] = z0.re + z0.im;
    samples[1] = z0.re - z0.im;
    for (int k = 1; k <= 128; ++k) {
        const Cx a = z[k], b = {z[256 - k].re, -z[256 - k].im};
        const Cx e = {0.5f * (a.re + b.re), 0.5f * (a.im + b.im)};
        const Cx d = {0.5f * (a.re - b.re), 0.5f * (a.im - b.im)};
        // T = (-sin - i cos) d
        const float s = t.split[2 * (k - 1)], c = t.split[2 * (k - 1) + 1];
        const Cx term = {-s * d.re + c * d.im, -s * d.im - c * d.re};
        z[k] = add(e, term);
        if (k != 128) {
            z[256 - k] = {e.re - term.re, -(e.im - term.im)};
        }
    }
}

FFT_TARGET static void inverseImpl(float* samples) {
    const Tables& t = tables();
    Cx* z = reinterpret_cast<Cx*>(samples);
    const float x0 = samples[0], x256 = samples[1];
    for (int k = 1; k <= 128; ++k) {
        const Cx a = z[k], b = {z[256 - k].re, -z[256 - k].im};
        const Cx e = {0.5f * (a.re + b.re), 0.5f * (a.im + b.im)};
        const Cx d = {0.5f * (a.re - b.re), 0.5f * (a.im - b.im)};
        // T = (-sin + i cos) d
        const float s = t.split[2 * (k - 1)], c = t.split[2 * (k - 1) + 1];
        const Cx term = {-s * d.re - c * d.im, -s * d.im + c * d.re};
        z[k] = add(e, term);
        if (k != 128) {
            z[256 - k] = {e.re - term.re, -(e.im - term.im)};
        }
    }
    z[0] = {0.5f * (x0 + x256), 0.5f * (x0 - x256)};
    // The inverse DFT is the forward one with real and imaginary parts exchanged on the way in and out.
    for (int i = 0; i < 256; ++i) {
        z[i] = swapParts(z[i]);
    }
    Cx scratch[256];
    complexFft256(z, scratch, t);
    constexpr float SCALE = 1.0f / 256.0f;
    for (int i = 0; i < 256; ++i) {
        z[i] = {z[i].im * SCALE, z[i].re * SCALE};
    }
}

} // namespace FFT_NAMESPACE
} // namespace fft512
