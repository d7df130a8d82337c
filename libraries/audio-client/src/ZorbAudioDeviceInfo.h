#pragma once

// One audio device as the client lists and selects it: the platform device, whether the record stands
// for a default, its direction and kind, and its name.

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtMultimedia/QAudio>
#include <QtMultimedia/QAudioDeviceInfo>

#include "AudioDeviceRules.h"

class ZorbAudioDeviceInfo {
public:
    using DeviceType = audio_devices::DeviceType;

    ZorbAudioDeviceInfo() = default;
    ZorbAudioDeviceInfo(const QAudioDeviceInfo& device, bool isDefault, QAudio::Mode mode,
                        DeviceType type = DeviceType::Both);
    ZorbAudioDeviceInfo(const ZorbAudioDeviceInfo& other) { *this = other; }
    ZorbAudioDeviceInfo& operator=(const ZorbAudioDeviceInfo& other);

    // Records are the same device when their devices and default flags match.
    bool operator==(const ZorbAudioDeviceInfo& other) const {
        return _device == other._device && _isDefault == other._isDefault;
    }
    bool operator!=(const ZorbAudioDeviceInfo& other) const { return !(*this == other); }

    const QAudioDeviceInfo& getDevice() const { return _device; }
    // Closing a device keeps the record's other fields.
    void setDevice(const QAudioDeviceInfo& device) { _device = device; }
    bool isDefault() const { return _isDefault; }
    QAudio::Mode getMode() const { return _mode; }
    DeviceType getDeviceType() const { return _type; }
    const QString& deviceName() const { return _deviceName; }
    QString displayName() const { return _isDefault ? QStringLiteral("default ") : _deviceName; }

    // The record `deviceName` selects among the devices listed for `mode`; empty when none.
    static ZorbAudioDeviceInfo findDevice(QAudio::Mode mode, const QString& deviceName, const QString& hmdName,
                                          bool isHmd);

private:
    QAudioDeviceInfo _device;
    bool _isDefault{false};
    QAudio::Mode _mode{QAudio::AudioInput};
    DeviceType _type{DeviceType::Both};
    QString _deviceName;
};

Q_DECLARE_METATYPE(ZorbAudioDeviceInfo)

// The listed devices of a mode, default records first.
QList<ZorbAudioDeviceInfo> getAvailableDevices(QAudio::Mode mode, const QString& hmdName);
