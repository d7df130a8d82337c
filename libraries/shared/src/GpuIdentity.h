#pragma once

// The graphics adapter the client renders with: the first one that drives a desktop. Enumerated
// once per process; afterwards only read.

#include <cstdint>

#include <QtCore/QString>

class GpuAdapterEnumerator;

class GpuIdentity {
public:
    // The process-wide record, filled from the DRM devices and what the GL context reports the
    // first time; later calls return it at once.
    static GpuIdentity& queryGpuAdapters(const QString& vendor, const QString& renderer,
                                         const QString& version = QString());

    // Runs the enumeration unless it already ran, successful or not.
    GpuIdentity& query(GpuAdapterEnumerator& enumerator);

    static QString formatDriverVersion(std::uint64_t version);

    std::uint64_t dedicatedMemoryMB{0};
    QString name;
    QString driver;
    bool isQueried{false};
    bool isValid{false};
};
