#include "CpuIdentity.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace cpu_identity {

void executeCpuid(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4]) {
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subLeaf, registers[0], registers[1], registers[2], registers[3]);
#else
    // No cpuid on this architecture: every leaf reads as zero, so nothing is reported present.
    (void)leaf;
    (void)subLeaf;
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
#endif
}

CpuIdentity& processCpuIdentity() {
    static CpuIdentity identity = readCpuIdentity(executeCpuid);
    return identity;
}

// Fills the record before main; a reader that comes first (another static initialiser) fills it
// itself through the function-local static.
const bool cpuIdentityReadAtStart = (processCpuIdentity(), true);

enum class Vendor { Any, Intel, Amd };

struct FeatureTest {
    const char* name;
    uint32_t CpuIdentity::*bits;
    int bit;
    Vendor vendor;
};

constexpr FeatureTest FEATURE_TESTS[] = {
    {"3DNOW", &CpuIdentity::extLeaf1Edx, 31, Vendor::Amd},    {"3DNOWEXT", &CpuIdentity::extLeaf1Edx, 30, Vendor::Amd},
    {"ABM", &CpuIdentity::extLeaf1Ecx, 5, Vendor::Amd},       {"ADX", &CpuIdentity::leaf7Ebx, 19, Vendor::Any},
    {"AES", &CpuIdentity::leaf1Ecx, 25, Vendor::Any},         {"AVX", &CpuIdentity::leaf1Ecx, 28, Vendor::Any},
    {"AVX2", &CpuIdentity::leaf7Ebx, 5, Vendor::Any},         {"AVX512CD", &CpuIdentity::leaf7Ebx, 28, Vendor::Any},
    {"AVX512ER", &CpuIdentity::leaf7Ebx, 27, Vendor::Any},    {"AVX512F", &CpuIdentity::leaf7Ebx, 16, Vendor::Any},
    {"AVX512PF", &CpuIdentity::leaf7Ebx, 26, Vendor::Any},    {"BMI1", &CpuIdentity::leaf7Ebx, 3, Vendor::Any},
    {"BMI2", &CpuIdentity::leaf7Ebx, 8, Vendor::Any},         {"CLFSH", &CpuIdentity::leaf1Edx, 19, Vendor::Any},
    {"CMPXCHG16B", &CpuIdentity::leaf1Ecx, 13, Vendor::Any},  {"CX8", &CpuIdentity::leaf1Edx, 8, Vendor::Any},
    {"ERMS", &CpuIdentity::leaf7Ebx, 9, Vendor::Any},         {"F16C", &CpuIdentity::leaf1Ecx, 29, Vendor::Any},
    {"FMA", &CpuIdentity::leaf1Ecx, 12, Vendor::Any},         {"FSGSBASE", &CpuIdentity::leaf7Ebx, 0, Vendor::Any},
    {"FXSR", &CpuIdentity::leaf1Edx, 24, Vendor::Any},        {"HLE", &CpuIdentity::leaf7Ebx, 4, Vendor::Intel},
    {"INVPCID", &CpuIdentity::leaf7Ebx, 10, Vendor::Any},     {"LAHF", &CpuIdentity::extLeaf1Ecx, 0, Vendor::Any},
    {"LZCNT", &CpuIdentity::extLeaf1Ecx, 5, Vendor::Intel},   {"MMX", &CpuIdentity::leaf1Edx, 23, Vendor::Any},
    {"MMXEXT", &CpuIdentity::extLeaf1Edx, 22, Vendor::Amd},   {"MONITOR", &CpuIdentity::leaf1Ecx, 3, Vendor::Any},
    {"MOVBE", &CpuIdentity::leaf1Ecx, 22, Vendor::Any},       {"MSR", &CpuIdentity::leaf1Edx, 5, Vendor::Any},
    {"OSXSAVE", &CpuIdentity::leaf1Ecx, 27, Vendor::Any},     {"PCLMULQDQ", &CpuIdentity::leaf1Ecx, 1, Vendor::Any},
    {"POPCNT", &CpuIdentity::leaf1Ecx, 23, Vendor::Any},      {"PREFETCHWT1", &CpuIdentity::leaf7Ecx, 0, Vendor::Any},
    {"RDRAND", &CpuIdentity::leaf1Ecx, 30, Vendor::Any},      {"RDSEED", &CpuIdentity::leaf7Ebx, 18, Vendor::Any},
    {"RDTSCP", &CpuIdentity::extLeaf1Edx, 27, Vendor::Intel}, {"RTM", &CpuIdentity::leaf7Ebx, 11, Vendor::Intel},
    {"SEP", &CpuIdentity::leaf1Edx, 11, Vendor::Any},         {"SHA", &CpuIdentity::leaf7Ebx, 29, Vendor::Any},
    {"SSE", &CpuIdentity::leaf1Edx, 25, Vendor::Any},         {"SSE2", &CpuIdentity::leaf1Edx, 26, Vendor::Any},
    {"SSE3", &CpuIdentity::leaf1Ecx, 0, Vendor::Any},         {"SSE4.1", &CpuIdentity::leaf1Ecx, 19, Vendor::Any},
    {"SSE4.2", &CpuIdentity::leaf1Ecx, 20, Vendor::Any},      {"SSE4a", &CpuIdentity::extLeaf1Ecx, 6, Vendor::Amd},
    {"SSSE3", &CpuIdentity::leaf1Ecx, 9, Vendor::Any},        {"SYSCALL", &CpuIdentity::extLeaf1Edx, 11, Vendor::Intel},
    {"TBM", &CpuIdentity::extLeaf1Ecx, 21, Vendor::Amd},      {"XOP", &CpuIdentity::extLeaf1Ecx, 11, Vendor::Amd},
    {"XSAVE", &CpuIdentity::leaf1Ecx, 26, Vendor::Any},
};

} // namespace cpu_identity

