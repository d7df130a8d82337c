#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "LogCapture.h"
#include "SystemInformation.h"
#include "TestHome.h"

namespace {

constexpr uint64_t GIB = uint64_t(1) << 30;

// A /sys/devices/system folder for a made-up machine.
class FakeSystem {
public:
    QString root() const { return _dir.path(); }

    void write(const QString& relativePath, const QByteArray& content) {
        const QString path = _dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void addCpu(int cpu, int package, int core) {
        const QString topology = QStringLiteral("cpu/cpu%1/topology/").arg(cpu);
        write(topology + "physical_package_id", QByteArray::number(package) + '\n');
        write(topology + "core_id", QByteArray::number(core) + '\n');
    }
    void addCache(int cpu, int index, int level, const QByteArray& type, const QByteArray& sharedWith) {
        const QString cache = QStringLiteral("cpu/cpu%1/cache/index%2/").arg(cpu).arg(index);
        write(cache + "level", QByteArray::number(level) + '\n');
        write(cache + "type", type + '\n');
        write(cache + "shared_cpu_list", sharedWith + '\n');
    }
    void addNode(int node) { QDir().mkpath(_dir.filePath(QStringLiteral("node/node%1").arg(node))); }

private:
    QTemporaryDir _dir;
};

QString megabytes(const char* label, const char* field) {
    return QStringLiteral("\t%1%2 MB").arg(QLatin1String(label), QString::fromLatin1(field).rightJustified(20, ' '));
}

} // namespace

class SystemInformationTests : public QObject {
    Q_OBJECT
private slots:
    void countsOnePackageOfHyperThreadedCores();
    void countsPackagesOfflineProcessorsAndOddCaches();
    void reportsTopologyFailures();
    void parsesMemoryStatus();
    void parsesProcessMemory();
    void parsesProcessorLevelAndRevision();
    void writesNativeSystemInfoBlock();
    void writesMemoryStatusBlock();
    void readsThisMachine();
};

void SystemInformationTests::countsOnePackageOfHyperThreadedCores() {
    FakeSystem system;
    for (int cpu = 0; cpu < 8; ++cpu) {
        const int core = cpu / 2;
        system.addCpu(cpu, 0, core);
        const QByteArray threads = QByteArray::number(core * 2) + '-' + QByteArray::number(core * 2 + 1);
        system.addCache(cpu, 0, 1, "Data", threads);
        system.addCache(cpu, 1, 1, "Instruction", threads);
        system.addCache(cpu, 2, 2, "Unified", threads);
        system.addCache(cpu, 3, 3, "Unified", "0-7");
    }
    system.addNode(0);

    zorb::test::LogCapture capture;
    ProcessorTopology topology;
    QVERIFY(logProcessorTopology(topology, system.root()));
    QCOMPARE(topology.packages, 1u);
    QCOMPARE(topology.cores, 4u);
    QCOMPARE(topology.logicalProcessors, 8u);
    QCOMPARE(topology.l1Caches, 8u);
    QCOMPARE(topology.l2Caches, 4u);
    QCOMPARE(topology.l3Caches, 1u);
    QCOMPARE(capture.texts(), QStringList({
                                     "GetLogicalProcessorInformation results:",
                                     "Number of NUMA nodes: 1",
                                     "Number of physical processor packages: 1",
                                     "Number of processor cores: 4",
                                     "Number of logical processors: 8",
                                     "Number of processor L1/L2/L3 caches: 8 / 4 / 1",
                                 }));
}

void SystemInformationTests::countsPackagesOfflineProcessorsAndOddCaches() {
    FakeSystem system;
    // Two packages numbering their cores alike, and a fifth processor switched off.
    system.addCpu(0, 0, 0);
    system.addCpu(1, 0, 1);
    system.addCpu(2, 1, 0);
    system.addCpu(3, 1, 1);
    system.write("cpu/cpu3/online", "1\n");
    system.addCpu(4, 1, 2);
    system.write("cpu/cpu4/online", "0\n");
    system.addCache(0, 0, 3, "Unified", "0-1");
    system.addCache(2, 0, 3, "Unified", "2-3");
    system.addCache(2, 1, 4, "Unified", "0-3"); // no level 4 in the report
    system.write("cpu/cpufreq/policy0", "");    // not a processor folder
    system.addNode(0);
    system.addNode(1);

    zorb::test::LogCapture capture;
    ProcessorTopology topology;
    QVERIFY(logProcessorTopology(topology, system.root()));
    QCOMPARE(topology.packages, 2u);
    QCOMPARE(topology.cores, 4u);
    QCOMPARE(topology.logicalProcessors, 4u);
    QCOMPARE(topology.l1Caches, 0u);
    QCOMPARE(topology.l3Caches, 2u);
    QVERIFY(capture.texts().contains("Number of NUMA nodes: 2"));
}

void SystemInformationTests::reportsTopologyFailures() {
    ProcessorTopology untouched;
    untouched.cores = 77;
    {
        QTemporaryDir empty;
        zorb::test::LogCapture capture;
        QVERIFY(!logProcessorTopology(untouched, empty.path()));
        QCOMPARE(capture.texts(), QStringList({"GetLogicalProcessorInformation is not supported."}));
    }
    {
        FakeSystem system;
        system.addCpu(0, 0, 0);
        system.write("cpu/cpu0/topology/core_id", "garbage\n");
        zorb::test::LogCapture capture;
        QVERIFY(!logProcessorTopology(untouched, system.root()));
        QCOMPARE(capture.texts(), QStringList({QStringLiteral("Error  %1").arg(EINVAL)}));
    }
    QCOMPARE(untouched.cores, 77u);
}

void SystemInformationTests::parsesMemoryStatus() {
    MemoryStatus status;
    QVERIFY(parseMemoryStatus("MemTotal:       16777216 kB\n"
                              "MemFree:          100000 kB\n"
                              "MemAvailable:    8388608 kB\n"
                              "SwapTotal:       2097152 kB\n"
                              "SwapFree:        1048576 kB\n",
                              status));
    QCOMPARE(status.totalPhys, 16 * GIB);
    QCOMPARE(status.availPhys, 8 * GIB);
    QCOMPARE(status.memoryLoad, 50u);
    QCOMPARE(status.totalPageFile, 2 * GIB);
    QCOMPARE(status.availPageFile, 1 * GIB);

    // Older kernels without MemAvailable: free memory plus what the caches give back.
    MemoryStatus old;
    QVERIFY(parseMemoryStatus("MemTotal: 4096 kB\nMemFree: 1024 kB\nBuffers: 512 kB\nCached: 512 kB\n", old));
    QCOMPARE(old.availPhys, uint64_t(2048 * 1024));
    QCOMPARE(old.memoryLoad, 50u);
    QCOMPARE(old.totalPageFile, uint64_t(0));

    MemoryStatus broken;
    QVERIFY(!parseMemoryStatus("MemFree: 1024 kB\n", broken));
    QVERIFY(!parseMemoryStatus("MemTotal: 0 kB\nMemAvailable: 0 kB\n", broken));
    QVERIFY(!parseMemoryStatus("", broken));
}

void SystemInformationTests::parsesProcessMemory() {
    uint64_t privateBytes = 0;
    uint64_t peakBytes = 0;
    QVERIFY(parseProcessMemory("Name:\tinterface\nVmHWM:\t    5000 kB\nVmRSS:\t    4000 kB\n"
                               "RssAnon:\t    1000 kB\nVmSwap:\t      24 kB\n",
                               privateBytes, peakBytes));
    QCOMPARE(privateBytes, uint64_t(1024 * 1024));
    QCOMPARE(peakBytes, uint64_t(5000 * 1024));
    // Swapped-out private memory can outgrow the resident peak; the peak never reads below the use.
    QVERIFY(parseProcessMemory("VmHWM:\t100 kB\nVmRSS:\t90 kB\nVmSwap:\t900 kB\n", privateBytes, peakBytes));
    QCOMPARE(privateBytes, uint64_t(990 * 1024));
    QCOMPARE(peakBytes, privateBytes);
    QVERIFY(!parseProcessMemory("Name:\tkthreadd\n", privateBytes, peakBytes));
}

void SystemInformationTests::parsesProcessorLevelAndRevision() {
    NativeSystemInfo info;
    parseCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 10\n"
                 "model name\t: Imaginary CPU\nstepping\t: 1\n\n"
                 "processor\t: 1\ncpu family\t: 25\nmodel\t\t: 33\nstepping\t: 2\n",
                 info);
    QCOMPARE(info.processorLevel, uint16_t(6));
    QCOMPARE(info.processorRevision, uint16_t(0x0a01));
}

