#include "SystemInformation.h"

#include <cerrno>
#include <set>
#include <tuple>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include "SharedLogging.h"

namespace system_information {

constexpr uint64_t MEGABYTE = 1024 * 1024;
constexpr uint64_t KILOBYTE = 1024;

// Kernel text files are small; reading them with POSIX calls keeps errno for the log.
bool readKernelFile(const QString& path, QByteArray& content, int& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            ::close(fd);
            return false;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<int>(count));
    }
    ::close(fd);
    return true;
}

bool readKernelNumber(const QString& path, long long& value, int& error) {
    QByteArray content;
    if (!readKernelFile(path, content, error)) {
        return false;
    }
    bool ok = false;
    value = content.trimmed().toLongLong(&ok);
    if (!ok) {
        error = EINVAL;
    }
    return ok;
}

// "Key:   value [kB]" lines of /proc files, the value in bytes when a unit is given.
bool findKernelField(const QByteArray& text, const char* key, uint64_t& value) {
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(prefix)) {
            continue;
        }
        const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        value = parts.value(0).toULongLong(&ok);
        if (ok && parts.value(1) == "kB") {
            value *= KILOBYTE;
        }
        return ok;
    }
    return false;
}

QStringList numberedEntries(const QString& folder, const QString& prefix) {
    const QRegularExpression pattern(QStringLiteral("^%1\\d+$").arg(prefix));
    const QStringList entries = QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList result;
    for (const QString& entry : entries) {
        if (pattern.match(entry).hasMatch()) {
            result.append(entry);
        }
    }
    return result;
}

struct TopologyCount {
    ProcessorTopology topology;
    uint32_t numaNodes{0};
};

enum class TopologyResult { Ok, NotSupported, Failed };

TopologyResult countTopology(const QString& systemRoot, TopologyCount& count, int& error) {
    const QString cpuFolder = systemRoot + QStringLiteral("/cpu");
    std::set<long long> packages;
    std::set<std::tuple<long long, long long, long long>> cores;
    // A cache shared by several processors shows under each of them: count each sharing set once.
    std::set<std::tuple<long long, QByteArray, QByteArray>> caches;
    uint32_t logical = 0;

    for (const QString& cpu : numberedEntries(cpuFolder, QStringLiteral("cpu"))) {
        const QString cpuPath = cpuFolder + QLatin1Char('/') + cpu;
        QByteArray online;
        int ignored = 0;
        if (readKernelFile(cpuPath + QStringLiteral("/online"), online, ignored) && online.trimmed() == "0") {
            continue;
        }
        const QString topologyPath = cpuPath + QStringLiteral("/topology");
        if (!QFileInfo::exists(topologyPath + QStringLiteral("/core_id"))) {
            continue;
        }
        long long package = 0;
        long long core = 0;
        if (!readKernelNumber(topologyPath + QStringLiteral("/physical_package_id"), package, error) ||
            !readKernelNumber(topologyPath + QStringLiteral("/core_id"), core, error)) {
            return TopologyResult::Failed;
        }
        // Core numbers repeat on the dies of a multi-die package.
        long long die = 0;
        if (QFileInfo::exists(topologyPath + QStringLiteral("/die_id")) &&
            !readKernelNumber(topologyPath + QStringLiteral("/die_id"), die, error)) {
            return TopologyResult::Failed;
        }
        ++logical;
        packages.insert(package);
        cores.insert({package, die, core});

        const QString cacheFolder = cpuPath + QStringLiteral("/cache");
        for (const QString& index : numberedEntries(cacheFolder, QStringLiteral("index"))) {
            const QString indexPath = cacheFolder + QLatin1Char('/') + index;
            long long level = 0;
            QByteArray sharedWith;
            QByteArray type;
            if (!readKernelNumber(indexPath + QStringLiteral("/level"), level, error) ||
                !readKernelFile(indexPath + QStringLiteral("/shared_cpu_list"), sharedWith, error)) {
                return TopologyResult::Failed;
            }
            // Data and instruction caches of one level are separate caches.
            readKernelFile(indexPath + QStringLiteral("/type"), type, ignored);
            caches.insert({level, type.trimmed(), sharedWith.trimmed()});
        }
    }
    if (logical == 0) {
        return TopologyResult::NotSupported;
    }

    ProcessorTopology& topology = count.topology;
    topology = ProcessorTopology();
    topology.packages = static_cast<uint32_t>(packages.size());
    topology.cores = static_cast<uint32_t>(cores.size());
    topology.logicalProcessors = logical;
    for (const auto& cache : caches) {
        switch (std::get<0>(cache)) {
        case 1:
            ++topology.l1Caches;
            break;
        case 2:
            ++topology.l2Caches;
            break;
        case 3:
            ++topology.l3Caches;
            break;
        default:
            break;
        }
    }
    // A kernel without NUMA support still runs everything on one node.
    const auto nodes = numberedEntries(systemRoot + QStringLiteral("/node"), QStringLiteral("node")).size();
    count.numaNodes = nodes > 0 ? static_cast<uint32_t>(nodes) : 1;
    return TopologyResult::Ok;
}

