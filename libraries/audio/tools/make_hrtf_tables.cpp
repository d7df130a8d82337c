// Builds the binaural renderers' head data from a SOFA file (Debian's MIT KEMAR set, read through
// libmysofa) and writes them as C++ tables.
//
// Point source: 72 horizontal directions at 24000 Hz; the interaural time difference comes from the
// onsets of the low-passed responses, then each response is made minimum phase and cut to 64 taps.
// Ambisonic: a virtual cube of eight loudspeakers decodes each plane (renderer axes: x forward,
// y left, z up; W carried at 1/sqrt 2) through the full responses, centred near tap 136 within 273
// taps, stored as 512-point packed spectra.
//
// Usage: make_hrtf_tables <file.sofa> <output.cpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include <mysofa.h>

namespace {

constexpr int RATE = 24000;
constexpr int AZIMUTHS = 72;
constexpr int TAPS = 64;
constexpr int AMBISONIC_TAPS = 273;
constexpr int AMBISONIC_PEAK = 136;
constexpr int SPECTRUM = 512;

using Complex = std::complex<double>;

void fft(std::vector<Complex>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * M_PI / double(length) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            Complex w(1);
            for (size_t j = 0; j < length / 2; ++j) {
                const Complex u = a[i + j], v = a[i + j + length / 2] * w;
                a[i + j] = u + v;
                a[i + j + length / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse) {
        for (Complex& x : a) {
            x /= double(n);
        }
    }
}

// Same magnitude, energy first (homomorphic method).
std::vector<double> minimumPhase(const std::vector<double>& h, int taps) {
    const size_t n = 1 << 14;
    std::vector<Complex> a(n);
    for (size_t i = 0; i < h.size(); ++i) {
        a[i] = h[i];
    }
    fft(a, false);
    for (Complex& x : a) {
        x = std::log(std::max(std::abs(x), 1e-9));
    }
    fft(a, true);
    for (size_t i = 1; i < n / 2; ++i) {
        a[i] *= 2.0;
    }
    for (size_t i = n / 2 + 1; i < n; ++i) {
        a[i] = 0;
    }
    fft(a, false);
    for (Complex& x : a) {
        x = std::exp(x);
    }
    fft(a, true);
    std::vector<double> result(taps);
    for (int i = 0; i < taps; ++i) {
        // A short fade keeps the cut from ringing.
        const double fade = i < taps - 8 ? 1.0 : 0.5 * (1 + std::cos(M_PI * (i - (taps - 8) + 1) / 9.0));
        result[i] = a[i].real() * fade;
    }
    return result;
}

// Onset in samples: where the low-passed response first reaches a tenth of its peak, interpolated.
double onset(const std::vector<double>& h) {
    // Two-pole low-pass near 1.5 kHz, run forwards only (both ears see the same filter delay).
    const double c = std::exp(-2 * M_PI * 1500.0 / RATE);
    std::vector<double> y(h.size());
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        s1 = (1 - c) * h[i] + c * s1;
        s2 = (1 - c) * s1 + c * s2;
        y[i] = s2;
    }
    double peak = 0;
    for (double v : y) {
        peak = std::max(peak, std::abs(v));
    }
    const double threshold = 0.1 * peak;
    for (size_t i = 1; i < y.size(); ++i) {
        if (std::abs(y[i]) >= threshold) {
            const double a = std::abs(y[i - 1]), b = std::abs(y[i]);
            return double(i - 1) + (threshold - a) / std::max(b - a, 1e-12);
        }
    }
    return 0;
}

struct Pair {
    std::vector<double> left, right;
};

class Sofa {
public:
    Sofa(const char* path) {
        int error = 0;
        _easy = mysofa_open_no_norm(path, float(RATE), &_length, &error);
        if (!_easy) {
            std::fprintf(stderr, "cannot read %s (error %d)\n", path, error);
        }
    }
    ~Sofa() {
        if (_easy) {
            mysofa_close(_easy);
        }
    }
    bool ok() const { return _easy != nullptr; }

