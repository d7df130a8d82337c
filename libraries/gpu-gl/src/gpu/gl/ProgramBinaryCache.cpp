// The program binary cache and its file.

#include "ProgramBinaryCache.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

#include "PathUtils.h"

#include "GLLogging.h"

namespace gpu {
namespace gl {

std::string ProgramBinaryCache::programCacheKey(const std::string& source) {
    const QByteArray text(source.c_str());
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toBase64().toStdString();
}

QString ProgramBinaryCache::programBinaryCachePath() {
    return PathUtils::appLocalDataFilePath(QStringLiteral("shaders")) + QStringLiteral("cache.json");
}

bool ProgramBinaryCache::find(const std::string& key, CachedProgramBinary& entry) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _entries.find(key);
    if (found == _entries.end()) {
        return false;
    }
    entry = found->second;
    return true;
}

void ProgramBinaryCache::insert(const std::string& key, const CachedProgramBinary& entry) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries[key] = entry;
}

void ProgramBinaryCache::erase(const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.erase(key);
}

size_t ProgramBinaryCache::size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries.size();
}

void ProgramBinaryCache::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QString driver = QString::fromStdString(_driver);
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject value = it.value().toObject();
        if (value.value(QStringLiteral("driver")).toString() != driver) {
            continue;
        }
        const QByteArray data = QByteArray::fromBase64(value.value(QStringLiteral("data")).toString().toLatin1());
        CachedProgramBinary entry;
        entry.format = value.value(QStringLiteral("type")).toInt();
        entry.source = value.value(QStringLiteral("source")).toString().toStdString();
        entry.binary.assign(data.begin(), data.end());
        if (entry.format != 0 && !entry.binary.empty()) {
            _entries[it.key().toStdString()] = std::move(entry);
        }
    }
}

bool ProgramBinaryCache::store(const QString& path) const {
    QJsonObject root;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& entry : _entries) {
            QJsonObject value;
            value.insert(QStringLiteral("type"), entry.second.format);
            value.insert(QStringLiteral("source"), QString::fromStdString(entry.second.source));
            value.insert(QStringLiteral("driver"), QString::fromStdString(_driver));
            const QByteArray data(reinterpret_cast<const char*>(entry.second.binary.data()),
                                  int(entry.second.binary.size()));
            value.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
            root.insert(QString::fromStdString(entry.first), value);
        }
    }
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    if (text.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    file.write(text);
    if (!file.commit()) {
        qCWarning(gpugllogging) << "Program binary cache not written:" << path;
        return false;
    }
    return true;
}

} // namespace gl
} // namespace gpu