uint16_t architectureNumber(const QByteArray& machine) {
    if (machine == "x86_64") {
        return 9;
    }
    if (machine == "aarch64" || machine == "arm64") {
        return 12;
    }
    if (machine.startsWith("arm")) {
        return 5;
    }
    if (machine == "ia64") {
        return 6;
    }
    if (machine.size() == 4 && machine.startsWith('i') && machine.endsWith("86")) {
        return 0;
    }
    return 0xFFFF;
}

uint32_t processorTypeNumber(const QByteArray& machine) {
    if (machine == "x86_64") {
        return 8664;
    }
    if (machine == "i386") {
        return 386;
    }
    if (machine == "i486") {
        return 486;
    }
    if (machine.size() == 4 && machine.startsWith('i') && machine.endsWith("86")) {
        return 586;
    }
    return 0;
}

uint64_t maximumApplicationAddress(uint64_t pageSize) {
#if defined(__x86_64__)
    // 47-bit user space, less the guard page below its top.
    return (uint64_t(1) << 47) - pageSize - 1;
#elif defined(__aarch64__)
    return (uint64_t(1) << 48) - 1;
#else
    return sizeof(void*) == 8 ? (uint64_t(1) << 47) - pageSize - 1 : 0xBFFFFFFFull;
#endif
}

QString megabytesField(uint64_t bytes) {
    return QStringLiteral("%1").arg(static_cast<double>(bytes) / MEGABYTE, 20, 'f', 2, QLatin1Char(' '));
}

} // namespace system_information

bool logProcessorTopology(ProcessorTopology& out) {
    return logProcessorTopology(out, QStringLiteral("/sys/devices/system"));
}

bool logProcessorTopology(ProcessorTopology& out, const QString& systemRoot) {
    namespace si = system_information;
    si::TopologyCount count;
    int error = 0;
    switch (si::countTopology(systemRoot, count, error)) {
    case si::TopologyResult::NotSupported:
        qCDebug(sharedLog) << "GetLogicalProcessorInformation is not supported.";
        return false;
    case si::TopologyResult::Failed:
        qCDebug(sharedLog) << "Error " << error;
        return false;
    case si::TopologyResult::Ok:
        break;
    }
    const ProcessorTopology& topology = count.topology;
    qCDebug(sharedLog) << "GetLogicalProcessorInformation results:";
    qCDebug(sharedLog) << "Number of NUMA nodes:" << count.numaNodes;
    qCDebug(sharedLog) << "Number of physical processor packages:" << topology.packages;
    qCDebug(sharedLog) << "Number of processor cores:" << topology.cores;
    qCDebug(sharedLog) << "Number of logical processors:" << topology.logicalProcessors;
    qCDebug(sharedLog) << "Number of processor L1/L2/L3 caches:" << topology.l1Caches << "/" << topology.l2Caches << "/"
                       << topology.l3Caches;
    out = topology;
    return true;
}