    // Direction in the renderer's axes: x forward, y left, z up.
    Pair responses(double x, double y, double z) {
        std::vector<float> left(_length), right(_length);
        float delayLeft = 0, delayRight = 0;
        mysofa_getfilter_float(_easy, float(x), float(y), float(z), left.data(), right.data(), &delayLeft, &delayRight);
        Pair pair;
        const int shiftLeft = int(std::lround(delayLeft * RATE)), shiftRight = int(std::lround(delayRight * RATE));
        pair.left.assign(_length + shiftLeft, 0.0);
        pair.right.assign(_length + shiftRight, 0.0);
        for (int i = 0; i < _length; ++i) {
            pair.left[i + shiftLeft] = left[i];
            pair.right[i + shiftRight] = right[i];
        }
        return pair;
    }

private:
    MYSOFA_EASY* _easy{nullptr};
    int _length{0};
};

void writeArray(FILE* out, const std::vector<double>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof(number), "%.8g", values[i]);
        // A float literal needs a point or an exponent before its suffix.
        const bool plain = std::string(number).find_first_of(".eEn") == std::string::npos;
        std::fprintf(out, "%s%s%sf,", i % 8 == 0 ? "\n    " : " ", number, plain ? ".0" : "");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file.sofa> <output.cpp>\n", argv[0]);
        return 2;
    }
    Sofa sofa(argv[1]);
    if (!sofa.ok()) {
        return 1;
    }

    std::vector<double> itd(AZIMUTHS);
    std::vector<std::vector<double>> impulses; // [azimuth * 2 + ear]
    double energy = 0;
    for (int a = 0; a < AZIMUTHS; ++a) {
        const double azimuth = a * 2 * M_PI / AZIMUTHS; // positive to the right
        const Pair pair = sofa.responses(std::cos(azimuth), -std::sin(azimuth), 0.0);
        itd[a] = onset(pair.left) - onset(pair.right);
        for (const std::vector<double>* ear : {&pair.left, &pair.right}) {
            impulses.push_back(minimumPhase(*ear, TAPS));
            for (double v : impulses.back()) {
                energy += v * v;
            }
        }
    }
    // Mean energy per response of 1 over all directions and both ears.
    const double scale = 1.0 / std::sqrt(energy / double(impulses.size()));

    // Ambisonic decode through a cube of eight virtual loudspeakers.
    std::vector<std::vector<double>> planes(8, std::vector<double>(SPECTRUM, 0.0)); // [plane * 2 + ear]
    const double corner = 1.0 / std::sqrt(3.0);
    for (int s = 0; s < 8; ++s) {
        const double u[3] = {(s & 1) ? corner : -corner, (s & 2) ? corner : -corner, (s & 4) ? corner : -corner};
        const Pair pair = sofa.responses(u[0], u[1], u[2]);
        const double gains[4] = {std::sqrt(2.0) / 8, 3 * u[0] / 8, 3 * u[1] / 8, 3 * u[2] / 8};
        for (int plane = 0; plane < 4; ++plane) {
            for (int ear = 0; ear < 2; ++ear) {
                const std::vector<double>& h = ear == 0 ? pair.left : pair.right;
                for (size_t i = 0; i < h.size() && i < size_t(SPECTRUM); ++i) {
                    planes[plane * 2 + ear][i] += gains[plane] * h[i] * scale;
                }
            }
        }
    }
    // Centre the W responses' peak on tap 136, then keep 273 taps.
    int peak = 0;
    double largest = 0;
    for (int ear = 0; ear < 2; ++ear) {
        for (int i = 0; i < SPECTRUM; ++i) {
            if (std::abs(planes[ear][i]) > largest) {
                largest = std::abs(planes[ear][i]);
                peak = i;
            }
        }
    }
    const int shift = AMBISONIC_PEAK - peak;
    std::vector<std::vector<double>> spectra;
    for (std::vector<double>& h : planes) {
        std::vector<double> shifted(SPECTRUM, 0.0);
        for (int i = 0; i < AMBISONIC_TAPS; ++i) {
            const int from = i - shift;
            const double fade =
                i < AMBISONIC_TAPS - 32 ? 1.0 : 0.5 * (1 + std::cos(M_PI * (i - (AMBISONIC_TAPS - 32) + 1) / 33.0));
            shifted[i] = (from >= 0 && from < SPECTRUM) ? h[from] * fade : 0.0;
        }
        // Packed layout: X0, X256, then Re and Im of X1..X255 (unscaled forward transform).
        std::vector<Complex> a(shifted.begin(), shifted.end());
        fft(a, false);
        std::vector<double> packed(SPECTRUM);
        packed[0] = a[0].real();
        packed[1] = a[SPECTRUM / 2].real();
        for (int k = 1; k < SPECTRUM / 2; ++k) {
            packed[2 * k] = a[k].real();
            packed[2 * k + 1] = a[k].imag();
        }
        spectra.push_back(packed);
    }

    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "// Generated by libraries/audio/tools/make_hrtf_tables.cpp from MIT_KEMAR_normal_pinna.sofa.\n"
                      "// Edit the generator, not this file.\n"
                      "//\n"
                      "// Head data: KEMAR measurements by Bill Gardner and Keith Martin, MIT Media Lab Machine\n"
                      "// Listening Group, 1994 (see HrtfData.copyright beside this file).\n\n"
                      "#include \"HrtfData.h\"\n\nnamespace hrtf {\n\nnamespace {\n\n");
    std::fprintf(out, "const float KEMAR_ITD[%d] = {", AZIMUTHS);
    writeArray(out, itd);
    std::fprintf(out, "\n};\n\nconst float KEMAR_IMPULSE[%d][2][%d] = {", AZIMUTHS, TAPS);
    std::vector<double> flat;
    for (const std::vector<double>& h : impulses) {
        for (double v : h) {
            flat.push_back(v * scale);
        }
    }
    writeArray(out, flat);
    std::fprintf(out, "\n};\n\nconst float KEMAR_AMBISONIC[4][2][%d] = {", SPECTRUM);
    flat.clear();
    for (const std::vector<double>& s : spectra) {
        flat.insert(flat.end(), s.begin(), s.end());
    }
    writeArray(out, flat);
    std::fprintf(out, "\n};\n\n} // namespace\n\n"
                      "const HrtfProfile& profile(int index) {\n"
                      "    // One measured head so far: every profile index selects it.\n"
                      "    static const HrtfProfile kemar{KEMAR_ITD, KEMAR_IMPULSE, KEMAR_AMBISONIC};\n"
                      "    (void)index;\n"
                      "    return kemar;\n"
                      "}\n\n"
                      "} // namespace hrtf\n");
    std::fclose(out);
    return 0;
}
