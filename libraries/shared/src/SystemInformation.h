#pragma once

// What the machine and the process are made of: processor topology, memory, and the native
// system description of the start-up report. Read from sysconf, /proc and /sys; every reader
// that parses kernel text also takes that text (or its folder) so other machines can be described.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QString>

struct ProcessorTopology {
    uint32_t packages{0};
    uint32_t cores{0};
    uint32_t logicalProcessors{0};
    uint32_t l1Caches{0};
    uint32_t l2Caches{0};
    uint32_t l3Caches{0};
};

struct MemoryInfo {
    uint64_t totalMemoryBytes{0};
    uint64_t availMemoryBytes{0};
    uint64_t usedMemoryBytes{0};
    uint64_t processUsedMemoryBytes{0};
    uint64_t processPeakUsedMemoryBytes{0};
};

// Counts packages, cores, logical processors and caches and logs them; false (and out untouched)
// on failure, with a log line saying why. systemRoot holds the cpu/ and node/ folders.
bool logProcessorTopology(ProcessorTopology& out);
bool logProcessorTopology(ProcessorTopology& out, const QString& systemRoot);

// The machine's and the process's memory use; false as soon as one of them can't be read.
bool queryMemoryInfo(MemoryInfo& out);

// The native description of the machine and the process's address space, in the terms the
// start-up report uses.
struct NativeSystemInfo {
    uint32_t oemId{0};
    uint16_t processorArchitecture{0};
    uint32_t processorType{0};
    uint16_t processorLevel{0};
    uint16_t processorRevision{0};
    uint32_t numberOfProcessors{0};
    uint32_t pageSize{0};
    uint64_t minimumApplicationAddress{0};
    uint64_t maximumApplicationAddress{0};
};
NativeSystemInfo nativeSystemInfo();
// Processor level (family) and revision (model and stepping) from /proc/cpuinfo text.
void parseCpuInfo(const QByteArray& cpuInfo, NativeSystemInfo& info);

// Physical memory, swap (the page file) and the process's address space.
struct MemoryStatus {
    uint32_t memoryLoad{0};
    uint64_t totalPhys{0};
    uint64_t availPhys{0};
    uint64_t totalPageFile{0};
    uint64_t availPageFile{0};
    uint64_t totalVirtual{0};
    uint64_t availVirtual{0};
};
// error receives the errno of a failed read (EINVAL for text that can't be parsed).
bool readMemoryStatus(MemoryStatus& out, int& error);
// The physical and swap figures of /proc/meminfo text.
bool parseMemoryStatus(const QByteArray& memInfo, MemoryStatus& out);
// A process's private bytes (anonymous resident plus swapped) and its peak from /proc/<pid>/status.
bool parseProcessMemory(const QByteArray& status, uint64_t& privateBytes, uint64_t& peakBytes);

// The SYSTEM_INFO and MEMORYSTATUSEX blocks of the start-up report.
void logNativeSystemInfo(const NativeSystemInfo& info);
void logMemoryStatus(bool readOk, const MemoryStatus& status, int error);
