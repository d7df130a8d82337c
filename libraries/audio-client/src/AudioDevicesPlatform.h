#pragma once

// What the client needs of the system's audio devices: the default's name, the device list and the
// input peak meters.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtMultimedia/QAudio>
#include <QtMultimedia/QAudioDeviceInfo>

QString defaultDeviceName(QAudio::Mode mode);
QList<QAudioDeviceInfo> listAudioDevices(QAudio::Mode mode);
// The peak of each named input device, 0.0 where the system gives none.
QList<float> inputPeakValues(const QStringList& deviceNames);
// Whether the system takes a device's own format rather than one searched from a list.
bool prefersNativeDeviceFormat();
