#include "CpuSupport.h"

#include <atomic>
#include <cstdint>

#include <CpuIdentity.h>

namespace audio_kernels {

namespace {

uint64_t readXcr0() {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
#else
    return 0;
#endif
}

bool osSavesAvx(const CpuIdentity& cpu) {
    const bool osxsave = (cpu.leaf1Ecx >> 27) & 1;
    // XGETBV faults unless the operating system set OSXSAVE.
    return osxsave && (readXcr0() & 0x6) == 0x6;
}

std::atomic<int> forced{int(Variant::Auto)};

} // namespace

bool hasAvx2() {
    static const bool result = [] {
        const CpuIdentity& cpu = cpuIdentity();
        const bool avx = (cpu.leaf1Ecx >> 28) & 1;
        const bool avx2 = (cpu.leaf7Ebx >> 5) & 1;
        return avx && avx2 && osSavesAvx(cpu);
    }();
    return result;
}

bool hasFma() {
    return (cpuIdentity().leaf1Ecx >> 12) & 1;
}

bool hasAvx512() {
    static const bool result = [] {
        const CpuIdentity& cpu = cpuIdentity();
        const bool avx512f = (cpu.leaf7Ebx >> 16) & 1;
        // Opmask, upper 256 bits of ZMM0-15 and ZMM16-31 (XCR0 bits 5-7) besides SSE and AVX state.
        return avx512f && hasAvx2() && osSavesAvx(cpu) && (readXcr0() & 0xe6) == 0xe6;
    }();
    return result;
}

bool isSupported(Variant variant) {
    switch (variant) {
    case Variant::Auto:
    case Variant::Portable:
    case Variant::Sse:
        return true;
    case Variant::Avx2:
        return hasAvx2() && hasFma();
    case Variant::Avx512:
        return hasAvx512() && hasFma();
    }
    return false;
}

Variant bestVariant() {
    const Variant wanted = Variant(forced.load(std::memory_order_relaxed));
    if (wanted != Variant::Auto && isSupported(wanted)) {
        return wanted;
    }
    static const Variant detected = isSupported(Variant::Avx512) ? Variant::Avx512
                                    : isSupported(Variant::Avx2) ? Variant::Avx2
                                                                 : Variant::Sse;
    return detected;
}

void forceVariant(Variant variant) {
    forced.store(int(variant), std::memory_order_relaxed);
}

Variant forcedVariant() {
    return Variant(forced.load(std::memory_order_relaxed));
}

const char* variantName(Variant variant) {
    switch (variant) {
    case Variant::Auto:
        return "auto";
    case Variant::Portable:
        return "portable";
    case Variant::Sse:
        return "SSE";
    case Variant::Avx2:
        return "AVX2";
    case Variant::Avx512:
        return "AVX-512";
    }
    return "?";
}

} // namespace audio_kernels

bool cpuSupportsAvx2() {
    return audio_kernels::hasAvx2();
}
