#pragma once

// Graphics adapters from the kernel's DRM devices: one per card, its PCI ids and video memory from
// sysfs, its connectors as outputs. Sysfs has no adapter names or driver versions; the card whose
// vendor the GL context names takes the context's renderer and the driver version in its version
// text. Without any card (a software renderer, a virtual display) the GL context's renderer is the
// one adapter, driving the display the context was made on.

#include "GpuAdapterEnumerator.h"

class DrmGpuAdapterEnumerator : public GpuAdapterEnumerator {
public:
    static const char* const DEFAULT_ROOT;

    DrmGpuAdapterEnumerator(const QString& drmRoot, const QString& glVendor, const QString& glRenderer,
                            const QString& glVersion);

    bool enumerate(QVector<GpuAdapter>& adapters) override;

    // The driver's own version in a GL version text ("4.6 (Core Profile) Mesa 22.3.6" gives 22.3.6),
    // packed as four 16-bit parts; 0 when the text has none.
    static std::uint64_t driverVersionFromGlVersion(const QString& glVersion);
    // The PCI vendor id the GL vendor and renderer texts name, 0 when unknown.
    static std::uint32_t pciVendorFromGl(const QString& glVendor, const QString& glRenderer);

private:
    GpuAdapter readCard(const QString& card, std::uint32_t vendor) const;
    QVector<GpuOutput> readConnectors(const QString& card) const;

    const QString _root;
    const QString _glVendor;
    const QString _glRenderer;
    const QString _glVersion;
};
