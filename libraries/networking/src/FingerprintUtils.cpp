// The digest is taken 65535 times over a growing stream, so one fingerprint costs a few milliseconds.

#include "FingerprintUtils.h"

#include <mutex>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QFile>

#include "DependencyManager.h"
#include "NetworkLogging.h"
#include "SettingHandle.h"
#include "SettingManager.h"

namespace FingerprintUtils {

namespace {
const char FINGERPRINT_SALT[6] = {'v', 'a', 'n', 't', 'r', 'e'};
constexpr int FINGERPRINT_ITERATIONS = 65535;
const QString FALLBACK_FINGERPRINT_KEY = QStringLiteral("fallbackFingerprint");

std::once_flag computedOnce;
QUuid computedFingerprint;
std::mutex fallbackMutex;
QUuid fallbackFingerprint;
} // namespace

QByteArray readMachineID(const QStringList& paths) {
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.read(4096).trimmed();
            if (!id.isEmpty()) {
                return id;
            }
        }
    }
    return QByteArray();
}

QString fingerprintTextForMachineID(const QByteArray& machineID) {
    QCryptographicHash hash(QCryptographicHash::Keccak_256);
    hash.addData(machineID);
    hash.addData(FINGERPRINT_SALT, int(sizeof(FINGERPRINT_SALT)));
    for (int i = 0; i < FINGERPRINT_ITERATIONS; ++i) {
        hash.addData(hash.result());
    }
    QByteArray bytes = hash.result().left(16);
    bytes[6] = char((uint8_t(bytes[6]) & 0x0F) | 0x40);
    QString text = QString::fromLatin1(bytes.toHex());
    for (int at : {20, 16, 12, 8}) {
        text.insert(at, QLatin1Char('-'));
    }
    return QLatin1Char('{') + text + QLatin1Char('}');
}

QString computeMachineFingerprintText() {
    const QByteArray machineID = readMachineID();
    if (machineID.isEmpty()) {
        return QUuid().toString();
    }
    const QString text = fingerprintTextForMachineID(machineID);
    qCDebug(networking) << "Final machine fingerprint:" << text;
    return text;
}

QUuid getMachineFingerprint() {
    // Several threads ask for it at start-up; only one computes it.
    std::call_once(computedOnce, [] { computedFingerprint = QUuid(computeMachineFingerprintText()); });
    if (!computedFingerprint.isNull()) {
        return computedFingerprint;
    }
    std::lock_guard<std::mutex> lock(fallbackMutex);
    if (!fallbackFingerprint.isNull()) {
        return fallbackFingerprint;
    }
    if (!DependencyManager::isSet<Setting::Manager>()) {
        return QUuid::createUuid();
    }
    Setting::Handle<QString> fallback(FALLBACK_FINGERPRINT_KEY, QString());
    QUuid uuid(fallback.get());
    qCDebug(networking) << "read fallback maching fingerprint: " << uuid.toString();
    if (uuid.isNull()) {
        uuid = QUuid::createUuid();
        fallback.set(uuid.toString());
        qCDebug(networking) << "no fallback machine fingerprint, setting it to: " << uuid.toString();
    }
    fallbackFingerprint = uuid;
    return fallbackFingerprint;
}

} // namespace FingerprintUtils