void SystemInformationTests::writesNativeSystemInfoBlock() {
    NativeSystemInfo info;
    info.oemId = 9;
    info.processorArchitecture = 9;
    info.processorType = 8664;
    info.processorLevel = 6;
    info.processorRevision = 0x0a01;
    info.numberOfProcessors = 8;
    info.pageSize = 4096;
    info.minimumApplicationAddress = 0x10000;
    info.maximumApplicationAddress = 0x7FFFFFFEFFFF;

    zorb::test::LogCapture capture;
    logNativeSystemInfo(info);
    // Each part is joined to the next by one blank, as the log stream writes them.
    QCOMPARE(capture.texts(), QStringList({
                                     "SYSTEM_INFO",
                                     "\tOEM ID:  9",
                                     "\tProcessor Architecture:  9",
                                     "\tProcessor Type:  8664",
                                     "\tProcessor Level:  6",
                                     "\tProcessor Revision:  0x0a01",
                                     "\tNumber of Processors:  8",
                                     "\tPage size:  4096  Bytes",
                                     "\tMin Application Address:  0x0000000000010000",
                                     "\tMax Application Address:  0x00007ffffffeffff",
                                 }));
}

void SystemInformationTests::writesMemoryStatusBlock() {
    MemoryStatus status;
    status.memoryLoad = 37;
    status.availPhys = 8 * GIB;
    status.totalPhys = 16 * GIB;
    status.availPageFile = 512 * 1024;
    status.totalPageFile = 0;
    status.availVirtual = 128ull * 1024 * GIB - GIB;
    status.totalVirtual = 128ull * 1024 * GIB;
    {
        zorb::test::LogCapture capture;
        logMemoryStatus(true, status, 0);
        QCOMPARE(capture.texts(), QStringList({
                                         "MEMORYSTATUSEX",
                                         "\tCurrent System Memory Usage: 37%",
                                         megabytes("Avail Physical Memory: ", "8192.00"),
                                         megabytes("Total Physical Memory: ", "16384.00"),
                                         megabytes("Avail in Page File:    ", "0.50"),
                                         megabytes("Total in Page File:    ", "0.00"),
                                         megabytes("Avail Virtual Memory:  ", "134216704.00"),
                                         megabytes("Total Virtual Memory:  ", "134217728.00"),
                                     }));
        QCOMPARE(capture.texts().at(2), QStringLiteral("\tAvail Physical Memory:              8192.00 MB"));
    }
    {
        zorb::test::LogCapture capture;
        logMemoryStatus(false, status, ENOENT);
        QCOMPARE(
            capture.texts(),
            QStringList({"MEMORYSTATUSEX", QStringLiteral("\tFailed to retrieve memory status:  %1").arg(ENOENT)}));
    }
}

