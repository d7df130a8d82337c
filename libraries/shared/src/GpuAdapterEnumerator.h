#pragma once

// The graphics adapters of the machine and their outputs, as a platform reports them.

#include <cstdint>

#include <QtCore/QString>
#include <QtCore/QVector>

struct GpuOutput {
    QString deviceName;
    bool attachedToDesktop{false};
    int left{0};
    int top{0};
    int right{0};
    int bottom{0};
};

struct GpuAdapter {
    QString description;
    // Four 16-bit parts, most significant first: w.x.y.z.
    std::uint64_t driverVersion{0};
    std::uint64_t dedicatedVideoMemory{0}; // bytes
    QVector<GpuOutput> outputs;
};

class GpuAdapterEnumerator {
public:
    virtual ~GpuAdapterEnumerator() = default;
    // False when the platform cannot be asked at all.
    virtual bool enumerate(QVector<GpuAdapter>& adapters) = 0;
};