bool parseMemoryStatus(const QByteArray& memInfo, MemoryStatus& out) {
    namespace si = system_information;
    uint64_t total = 0;
    uint64_t available = 0;
    if (!si::findKernelField(memInfo, "MemTotal", total) || total == 0) {
        return false;
    }
    if (!si::findKernelField(memInfo, "MemAvailable", available)) {
        // Kernels before 3.14: free memory plus the caches the kernel gives back.
        uint64_t free = 0;
        uint64_t buffers = 0;
        uint64_t cached = 0;
        if (!si::findKernelField(memInfo, "MemFree", free)) {
            return false;
        }
        si::findKernelField(memInfo, "Buffers", buffers);
        si::findKernelField(memInfo, "Cached", cached);
        available = free + buffers + cached;
    }
    available = std::min(available, total);
    uint64_t swapTotal = 0;
    uint64_t swapFree = 0;
    si::findKernelField(memInfo, "SwapTotal", swapTotal);
    si::findKernelField(memInfo, "SwapFree", swapFree);

    out.totalPhys = total;
    out.availPhys = available;
    out.memoryLoad = static_cast<uint32_t>((total - available) * 100 / total);
    out.totalPageFile = swapTotal;
    out.availPageFile = std::min(swapFree, swapTotal);
    return true;
}

bool parseProcessMemory(const QByteArray& status, uint64_t& privateBytes, uint64_t& peakBytes) {
    namespace si = system_information;
    uint64_t resident = 0;
    if (!si::findKernelField(status, "RssAnon", resident) && !si::findKernelField(status, "VmRSS", resident)) {
        return false;
    }
    uint64_t swapped = 0;
    si::findKernelField(status, "VmSwap", swapped);
    privateBytes = resident + swapped;
    uint64_t peak = 0;
    si::findKernelField(status, "VmHWM", peak);
    peakBytes = std::max(peak, privateBytes);
    return true;
}

bool readMemoryStatus(MemoryStatus& out, int& error) {
    namespace si = system_information;
    QByteArray memInfo;
    if (!si::readKernelFile(QStringLiteral("/proc/meminfo"), memInfo, error)) {
        return false;
    }
    if (!parseMemoryStatus(memInfo, out)) {
        error = EINVAL;
        return false;
    }
    const NativeSystemInfo native = nativeSystemInfo();
    uint64_t addressSpace = native.maximumApplicationAddress + 1 - native.minimumApplicationAddress;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        addressSpace = std::min<uint64_t>(addressSpace, limit.rlim_cur);
    }
    QByteArray status;
    uint64_t mapped = 0;
    if (si::readKernelFile(QStringLiteral("/proc/self/status"), status, error)) {
        si::findKernelField(status, "VmSize", mapped);
    }
    out.totalVirtual = addressSpace;
    out.availVirtual = addressSpace > mapped ? addressSpace - mapped : 0;
    return true;
}

bool queryMemoryInfo(MemoryInfo& out) {
    namespace si = system_information;
    QByteArray memInfo;
    int error = 0;
    MemoryStatus status;
    if (!si::readKernelFile(QStringLiteral("/proc/meminfo"), memInfo, error) || !parseMemoryStatus(memInfo, status)) {
        return false;
    }
    out.totalMemoryBytes = status.totalPhys;
    out.availMemoryBytes = status.availPhys;
    out.usedMemoryBytes = status.totalPhys - status.availPhys;
    QByteArray processStatus;
    uint64_t privateBytes = 0;
    uint64_t peakBytes = 0;
    if (!si::readKernelFile(QStringLiteral("/proc/self/status"), processStatus, error) ||
        !parseProcessMemory(processStatus, privateBytes, peakBytes)) {
        return false;
    }
    out.processUsedMemoryBytes = privateBytes;
    out.processPeakUsedMemoryBytes = peakBytes;
    return true;
}

void parseCpuInfo(const QByteArray& cpuInfo, NativeSystemInfo& info) {
    uint64_t family = 0;
    uint64_t model = 0;
    uint64_t stepping = 0;
    // Only the first processor's block counts: the fields repeat for every processor.
    const QByteArray firstBlock = cpuInfo.left(cpuInfo.indexOf("\n\n"));
    bool ok = false;
    for (const QByteArray& line : firstBlock.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0) {
            continue;
        }
        const QByteArray key = line.left(colon).trimmed();
        const uint64_t value = line.mid(colon + 1).trimmed().toULongLong(&ok);
        if (!ok) {
            continue;
        }
        if (key == "cpu family") {
            family = value;
        } else if (key == "model") {
            model = value;
        } else if (key == "stepping") {
            stepping = value;
        }
    }
    info.processorLevel = static_cast<uint16_t>(family);
    info.processorRevision = static_cast<uint16_t>(((model & 0xFF) << 8) | (stepping & 0xFF));
}

