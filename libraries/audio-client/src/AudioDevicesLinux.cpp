#include "AudioDevicesPlatform.h"

// Qt's ALSA and PulseAudio back ends underneath. Qt lists a nameless device when no sound server
// runs; it is not a device anyone can pick, so it is left out.

QString defaultDeviceName(QAudio::Mode mode) {
    const QAudioDeviceInfo device =
        mode == QAudio::AudioInput ? QAudioDeviceInfo::defaultInputDevice() : QAudioDeviceInfo::defaultOutputDevice();
    return device.isNull() || device.deviceName().isEmpty() ? QStringLiteral("NONE") : device.deviceName();
}

QList<QAudioDeviceInfo> listAudioDevices(QAudio::Mode mode) {
    QList<QAudioDeviceInfo> devices;
    for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(mode)) {
        if (!device.isNull() && !device.deviceName().trimmed().isEmpty()) {
            devices.append(device);
        }
    }
    return devices;
}

QList<float> inputPeakValues(const QStringList& deviceNames) {
    QList<float> peaks;
    peaks.reserve(deviceNames.size());
    for (int i = 0; i < deviceNames.size(); ++i) {
        peaks.append(0.0f);
    }
    return peaks;
}

bool prefersNativeDeviceFormat() {
    return true;
}
