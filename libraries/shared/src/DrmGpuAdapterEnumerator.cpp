#include "DrmGpuAdapterEnumerator.h"

#include <algorithm>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include "SharedLogging.h"

const char* const DrmGpuAdapterEnumerator::DEFAULT_ROOT = "/sys/class/drm";

namespace drm_sysfs {

const std::uint32_t PCI_VENDOR_AMD = 0x1002;
const std::uint32_t PCI_VENDOR_NVIDIA = 0x10de;
const std::uint32_t PCI_VENDOR_INTEL = 0x8086;

// Sysfs attributes are small; anything larger is not one.
const qint64 MAX_ATTRIBUTE_SIZE = 4096;

QString readAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.read(MAX_ATTRIBUTE_SIZE)).trimmed();
}

// 0 when missing or not a number.
std::uint64_t readNumberAttribute(const QString& path, int base) {
    bool ok = false;
    const std::uint64_t value = readAttribute(path).toULongLong(&ok, base);
    return ok ? value : 0;
}

QString vendorName(std::uint32_t vendor) {
    switch (vendor) {
    case PCI_VENDOR_AMD:
        return "AMD";
    case PCI_VENDOR_NVIDIA:
        return "NVIDIA";
    case PCI_VENDOR_INTEL:
        return "Intel";
    default:
        return QString("0x%1").arg(vendor, 4, 16, QChar('0'));
    }
}

int cardNumber(const QString& name) {
    return name.midRef(4).toInt();
}

} // namespace drm_sysfs

DrmGpuAdapterEnumerator::DrmGpuAdapterEnumerator(const QString& drmRoot, const QString& glVendor,
                                                 const QString& glRenderer, const QString& glVersion)
    : _root(drmRoot), _glVendor(glVendor), _glRenderer(glRenderer), _glVersion(glVersion) {}

std::uint64_t DrmGpuAdapterEnumerator::driverVersionFromGlVersion(const QString& glVersion) {
    // The first word is the GL version itself; the driver's comes last.
    static const QRegularExpression leadingNumbers("^(\\d+(?:\\.\\d+)*)");
    const QStringList words = glVersion.split(' ', Qt::SkipEmptyParts);
    for (int i = words.size() - 1; i > 0; --i) {
        const auto match = leadingNumbers.match(words.at(i));
        if (!match.hasMatch()) {
            continue;
        }
        const QStringList parts = match.captured(1).split('.');
        std::uint64_t version = 0;
        for (int part = 0; part < 4; ++part) {
            const std::uint64_t value = part < parts.size() ? parts.at(part).toULongLong() : 0;
            version = (version << 16) | std::min<std::uint64_t>(value, 0xffff);
        }
        return version;
    }
    return 0;
}

std::uint32_t DrmGpuAdapterEnumerator::pciVendorFromGl(const QString& glVendor, const QString& glRenderer) {
    const QString text = (glVendor + " " + glRenderer).toLower();
    if (text.contains("nvidia")) {
        return drm_sysfs::PCI_VENDOR_NVIDIA;
    }
    if (text.contains("intel")) {
        return drm_sysfs::PCI_VENDOR_INTEL;
    }
    static const QRegularExpression amd("\\b(amd|ati|radeon)\\b");
    if (text.contains(amd)) {
        return drm_sysfs::PCI_VENDOR_AMD;
    }
    return 0;
}

bool DrmGpuAdapterEnumerator::enumerate(QVector<GpuAdapter>& adapters) {
    QDir root(_root);
    const bool hasRoot = root.exists();
    QStringList cards;
    if (hasRoot) {
        static const QRegularExpression cardName("^card\\d+$");
        for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
            if (cardName.match(entry).hasMatch()) {
                cards.append(entry);
            }
        }
        std::sort(cards.begin(), cards.end(), [](const QString& a, const QString& b) {
            return drm_sysfs::cardNumber(a) < drm_sysfs::cardNumber(b);
        });
    }

    const std::uint32_t glVendorId = pciVendorFromGl(_glVendor, _glRenderer);
    bool glAdapterNamed = false;
    for (const QString& card : cards) {
        const auto vendor = std::uint32_t(drm_sysfs::readNumberAttribute(root.filePath(card + "/device/vendor"), 16));
        GpuAdapter adapter = readCard(card, vendor);
        if (!glAdapterNamed && vendor != 0 && vendor == glVendorId && !_glRenderer.isEmpty()) {
            adapter.description = _glRenderer;
            adapter.driverVersion = driverVersionFromGlVersion(_glVersion);
            glAdapterNamed = true;
        }
        adapters.append(adapter);
    }

    if (cards.isEmpty() && !_glRenderer.isEmpty()) {
        GpuAdapter adapter;
        adapter.description = _glRenderer;
        adapter.driverVersion = driverVersionFromGlVersion(_glVersion);
        GpuOutput display;
        display.deviceName = "GL context display";
        display.attachedToDesktop = true;
        adapter.outputs.append(display);
        adapters.append(adapter);
        return true;
    }
    return hasRoot;
}

GpuAdapter DrmGpuAdapterEnumerator::readCard(const QString& card, std::uint32_t vendor) const {
    const QString device = _root + "/" + card + "/device/";
    const auto deviceId = std::uint32_t(drm_sysfs::readNumberAttribute(device + "device", 16));
    GpuAdapter adapter;
    adapter.description =
        vendor == 0 ? QString("Unknown device")
                    : QString("%1 device 0x%2").arg(drm_sysfs::vendorName(vendor)).arg(deviceId, 4, 16, QChar('0'));
    adapter.dedicatedVideoMemory = drm_sysfs::readNumberAttribute(device + "mem_info_vram_total", 10);
    adapter.outputs = readConnectors(card);
    return adapter;
}

QVector<GpuOutput> DrmGpuAdapterEnumerator::readConnectors(const QString& card) const {
    QVector<GpuOutput> outputs;
    QDir root(_root);
    const QStringList connectors =
        root.entryList({card + "-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& connector : connectors) {
        const QString folder = root.filePath(connector) + "/";
        GpuOutput output;
        output.deviceName = connector.mid(card.size() + 1);
        // A connector shows the desktop when something is plugged in and the kernel drives it.
        output.attachedToDesktop = drm_sysfs::readAttribute(folder + "status") == "connected" &&
                                   drm_sysfs::readAttribute(folder + "enabled") == "enabled";
        // Sysfs knows the preferred mode, not where the desktop placed it.
        static const QRegularExpression modeSize("^(\\d+)x(\\d+)");
        const auto mode = modeSize.match(drm_sysfs::readAttribute(folder + "modes"));
        if (output.attachedToDesktop && mode.hasMatch()) {
            output.right = mode.captured(1).toInt();
            output.bottom = mode.captured(2).toInt();
        }
        outputs.append(output);
    }
    return outputs;
}