NativeSystemInfo nativeSystemInfo() {
    namespace si = system_information;
    NativeSystemInfo info;
    utsname name{};
    const QByteArray machine = uname(&name) == 0 ? QByteArray(name.machine) : QByteArray();
    info.processorArchitecture = si::architectureNumber(machine);
    // The old OEM identifier shares its storage with the architecture number.
    info.oemId = info.processorArchitecture;
    info.processorType = si::processorTypeNumber(machine);
    QByteArray cpuInfo;
    int error = 0;
    if (si::readKernelFile(QStringLiteral("/proc/cpuinfo"), cpuInfo, error)) {
        parseCpuInfo(cpuInfo, info);
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.numberOfProcessors = processors > 0 ? static_cast<uint32_t>(processors) : 1;
    const long pageSize = sysconf(_SC_PAGESIZE);
    info.pageSize = pageSize > 0 ? static_cast<uint32_t>(pageSize) : 4096;
    long long lowest = 0;
    info.minimumApplicationAddress =
        si::readKernelNumber(QStringLiteral("/proc/sys/vm/mmap_min_addr"), lowest, error) && lowest > 0
            ? static_cast<uint64_t>(lowest)
            : info.pageSize;
    info.maximumApplicationAddress = si::maximumApplicationAddress(info.pageSize);
    return info;
}

void logNativeSystemInfo(const NativeSystemInfo& info) {
    qCDebug(sharedLog) << "SYSTEM_INFO";
    qCDebug(sharedLog) << "\tOEM ID: " << info.oemId;
    qCDebug(sharedLog) << "\tProcessor Architecture: " << info.processorArchitecture;
    qCDebug(sharedLog) << "\tProcessor Type: " << info.processorType;
    qCDebug(sharedLog) << "\tProcessor Level: " << info.processorLevel;
    qCDebug(sharedLog).noquote() << "\tProcessor Revision: "
                                 << QStringLiteral("0x%1").arg(info.processorRevision, 4, 16, QLatin1Char('0'));
    qCDebug(sharedLog) << "\tNumber of Processors: " << info.numberOfProcessors;
    qCDebug(sharedLog) << "\tPage size: " << info.pageSize << " Bytes";
    qCDebug(sharedLog).noquote() << "\tMin Application Address: "
                                 << QStringLiteral("0x%1").arg(info.minimumApplicationAddress, 16, 16,
                                                               QLatin1Char('0'));
    qCDebug(sharedLog).noquote() << "\tMax Application Address: "
                                 << QStringLiteral("0x%1").arg(info.maximumApplicationAddress, 16, 16,
                                                               QLatin1Char('0'));
}

void logMemoryStatus(bool readOk, const MemoryStatus& status, int error) {
    using system_information::megabytesField;
    qCDebug(sharedLog) << "MEMORYSTATUSEX";
    if (!readOk) {
        qCDebug(sharedLog) << "\tFailed to retrieve memory status: " << error;
        return;
    }
    qCDebug(sharedLog).noquote() << QStringLiteral("\tCurrent System Memory Usage: %1%").arg(status.memoryLoad);
    qCDebug(sharedLog).noquote()
        << QStringLiteral("\tAvail Physical Memory: %1 MB").arg(megabytesField(status.availPhys));
    qCDebug(sharedLog).noquote()
        << QStringLiteral("\tTotal Physical Memory: %1 MB").arg(megabytesField(status.totalPhys));
    qCDebug(sharedLog).noquote()
        << QStringLiteral("\tAvail in Page File:    %1 MB").arg(megabytesField(status.availPageFile));
    qCDebug(sharedLog).noquote()
        << QStringLiteral("\tTotal in Page File:    %1 MB").arg(megabytesField(status.totalPageFile));
    qCDebug(sharedLog).noquote()
        << QStringLiteral("\tAvail Virtual Memory:  %1 MB").arg(megabytesField(status.availVirtual));
    qCDebug(sharedLog).noquote()
        << QStringLiteral("\tTotal Virtual Memory:  %1 MB").arg(megabytesField(status.totalVirtual));
}
