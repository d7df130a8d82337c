#include "GpuIdentity.h"

#include <QtCore/QDebug>

#include "DrmGpuAdapterEnumerator.h"
#include "GpuAdapterEnumerator.h"
#include "SharedLogging.h"

GpuIdentity& GpuIdentity::queryGpuAdapters(const QString& vendor, const QString& renderer, const QString& version) {
    static GpuIdentity identity;
    if (!identity.isQueried) {
        DrmGpuAdapterEnumerator enumerator(DrmGpuAdapterEnumerator::DEFAULT_ROOT, vendor, renderer, version);
        identity.query(enumerator);
    }
    return identity;
}

QString GpuIdentity::formatDriverVersion(std::uint64_t version) {
    return QString("%1.%2.%3.%4")
        .arg((version >> 48) & 0xffff)
        .arg((version >> 32) & 0xffff)
        .arg((version >> 16) & 0xffff)
        .arg(version & 0xffff);
}

GpuIdentity& GpuIdentity::query(GpuAdapterEnumerator& enumerator) {
    if (isQueried) {
        return *this;
    }
    isQueried = true;

    QVector<GpuAdapter> adapters;
    if (!enumerator.enumerate(adapters)) {
        qCDebug(sharedLog) << "Unable to enumerate graphics adapters";
        return *this;
    }

    int chosen = -1;
    for (int i = 0; i < adapters.size(); ++i) {
        const GpuAdapter& adapter = adapters.at(i);
        qCDebug(sharedLog).noquote() << "Found adapter:" << adapter.description
                                     << "Driver version:" << formatDriverVersion(adapter.driverVersion);
        bool drivesDesktop = false;
        for (const GpuOutput& output : adapter.outputs) {
            qCDebug(sharedLog).noquote() << "    Found output:" << output.deviceName
                                         << "desktop:" << (output.attachedToDesktop ? "true" : "false")
                                         << "Rect [ l=" << output.left << "r=" << output.right << "b=" << output.bottom
                                         << "t=" << output.top << "]";
            drivesDesktop = drivesDesktop || output.attachedToDesktop;
        }
        if (drivesDesktop && chosen < 0) {
            chosen = i;
        }
    }

    if (chosen >= 0) {
        const GpuAdapter& adapter = adapters.at(chosen);
        name = adapter.description;
        driver = formatDriverVersion(adapter.driverVersion);
        dedicatedMemoryMB = adapter.dedicatedVideoMemory >> 20;
        isValid = true;
    }
    return *this;
}
