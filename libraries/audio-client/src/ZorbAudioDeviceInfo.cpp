#include "ZorbAudioDeviceInfo.h"

#include <QtCore/QMutex>

#include "AudioDevicesPlatform.h"

namespace {

QString nameOf(const QAudioDeviceInfo& device) {
    return device.deviceName();
}

} // namespace

QMutex& deviceMutex() {
    static QMutex mutex;
    return mutex;
}

ZorbAudioDeviceInfo::ZorbAudioDeviceInfo(const QAudioDeviceInfo& device, bool isDefault, QAudio::Mode mode,
                                         DeviceType type)
    : _device(device), _isDefault(isDefault), _mode(mode), _type(type), _deviceName(device.deviceName()) {}

ZorbAudioDeviceInfo& ZorbAudioDeviceInfo::operator=(const ZorbAudioDeviceInfo& other) {
    _device = other._device;
    _isDefault = other._isDefault;
    _mode = other._mode;
    _type = other._type;
    _deviceName = _device.deviceName();
    return *this;
}

QList<ZorbAudioDeviceInfo> getAvailableDevices(QAudio::Mode mode, const QString& hmdName) {
    const QString defaultName = defaultDeviceName(mode);
    QList<QAudioDeviceInfo> devices;
    {
        QMutexLocker lock(&deviceMutex());
        devices = listAudioDevices(mode);
    }
    QList<ZorbAudioDeviceInfo> records;
    const std::function<QString(const QAudioDeviceInfo&)> name = nameOf;
    for (const auto& entry : audio_devices::availableDevices(devices, name, defaultName, hmdName)) {
        records.append(ZorbAudioDeviceInfo(entry.device, entry.isDefault, mode, entry.type));
    }
    return records;
}

ZorbAudioDeviceInfo ZorbAudioDeviceInfo::findDevice(QAudio::Mode mode, const QString& deviceName,
                                                    const QString& hmdName, bool isHmd) {
    const QList<ZorbAudioDeviceInfo> records = getAvailableDevices(mode, hmdName);
    QList<audio_devices::Entry<ZorbAudioDeviceInfo>> entries;
    for (const ZorbAudioDeviceInfo& record : records) {
        entries.append({record, record.isDefault(), record.getDeviceType()});
    }
    const std::function<QString(const ZorbAudioDeviceInfo&)> name = [](const ZorbAudioDeviceInfo& record) {
        return record.deviceName();
    };
    const int index = audio_devices::findDevice(entries, name, deviceName, isHmd);
    return index < 0 ? ZorbAudioDeviceInfo() : records[index];
}
