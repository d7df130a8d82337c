#pragma once

// Which listed device stands for the default, and which record a name selects. Written over any
// device type, so the rules run the same on the platform's devices and on a test's list.

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>

#include "AudioClientLogging.h"

namespace audio_devices {

enum class DeviceType { Desktop = 0, Hmd = 1, Both = 2 };

template <typename Device>
struct Entry {
    Device device;
    bool isDefault{false};
    DeviceType type{DeviceType::Both};
};

// The HMD default first (when its name is listed), then the desktop default, then every device once.
template <typename Device>
QList<Entry<Device>> availableDevices(const QList<Device>& devices, const std::function<QString(const Device&)>& nameOf,
                                      const QString& defaultName, const QString& hmdName) {
    QList<Entry<Device>> list;
    bool haveDefault = false;
    Entry<Device> desktopDefault;
    const QString wanted = defaultName.trimmed();
    for (const Device& device : devices) {
        list.append({device, false, DeviceType::Both});
        // A later device of the same name wins.
        if (nameOf(device) == wanted) {
            desktopDefault = {device, true, DeviceType::Desktop};
            haveDefault = true;
        }
    }
    if (haveDefault) {
        list.prepend(desktopDefault);
    } else if (devices.isEmpty()) {
        qCWarning(audioclient) << "getAvailableDevices"
                               << "Default device not found in list and no alternative selection available";
    } else {
        qCDebug(audioclient) << "getAvailableDevices"
                             << "Default device not found in list:" << defaultName
                             << "Setting Default to: " + nameOf(devices.front());
        list.prepend({devices.front(), true, DeviceType::Desktop});
    }
    if (!hmdName.isNull()) {
        for (const Entry<Device>& entry : list) {
            if (nameOf(entry.device) == hmdName) {
                list.prepend({entry.device, true, DeviceType::Hmd});
                break;
            }
        }
    }
    return list;
}

// "default " for a default record, else the device's name.
template <typename Device>
QString displayName(const Entry<Device>& entry, const std::function<QString(const Device&)>& nameOf) {
    return entry.isDefault ? QStringLiteral("default ") : nameOf(entry.device);
}

// Index of the record `deviceName` selects, or -1. An HMD lookup skips the desktop default, any other
// lookup skips the HMD default.
template <typename Device>
int findDevice(const QList<Entry<Device>>& list, const std::function<QString(const Device&)>& nameOf,
               const QString& deviceName, bool isHmd) {
    const QString wanted = deviceName.trimmed();
    for (int i = 0; i < list.size(); ++i) {
        const Entry<Device>& entry = list[i];
        if (displayName(entry, nameOf).trimmed() != wanted) {
            continue;
        }
        if ((isHmd && entry.type == DeviceType::Desktop) || (!isHmd && entry.type == DeviceType::Hmd)) {
            continue;
        }
        return i;
    }
    return -1;
}

} // namespace audio_devices
