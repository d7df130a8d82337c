#include "AudioReverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "AudioDither.h"

namespace {

constexpr int BLOCK = 256;
constexpr float GOLDEN = 0.618034f;

// One dither sequence per thread, starting from all-zero lanes.
LaneDither& reverbDither() {
    static const uint16_t START[8] = {};
    thread_local LaneDither dither(START);
    return dither;
}

const std::vector<int>& primes() {
    static const std::vector<int> table = [] {
        std::vector<bool> composite(8192, false);
        std::vector<int> result;
        for (int i = 2; i < 8192; ++i) {
            if (!composite[i]) {
                result.push_back(i);
                for (int j = i * i; j < 8192; j += i) {
                    composite[j] = true;
                }
            }
        }
        return result;
    }();
    return table;
}

struct Point {
    float x, y;
};

template <size_t N>
float lookup(const Point (&points)[N], float v) {
    v = std::clamp(v, 0.0f, 100.0f);
    size_t i = 0;
    while (i + 2 < N && v > points[i + 1].x) {
        ++i;
    }
    const Point a = points[i], b = points[i + 1];
    return a.y + (v - a.x) * (b.y - a.y) / (b.x - a.x);
}

const Point MAP_A[] = {{0, 0.6f}, {63.3333f, 0.08f}, {83.3333f, 0.02f}, {93.3333f, 0.0048f}, {100, 0.0048f}};
const Point MAP_B[] = {{0, 0.336f}, {20, 0.6f}, {100, 0.024f}};
const Point MAP_C[] = {{0, 0.048f}, {13.3333f, 0.096f}, {53.3333f, 0.96f}, {100, 0.12f}};
const Point MAP_D[] = {{0, 0.125f}, {13.3333f, 0.1875f}, {66.6666f, 0.75f}, {100, 0.875f}};
const Point MAP_E[] = {{0, 0.999f}, {33.3333f, 0.5f}, {66.6666f, 0.999f}, {93.3333f, 0.6f}, {100, 0.6f}};
const Point MAP_F[] = {{0, 0.999f}, {33.3333f, 0.999f}, {63.3333f, 0.45f}, {100, 0.999f}};
const Point MAP_G[] = {{0, 0},        {20, 0.047f},        {33.3333f, 0.0938f}, {46.6666f, 0.1563f},
                       {60, 0.2344f}, {73.3333f, 0.3125f}, {93.3333f, 0.5f},    {100, 0.618034f}};
const Point MAP_H[] = {{0, 0.15f}, {25, 0.3f}, {50, 0.5f}, {100, 1.0f}};

float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

namespace reverb {

struct Buffer {
    float* data{nullptr};
    int mask{0};
    int write{0};

    float at(int delay) const { return data[(write - delay) & mask]; }
    void push(float x) {
        data[write] = x;
        write = (write + 1) & mask;
    }
};

struct TapLine {
    Buffer buffer;
    int length[3]{1, 1, 1};
    float gain[3]{};
    float out[3]{};
    int taps{2};

    void step(float x) {
        for (int j = 0; j < taps; ++j) {
            out[j] = buffer.at(length[j]) * gain[j];
        }
        buffer.push(x);
    }
};

struct AllPass {
    Buffer buffer;
    int length{1};
    float gain{0};
    float out{0};

    void step(float x) {
        const float v = buffer.at(length) - gain * x;
        buffer.push(x + gain * v);
        out = v;
    }
};

struct ModulatedAllPass : AllPass {
    // m: extra delay in 2^-27 samples.
    void step(float x, int64_t m) {
        const int i = buffer.write - length - int(m >> 27);
        const float phi = float(m & ((1 << 27) - 1)) * (1.0f / 134217728.0f);
        const int mask = buffer.mask;
        const float p1 = buffer.data[(i + 1) & mask], p0 = buffer.data[i & mask];
        const float q1 = buffer.data[(i - 1) & mask], q2 = buffer.data[(i - 2) & mask];
        const float value = p0 + phi * (q1 - p1 / 3 - p0 / 2 - q2 / 6) + phi * phi * ((q1 + p1) / 2 - p0) +
                            phi * phi * phi * ((q2 - p1) / 6 + (p0 - q1) / 2);
        const float v = value - gain * x;
        buffer.push(x + gain * v);
        out = v;
    }
};

struct Biquad {
    float b0{1}, b1{0}, b2{0}, a1{0}, a2{0};
    float s1{0}, s2{0};
    float out{0};

