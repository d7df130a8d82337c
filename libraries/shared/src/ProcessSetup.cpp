#include "ProcessSetup.h"

#include <pwd.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QOperatingSystemVersion>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QSysInfo>

#include "CpuIdentity.h"
#include "GlobalInstance.h"
#include "LogHandler.h"
#include "RegisteredMetaTypes.h"
#include "SharedLogging.h"
#include "SystemInformation.h"

namespace process_setup {

const char* const ORGANIZATION_NAME = "Vantre";
const char* const ORGANIZATION_DOMAIN = "corvalen.com";
const char* const APPLICATION_VERSION = "2025.05.1";

// The only environment variables the start-up report may show.
const char* const REPORTED_ENVIRONMENT[] = {"QTWEBENGINE_REMOTE_DEBUGGING"};

QString userName() {
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) {
        // Services and containers often run without USER; the password database still knows.
        if (const passwd* entry = getpwuid(getuid())) {
            name = QString::fromLocal8Bit(entry->pw_name);
        }
    }
    return name;
}

} // namespace process_setup

void setupApplication(const QString& applicationName) {
    namespace ps = process_setup;
    qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(-1));
    QCoreApplication::setApplicationName(applicationName);
    QCoreApplication::setOrganizationName(QString::fromLatin1(ps::ORGANIZATION_NAME));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(ps::ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ps::APPLICATION_VERSION));
    qAddPreRoutine(moveGlobalInstancesToApplication);
    qInstallMessageHandler(LogHandler::messageHandler);
    // Referencing the registrations links them in: a static library drops unreferenced objects,
    // and with them their start-up initialisers.
    registerSharedMetaTypes();
}

QString singleInstanceKey() {
    static const QString key = QStringLiteral("Corvalen Interface - ") + process_setup::userName();
    return key;
}

void logSystemInformation() {
    qCDebug(sharedLog) << "Build Information";
    qCDebug(sharedLog).noquote() << "\tBuild ABI: " << QSysInfo::buildAbi();
    qCDebug(sharedLog).noquote() << "\tBuild CPU Architecture: " << QSysInfo::buildCpuArchitecture();

    qCDebug(sharedLog) << "System Information";
    qCDebug(sharedLog).noquote() << "\tProduct Name: " << QSysInfo::prettyProductName();
    qCDebug(sharedLog).noquote() << "\tCPU Architecture: " << QSysInfo::currentCpuArchitecture();
    qCDebug(sharedLog).noquote() << "\tKernel Type: " << QSysInfo::kernelType();
    qCDebug(sharedLog).noquote() << "\tKernel Version: " << QSysInfo::kernelVersion();
    qCDebug(sharedLog) << "\tOS Version: " << QOperatingSystemVersion::current();

    logNativeSystemInfo(nativeSystemInfo());

    MemoryStatus memory;
    int error = 0;
    const bool memoryRead = readMemoryStatus(memory, error);
    logMemoryStatus(memoryRead, memory, error);

    const CpuIdentity& cpu = cpuIdentity();
    qCDebug(sharedLog) << "CPUID";
    qCDebug(sharedLog) << "\tCPU Vendor: " << cpu.vendor.c_str();
    qCDebug(sharedLog) << "\tCPU Brand:  " << cpu.brand.c_str();
    for (const CpuFeature& feature : cpuFeatureList()) {
        qCDebug(sharedLog).nospace() << "\t[" << (feature.supported ? "x" : " ") << "] " << feature.name.c_str();
    }

    qCDebug(sharedLog) << "Environment Variables";
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : process_setup::REPORTED_ENVIRONMENT) {
        const QString variable = QString::fromLatin1(name);
        if (environment.contains(variable)) {
            qCDebug(sharedLog).nospace().noquote() << "\t" << variable << " = " << environment.value(variable);
        } else {
            qCDebug(sharedLog).nospace().noquote() << "\t" << variable << " NOT FOUND";
        }
    }
}
