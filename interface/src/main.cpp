#include <QtCore/QCoreApplication>

#include <ProcessSetup.h>
#include <SharedLogging.h>
#include <SystemInformation.h>

int main(int argc, char* argv[]) {
    setupApplication(QStringLiteral("Interface"));
    QCoreApplication app(argc, argv);

    logSystemInformation();
    ProcessorTopology topology;
    logProcessorTopology(topology);
    MemoryInfo memory;
    if (queryMemoryInfo(memory)) {
        constexpr double MEGABYTE = 1024.0 * 1024.0;
        qCDebug(sharedLog).noquote() << QStringLiteral("Memory: %1 of %2 MB in use; this process %3 MB, peak %4 MB")
                                            .arg(memory.usedMemoryBytes / MEGABYTE, 0, 'f', 0)
                                            .arg(memory.totalMemoryBytes / MEGABYTE, 0, 'f', 0)
                                            .arg(memory.processUsedMemoryBytes / MEGABYTE, 0, 'f', 1)
                                            .arg(memory.processPeakUsedMemoryBytes / MEGABYTE, 0, 'f', 1);
    }
    return 0;
}