    float process(float x) {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    void step(float x) { out = process(x); }
    void clear() { s1 = s2 = out = 0; }
};

struct ThreeTap {
    float r{0};
    float x1{0}, x2{0};
    float out{0};

    void step(float x) {
        out = 0.5f * x + r * x1 + (0.5f - r) * x2;
        x2 = x1;
        x1 = x;
    }
};

struct RandomGenerator {
    int n{0};
    int64_t value{0};
    int64_t offset{0};
    int64_t amplitude{0};
};

} // namespace reverb

using namespace reverb;

ReverbParameters ReverbParameters::defaults(float sampleRate) {
    return {sampleRate, 10000, 20, 0, 2, 100, 100, 50, 100, 1.5f, 250, -6, 3000, 2.3f, 50, 0, 0, 20, 20, 90, 90, 100};
}

class ReverbImpl {
public:
    ReverbImpl() {
        // Every buffer size is fixed; one allocation holds them all.
        struct Sized {
            Buffer* buffer;
            int size;
        };
        const Sized sized[] = {
            {&preDelayL.buffer, 16384}, {&preDelayR.buffer, 16384}, {&t1L.buffer, 1024}, {&t1R.buffer, 1024},
            {&e1L.buffer, 128},         {&e1R.buffer, 128},         {&t2L.buffer, 4096}, {&t2R.buffer, 4096},
            {&e2L.buffer, 256},         {&e2R.buffer, 256},         {&e3L.buffer, 512},  {&e3R.buffer, 512},
            {&t3L.buffer, 2048},        {&t3R.buffer, 2048},        {&a1.buffer, 1024},  {&m1.buffer, 1024},
            {&d1.buffer, 8192},         {&a2.buffer, 1024},         {&m2.buffer, 512},   {&d2.buffer, 8192},
            {&a3.buffer, 4096},         {&a4.buffer, 4096},         {&a5.buffer, 2048},  {&a6.buffer, 2048},
            {&d3.buffer, 8192},         {&a7.buffer, 4096},         {&a8.buffer, 4096},  {&a9.buffer, 2048},
            {&a10.buffer, 1024},        {&d4.buffer, 8192},         {&o1.buffer, 256},   {&o2.buffer, 128},
            {&o3.buffer, 128},          {&o4.buffer, 128},
        };
        size_t total = 0;
        for (const Sized& s : sized) {
            total += size_t(s.size);
        }
        _storage.assign(total, 0.0f);
        float* at = _storage.data();
        for (const Sized& s : sized) {
            s.buffer->data = at;
            s.buffer->mask = s.size - 1;
            at += s.size;
        }
        preDelayL.taps = preDelayR.taps = 1;
        preDelayL.gain[0] = preDelayR.gain[0] = 1.0f;
        t1L.taps = t1R.taps = t2L.taps = t2R.taps = 3;
    }

    void configure(const ReverbParameters& p, float constructedRate);
    void clear();
    void process(float* left, float* right, int frames);