void SystemInformationTests::readsThisMachine() {
    MemoryInfo memory;
    QVERIFY(queryMemoryInfo(memory));
    QVERIFY(memory.totalMemoryBytes > 0);
    QVERIFY(memory.availMemoryBytes <= memory.totalMemoryBytes);
    QCOMPARE(memory.usedMemoryBytes, memory.totalMemoryBytes - memory.availMemoryBytes);
    QVERIFY(memory.processUsedMemoryBytes > 0);
    QVERIFY(memory.processPeakUsedMemoryBytes >= memory.processUsedMemoryBytes);

    MemoryStatus status;
    int error = 0;
    QVERIFY(readMemoryStatus(status, error));
    QVERIFY(status.availVirtual > 0 && status.availVirtual < status.totalVirtual);

    const NativeSystemInfo info = nativeSystemInfo();
    QVERIFY(info.pageSize >= 4096 && (info.pageSize & (info.pageSize - 1)) == 0);
    QVERIFY(info.numberOfProcessors >= 1);
    QVERIFY(info.minimumApplicationAddress < info.maximumApplicationAddress);
    // This process's own code lies inside the range the report gives.
    const auto code = reinterpret_cast<uintptr_t>(&nativeSystemInfo);
    QVERIFY(code > info.minimumApplicationAddress && code < info.maximumApplicationAddress);
}

ZORB_TEST_MAIN(SystemInformationTests)
#include "SystemInformationTests.moc"
