// The hardware profile from /proc and Qt's system and network information.

#include "SystemInformation.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QSysInfo>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkInterface>

namespace {
qint64 totalMemoryMegabytes() {
    QFile meminfo("/proc/meminfo");
    if (!meminfo.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> lines = meminfo.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("MemTotal:")) {
            return line.mid(9).trimmed().split(' ').value(0).toLongLong() / 1024;
        }
    }
    return 0;
}

QString cpuModel() {
    QFile cpuinfo("/proc/cpuinfo");
    if (!cpuinfo.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QList<QByteArray> lines = cpuinfo.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("model name")) {
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QString();
}
} // namespace

QJsonObject collectSystemInformation() {
    QJsonObject computer;
    computer["OS"] = QSysInfo::kernelType();
    computer["OSVersion"] = QSysInfo::prettyProductName();
    computer["kernelVersion"] = QSysInfo::kernelVersion();
    computer["architecture"] = QSysInfo::currentCpuArchitecture();

    QJsonObject cpu;
    cpu["model"] = cpuModel();
    cpu["numCores"] = QThread::idealThreadCount();

    QJsonArray nics;
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        if (networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        QJsonObject nic;
        nic["name"] = networkInterface.humanReadableName();
        nic["mac"] = networkInterface.hardwareAddress();
        nics.append(nic);
    }

    QJsonObject profile;
    profile["computer"] = computer;
    profile["memory"] = totalMemoryMegabytes();
    profile["cpus"] = QJsonArray{cpu};
    profile["gpus"] = QJsonArray();
    profile["displays"] = QJsonArray();
    profile["nics"] = nics;
    return profile;
}