    TapLine preDelayL, preDelayR, t1L, t1R, t2L, t2R, t3L, t3R, d1, d2, d3, d4;
    AllPass e1L, e1R, e2L, e2R, e3L, e3R, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, o1, o2, o3, o4;
    ModulatedAllPass m1, m2;
    Biquad bandwidthL, bandwidthR, s1, s2;
    ThreeTap l3, l4;

private:
    std::vector<float> _storage;
    float _dcL{0}, _dcR{0}, _dcCoefficient{0};
    float _inL{0}, _inR{0};
    float _earlyMixB[2]{}, _earlyMixC[2]{}, _earlyGain{1}, _wet{1};
    // Modulation: fixed-point quadrature oscillator and two random offset generators.
    int64_t _sine{0}, _cosine{0}, _cosineStart{0}, _stepK{0}, _depth{0};
    RandomGenerator _random1, _random2;
};

void ReverbImpl::configure(const ReverbParameters& raw, float constructedRate) {
    // Scripts and the mixer can hand over anything: a non-finite value takes the field's default.
    const ReverbParameters defaults = ReverbParameters::defaults(constructedRate);
    ReverbParameters p = raw;
    const float* fallback = &defaults.sampleRate;
    float* field = &p.sampleRate;
    for (int i = 0; i < int(sizeof(ReverbParameters) / sizeof(float)); ++i) {
        field[i] = finiteOr(field[i], fallback[i]);
    }

    const double fs = std::clamp(double(p.sampleRate), 24000.0, 48000.0);
    auto prime = [&](double x, int most) {
        const int n = int(x * fs / 48000.0 + 0.5);
        int result;
        if (n <= 1) {
            result = 1;
        } else if (n > 8190) {
            result = 8191;
        } else {
            result = *std::lower_bound(primes().begin(), primes().end(), n);
        }
        return std::clamp(result, 1, most);
    };
    const double sigma = lookup(MAP_H, p.roomSize);
    const double kappa = double(p.density) * 0.04;
    const double d0 = std::clamp(kappa, 0.0, 1.0), dd1 = std::clamp(kappa - 1, 0.0, 1.0),
                 dd2 = std::clamp(kappa - 2, 0.0, 1.0), dd3 = std::clamp(kappa - 3, 0.0, 1.0);

    int predelay = int(double(p.preDelay) * 0.001 * fs + 0.5);
    predelay = predelay < 2 ? 1 : std::min(predelay, 16000);
    preDelayL.length[0] = preDelayR.length[0] = predelay;
    const int late = std::clamp(prime(double(p.lateDelay) * 48.0, 8191), 1, 8000);

    const float ge = std::clamp(lookup(MAP_G, p.earlyDiffusion), -1.0f, 1.0f);
    const float gl = std::clamp(lookup(MAP_G, p.lateDiffusion), -1.0f, 1.0f);
    const float go = std::clamp(0.6f * gl, -1.0f, 1.0f);

    auto setAllPass = [](AllPass& block, int length, float gain) {
        block.length = std::clamp(length, 1, block.buffer.mask + 1);
        block.gain = gain;
    };
    auto setTaps = [](TapLine& line, int l0, int l1, int l2, float g0, float g1, float g2) {
        const int size = line.buffer.mask + 1;
        line.length[0] = std::clamp(l0, 1, size);
        line.length[1] = std::clamp(l1, 1, size);
        line.length[2] = std::clamp(l2, 1, size);
        line.gain[0] = g0;
        line.gain[1] = g1;
        line.gain[2] = g2;
    };

    setAllPass(a1, prime(817 * sigma * dd3, 1024), gl);
    setAllPass(m1, prime(513 * sigma, 1024), gl);
    setAllPass(a2, prime(765 * sigma * dd3, 1024), gl);
    setAllPass(m2, prime(465 * sigma, 512), gl);
    setAllPass(a3, prime(3021 * sigma * dd1, 4096), GOLDEN);
    setAllPass(a4, prime(2121 * sigma * dd2, 4096), GOLDEN);
    setAllPass(a5, prime(1705 * sigma, 2048), gl);
    setAllPass(a6, prime(1081 * sigma * dd3, 2048), gl);
    setAllPass(a7, prime(3313 * sigma * dd1, 4096), GOLDEN);
    setAllPass(a8, prime(2205 * sigma * dd2, 4096), GOLDEN);
    setAllPass(a9, prime(1773 * sigma * dd3, 2048), gl);
    setAllPass(a10, prime(981 * sigma * dd3, 1024), gl);
    const int d1Length = prime(6863 * sigma * dd3, 8192), d2Length = prime(7639 * sigma * dd2, 8192);
    const int d3Length = prime(3019 * sigma * d0, 8192), d4Length = prime(2875 * sigma, 8192);

    const double loops = d1Length + d2Length + d3Length + d4Length + m1.length + m2.length + a1.length + a2.length +
                         a3.length + a4.length + a5.length + a6.length + a7.length + a8.length + a9.length + a10.length;
    const double time = std::clamp(double(p.reverbTime), 0.01, 100.0);
    const double decayDb = std::floor(loops / 2) * -60.0 / (time * fs);
    const float a = float(std::sqrt(0.5 * std::pow(10.0, decayDb / 20.0)));
    const float u = 0.9f - 0.63f * a;
    const float gLate = float(std::pow(10.0, double(p.lateGain) / 20.0));
    _earlyGain = float(std::pow(10.0, double(p.earlyGain) / 20.0));
    const double bassMult = std::clamp(double(p.bassMult), 0.1, 10.0);
    const double bassGain = (1 / bassMult - 1) * decayDb;
    _wet = std::clamp(p.wetDryMix * 0.01f, 0.0f, 1.0f);

    const int t2Tap = prime(600, 4096);
    for (int side = 0; side < 2; ++side) {
        const float earlyMix = side == 0 ? p.earlyMixLeft : p.earlyMixRight;
        const float lateMix = side == 0 ? p.lateMixLeft : p.lateMixRight;
        TapLine& t1 = side == 0 ? t1L : t1R;
        TapLine& t2 = side == 0 ? t2L : t2R;
        TapLine& t3 = side == 0 ? t3L : t3R;
        const int t1Length = prime(1017 * sigma, 1024);
        setTaps(t1, t1Length, t1Length - 1, 1, 0.2f, 0.4f, lookup(MAP_A, earlyMix));
        const int t2Length = prime((side == 0 ? 4077 : 2593) * sigma, 4096);
        setTaps(t2, t2Length, t2Length - 1, t2Tap, 0.2f, 0.6f, lookup(MAP_D, lateMix) / 8);
        setTaps(t3, prime(2039 * sigma, 2048), 1, 1, lookup(MAP_E, lateMix) * u, lookup(MAP_F, lateMix) * u, 0);
        setAllPass(side == 0 ? e1L : e1R, prime(side == 0 ? 83 : 97, 128), ge);
        setAllPass(side == 0 ? e2L : e2R, prime(side == 0 ? 211 : 223, 256), ge);
        setAllPass(side == 0 ? e3L : e3R, prime(side == 0 ? 311 : 293, 512), ge);
    }
    setTaps(d1, d1Length, late, 1, a, lookup(MAP_D, p.lateMixLeft) * 2 * gLate, 0);
    setTaps(d2, d2Length, late, 1, a, lookup(MAP_D, p.lateMixRight) * 2 * gLate, 0);
    setTaps(d3, d3Length, late, 1, a, lookup(MAP_F, p.lateMixLeft) * 2 * gLate * u / 8, 0);
    setTaps(d4, d4Length, late, 1, a, lookup(MAP_F, p.lateMixRight) * 2 * gLate * u / 8, 0);
    _earlyMixB[0] = lookup(MAP_B, p.earlyMixRight);
    _earlyMixB[1] = lookup(MAP_B, p.earlyMixLeft);
    _earlyMixC[0] = lookup(MAP_C, p.earlyMixLeft);
    _earlyMixC[1] = lookup(MAP_C, p.earlyMixRight);
    setAllPass(o1, prime(131, 256), go);
    setAllPass(o2, prime(113, 128), go);
    setAllPass(o3, prime(107, 128), go);
    setAllPass(o4, prime(127, 128), go);

    _dcCoefficient = float(1 - std::exp(-2 * M_PI * 10 / fs));

    // Bandwidth: a second-order low-pass, unity at 0 Hz and gamma at the Nyquist rate.
    {
        const double w = 2 * M_PI * std::clamp(double(p.bandwidth), 1.0, 24000.0) / fs;
        const double f = std::min((1 - w / M_PI) * 2.8 + w, M_PI);
        const double g4 = std::pow(w, 4);
        const double gamma = std::sqrt(g4 / (std::pow(f, 4) + g4));
        const double x = w / 2;
        const double m = x * std::sqrt(1 / gamma);
        const double o = std::sqrt(g4 / (std::pow(2 * std::atan(m), 4) + g4));
        const double r = std::sqrt(g4 / (std::pow(2 * std::atan(x), 4) + g4));
        const double e = m * m, d = x * x;
        const double t = (o / gamma) * (o / gamma), l = (r / gamma) * (r / gamma);
        const double delta = std::max(std::abs(t - l), 1e-30);
        const double b = std::sqrt((e - d) * (e - d) * t * (l * d + e) / delta) / (x * m);
        const double c = std::sqrt((t * d + e) * (e - d) * (e - d) / delta) / (x * m);
        const double n = 1 / (c + 1 + d);
        for (Biquad* q : {&bandwidthL, &bandwidthR}) {
            q->b0 = float((b + 1 + e) * gamma * n);
            q->b1 = float(2 * gamma * (e - 1) * n);
            q->b2 = float((1 - b + e) * gamma * n);
            q->a1 = float(2 * (d - 1) * n);
            q->a2 = float((1 - c + d) * n);
        }
    }

    // Damping: low shelf at bassFreq times high shelf at highFreq, each first order.
    {
        struct Section {
            double x, y, z1;
        };
        auto shelf = [&](double frequency, double gainDb, bool high) {
            const double w = 2 * M_PI * std::clamp(frequency, 1.0, 24000.0) / fs;
            const double gDb = std::clamp(gainDb, -100.0, 100.0);
            double c = std::pow(10.0, -std::abs(gDb) / 20), d = 1;
            if (high) {
                d = c;
                c = 1;
            }
            const double A = std::exp(-w);
            const double e1 = std::exp(-w * c / d);
            const double ePrime = (1 - e1) * (1 - e1) * 0.12 * (1 - d) - e1;
            const double f = (1 - A) * c / (ePrime + 1);
            return gDb > 0 ? Section{1 / f, -A / f, ePrime} : Section{f, ePrime * f, -A};
        };
        const Section low = shelf(p.bassFreq, bassGain, false);
        const Section high = shelf(p.highFreq, p.highGain, true);
        for (Biquad* q : {&s1, &s2}) {
            q->b0 = float(low.x * high.x);
            q->b1 = float(low.y * high.x + high.y * low.x);
            q->b2 = float(low.y * high.y);
            q->a1 = float(low.z1 + high.z1);
            q->a2 = float(low.z1 * high.z1);
        }
    }

    l3.r = l4.r = float(0.5 * std::sqrt(24000.0 / (fs / 2) - 1));

    const double theta = M_PI * std::max(std::min(double(p.modRate), fs / 16), fs * std::exp2(-24.0)) / fs;
    _sine = 0;
    _cosineStart = _cosine = int64_t(std::cos(theta) * 0.999 * 2147483648.0);
    _stepK = int64_t(2 * std::sin(theta) * 4294967296.0);
    _depth = std::clamp<int64_t>(int64_t(double(p.modDepth) * 0.01 * 2147483648.0), 0, 2147483647);
}

void ReverbImpl::clear() {
    std::fill(_storage.begin(), _storage.end(), 0.0f);
    for (TapLine* line : {&preDelayL, &preDelayR, &t1L, &t1R, &t2L, &t2R, &t3L, &t3R, &d1, &d2, &d3, &d4}) {
        std::fill(std::begin(line->out), std::end(line->out), 0.0f);
    }
    for (AllPass* block : {&e1L,
                           &e1R,
                           &e2L,
                           &e2R,
                           &e3L,
                           &e3R,
                           &a1,
                           &a2,
                           &a3,
                           &a4,
                           &a5,
                           &a6,
                           &a7,
                           &a8,
                           &a9,
                           &a10,
                           &o1,
                           &o2,
                           &o3,
                           &o4,
                           static_cast<AllPass*>(&m1),
                           static_cast<AllPass*>(&m2)}) {
        block->out = 0;
    }
    for (Biquad* q : {&bandwidthL, &bandwidthR, &s1, &s2}) {
        q->clear();
    }
    l3 = ThreeTap{l3.r};
    l4 = ThreeTap{l4.r};
    _dcL = _dcR = _inL = _inR = 0;
}

void ReverbImpl::process(float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        // A non-finite sample enters (and leaves) as silence, so it can't poison the tail.
        const float wetL = std::isfinite(left[i]) ? left[i] : 0.0f;
        const float wetR = std::isfinite(right[i]) ? right[i] : 0.0f;

        // Modulation for this sample, from the oscillator before its step.
        const int64_t cosine = _cosine - ((_stepK * _sine) >> 32);
        const int64_t sine = _sine + ((_stepK * cosine) >> 32);
        auto stepRandom = [&](RandomGenerator& g, bool negate, bool second) {
            int n = (11 * g.n + 1) & 63;
            g.n = n >= 32 ? n - 64 : n;
            const int64_t step = (int64_t(g.n) * _depth) >> 6;
            g.offset = step + g.value / 2;
            g.amplitude = second ? g.value / 2 - step : step - g.value / 2;
            if (negate) {
                g.amplitude = -g.amplitude;
            }
            g.value = 2 * step;
        };
        if ((_cosine < 0) != (cosine < 0)) {
            stepRandom(_random1, cosine < 0, false);
        }
        if ((_sine < 0) != (sine < 0)) {
            stepRandom(_random2, sine < 0, true);
        }
        const int64_t mod1 = _random1.offset + 2 * ((_sine * _random1.amplitude) >> 32);
        const int64_t mod2 = _random2.offset + 2 * ((_cosine * _random2.amplitude) >> 32);
        _cosine = cosine;
        _sine = sine;

        // Latched outputs of the previous sample feed every block of this one.
        const float inL = _inL, inR = _inR;
        const float pdL = preDelayL.out[0], pdR = preDelayR.out[0];
        const float t1L0 = t1L.out[0] + t1L.out[1], t1R0 = t1R.out[0] + t1R.out[1];
        const float t1L2 = t1L.out[2], t1R2 = t1R.out[2];
        const float e1Lo = e1L.out, e1Ro = e1R.out;
        const float t2L01 = t2L.out[0] + t2L.out[1], t2R01 = t2R.out[0] + t2R.out[1];
        const float t2L2 = t2L.out[2], t2R2 = t2R.out[2];
        const float e2Lo = e2L.out, e2Ro = e2R.out, e3Lo = e3L.out, e3Ro = e3R.out;
        const float t3L0 = t3L.out[0], t3L1 = t3L.out[1], t3R0 = t3R.out[0], t3R1 = t3R.out[1];
        const float a1o = a1.out, m1o = m1.out, s1o = s1.out, d1t0 = d1.out[0], d1t1 = d1.out[1];
        const float a2o = a2.out, m2o = m2.out, s2o = s2.out, d2t0 = d2.out[0], d2t1 = d2.out[1];
        const float a3o = a3.out, a4o = a4.out, a5o = a5.out, a6o = a6.out, d3t0 = d3.out[0], d3t1 = d3.out[1];
        const float a7o = a7.out, a8o = a8.out, a9o = a9.out, a10o = a10.out, d4t0 = d4.out[0], d4t1 = d4.out[1];
        const float l3o = l3.out, l4o = l4.out, o1o = o1.out, o3o = o3.out;
        const float earlyL = (e1Lo * _earlyMixB[0] + t1L2 + e2Lo * _earlyMixC[0]) * _earlyGain;
        const float earlyR = (e1Ro * _earlyMixB[1] + t1R2 + e2Ro * _earlyMixC[1]) * _earlyGain;

        // Input stage: DC blocker, then the bandwidth filter.
        const float vL = wetL + 1e-20f - _dcL, vR = wetR + 1e-20f - _dcR;
        _dcL += _dcCoefficient * vL;
        _dcR += _dcCoefficient * vR;
        _inL = bandwidthL.process(vL);
        _inR = bandwidthR.process(vR);

        preDelayL.step(inL);
        preDelayR.step(inR);
        t1L.step(pdL);
        t1R.step(pdR);
        e1L.step(t1L0);
        e1R.step(t1R0);
        t2L.step(e1Lo);
        t2R.step(e1Ro);
        e2L.step(t2L01);
        e2R.step(t2R01);
        e3L.step(e2Lo);
        e3R.step(e2Ro);
        t3L.step(e3Lo);
        t3R.step(e3Ro);
        a1.step(t3L0 + l3o - l4o);
        m1.step(a1o, mod1);
        s1.step(m1o - t2L2);
        d1.step(s1o);
        a2.step(t3R0 - l3o - l4o);
        m2.step(a2o, mod2);
        s2.step(m2o - t2R2);
        d2.step(s2o);
        a3.step(d1t0 - t3R1 + d2t0);
        a4.step(a3o - t3L1);
        a5.step(a4o);
        a6.step(-t3L1 - a5o);
        d3.step(a6o - t2L2);
        l3.step(d3t0);
        a7.step(-t3L1 - d1t0 + d2t0);
        a8.step(a7o - t3R1);
        a9.step(a8o);
        a10.step(-t3R1 - a9o);
        d4.step(a10o - t2R2);
        l4.step(d4t0);
        o1.step(d1t1 - earlyL + d4t1);
        o2.step(o1o);
        o3.step(d2t1 - earlyR + d3t1);
        o4.step(o3o);

        left[i] = wetL + _wet * (o2.out - wetL);
        right[i] = wetR + _wet * (o4.out - wetR);
    }
}

namespace {

// Denormals in the recursive filters' decaying tails cost far more than they are worth.
class FlushDenormals {
public:
    FlushDenormals() {
#if defined(__x86_64__)
        _saved = _mm_getcsr();
        _mm_setcsr(_saved | 0x8040);
#endif
    }
    ~FlushDenormals() {
#if defined(__x86_64__)
        _mm_setcsr(_saved);
#endif
    }

private:
    unsigned _saved{0};
};

} // namespace

AudioReverb::AudioReverb(float sampleRate)
    : _impl(new ReverbImpl), _left(new float[BLOCK]()), _right(new float[BLOCK]()),
      _constructedRate(std::isfinite(sampleRate) ? sampleRate : 24000.0f) {
    setParameters(ReverbParameters::defaults(sampleRate));
}

AudioReverb::~AudioReverb() {
    delete _impl;
    delete[] _left;
    delete[] _right;
}

void AudioReverb::setParameters(const ReverbParameters& parameters) {
    _parameters = parameters;
    _impl->configure(parameters, _constructedRate);
}

void AudioReverb::reset() {
    _impl->clear();
}

void AudioReverb::render(const int16_t* input, int16_t* output, int frameCount) {
    FlushDenormals flush;
    LaneDither& dither = reverbDither();
    for (int done = 0; done < frameCount;) {
        const int frames = std::min(BLOCK, frameCount - done);
        const int16_t* in = input + 2 * done;
        for (int i = 0; i < frames; ++i) {
            _left[i] = float(in[2 * i]) * (1.0f / 32768.0f);
            _right[i] = float(in[2 * i + 1]) * (1.0f / 32768.0f);
        }
        _impl->process(_left, _right, frames);
        int16_t* out = output + 2 * done;
        dither.forFrames(frames, [&](int i, float d) {
            out[2 * i] = floatToInt16(_left[i] * 32768.0f + d);
            out[2 * i + 1] = floatToInt16(_right[i] * 32768.0f + d);
        });
        done += frames;
    }
}

void AudioReverb::render(const float* input, float* output, int frameCount) {
    FlushDenormals flush;
    for (int done = 0; done < frameCount;) {
        const int frames = std::min(BLOCK, frameCount - done);
        const float* in = input + 2 * done;
        for (int i = 0; i < frames; ++i) {
            _left[i] = in[2 * i];
            _right[i] = in[2 * i + 1];
        }
        _impl->process(_left, _right, frames);
        float* out = output + 2 * done;
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = _left[i];
            out[2 * i + 1] = _right[i];
        }
        done += frames;
    }
}
