#pragma once

// Which wide audio kernels the processor and operating system allow, chosen once per process.

namespace audio_kernels {

enum class Variant { Auto = 0, Portable, Sse, Avx2, Avx512 };

// Processor and operating-system support (CPUID and the XGETBV register state).
bool hasAvx2();
bool hasFma();
bool hasAvx512();

// The variant every kernel family uses: the widest supported, or the forced one when it is supported.
Variant bestVariant();
// Tests and benchmarks force a variant for kernels made afterwards; Auto restores the choice.
void forceVariant(Variant variant);
Variant forcedVariant();
bool isSupported(Variant variant);
const char* variantName(Variant variant);

} // namespace audio_kernels

// AVX with the operating system's register saving, and AVX2.
bool cpuSupportsAvx2();
