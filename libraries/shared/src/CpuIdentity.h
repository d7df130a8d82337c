#pragma once

// The processor's identity from the cpuid instruction, read once before main and only read after.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CpuIdentity {
    int32_t highestLeaf{0};
    int32_t highestExtendedLeaf{0};
    std::string vendor;
    std::string brand;
    bool isIntel{false};
    bool isAmd{false};
    uint32_t leaf1Ecx{0};
    uint32_t leaf1Edx{0};
    uint32_t leaf7Ebx{0};
    uint32_t leaf7Ecx{0};
    uint32_t extLeaf1Ecx{0};
    uint32_t extLeaf1Edx{0};
};

struct CpuFeature {
    std::string name;
    bool supported{false};
};

// Executes one cpuid leaf and sub-leaf, filling EAX, EBX, ECX and EDX in that order.
using CpuidFunction = std::function<void(uint32_t leaf, uint32_t subLeaf, uint32_t registers[4])>;

// The process-wide record.
const CpuIdentity& cpuIdentity();
// Refills the process-wide record from the processor; the static initialisation of the process
// runs it once.
void readCpuIdentity();
// A record read through the given instruction (the processor's own, or a stand-in).
CpuIdentity readCpuIdentity(const CpuidFunction& cpuid);

// The named instruction-set features, alphabetically, each tested against the record.
std::vector<CpuFeature> cpuFeatureList();
std::vector<CpuFeature> cpuFeatureList(const CpuIdentity& identity);