const CpuIdentity& cpuIdentity() {
    return cpu_identity::processCpuIdentity();
}

void readCpuIdentity() {
    cpu_identity::processCpuIdentity() = readCpuIdentity(cpu_identity::executeCpuid);
}

CpuIdentity readCpuIdentity(const CpuidFunction& cpuid) {
    CpuIdentity identity;
    uint32_t registers[4] = {};

    cpuid(0, 0, registers);
    identity.highestLeaf = static_cast<int32_t>(registers[0]);
    char vendor[12];
    memcpy(vendor, &registers[1], 4);
    memcpy(vendor + 4, &registers[3], 4);
    memcpy(vendor + 8, &registers[2], 4);
    identity.vendor.assign(vendor, sizeof(vendor));
    identity.isIntel = identity.vendor == "GenuineIntel";
    identity.isAmd = !identity.isIntel && identity.vendor == "AuthenticAMD";

    const auto highestLeaf = static_cast<uint32_t>(identity.highestLeaf);
    if (highestLeaf != 0) {
        cpuid(1, 0, registers);
        identity.leaf1Ecx = registers[2];
        identity.leaf1Edx = registers[3];
    }
    if (highestLeaf >= 7) {
        cpuid(7, 0, registers);
        identity.leaf7Ebx = registers[1];
        identity.leaf7Ecx = registers[2];
    }

    cpuid(0x80000000, 0, registers);
    identity.highestExtendedLeaf = static_cast<int32_t>(registers[0]);
    const auto highestExtendedLeaf = static_cast<uint32_t>(identity.highestExtendedLeaf);
    if (highestExtendedLeaf >= 0x80000001) {
        cpuid(0x80000001, 0, registers);
        identity.extLeaf1Ecx = registers[2];
        identity.extLeaf1Edx = registers[3];
    }
    if (highestExtendedLeaf >= 0x80000004) {
        char brand[49] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            cpuid(0x80000002 + i, 0, registers);
            memcpy(brand + i * 16, registers, 16);
        }
        identity.brand = brand;
    }
    return identity;
}

std::vector<CpuFeature> cpuFeatureList() {
    return cpuFeatureList(cpuIdentity());
}

std::vector<CpuFeature> cpuFeatureList(const CpuIdentity& identity) {
    std::vector<CpuFeature> features;
    features.reserve(std::size(cpu_identity::FEATURE_TESTS));
    for (const cpu_identity::FeatureTest& test : cpu_identity::FEATURE_TESTS) {
        bool supported = (identity.*test.bits >> test.bit) & 1u;
        if (test.vendor == cpu_identity::Vendor::Intel) {
            supported = supported && identity.isIntel;
        } else if (test.vendor == cpu_identity::Vendor::Amd) {
            supported = supported && identity.isAmd;
        }
        features.push_back({test.name, supported});
    }
    return features;
}
