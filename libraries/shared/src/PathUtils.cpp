#include "PathUtils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <sys/stat.h>

namespace path_utils_detail {

const char* const LOCAL_DATA_PATH_PROPERTY = "com.corvalen.appLocalDataPath";

const QString& tildeFolder() {
    static const QString folder = QCoreApplication::applicationDirPath() + "/resources/";
    return folder;
}

QMutex& defaultScriptsMutex() {
    static QMutex mutex;
    return mutex;
}

QString& defaultScriptsOverride() {
    static QString path;
    return path;
}

bool sameFile(const QString& first, const QString& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder of the default scripts can also be reached under a different capitalisation.
// Comparing two names that both do not exist would prove nothing, so the other spelling must exist
// and be the very same file.
Qt::CaseSensitivity fileSystemCaseSensitivity() {
    static const Qt::CaseSensitivity sensitivity = [] {
        const QString path = PathUtils::defaultScriptsLocation().toLocalFile();
        const QString other = path.toUpper() != path ? path.toUpper() : path.toLower();
        return other != path && sameFile(path, other) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    }();
    return sensitivity;
}

// A URL reduced to what decides containment: where it is and its folder's path, with dot segments
// resolved, so that neither "../" nor a longer sibling name passes for a sub-folder.
struct UrlFolder {
    QString scheme;
    QString host;
    int port{-1};
    QStringList components;
    // A relative path says nothing of where it lies until resolved, so it is never within a rooted one.
    bool rooted{false};
    bool escapes{false};
};

UrlFolder urlFolder(const QUrl& url) {
    UrlFolder folder;
    folder.scheme = url.scheme().toLower();
    folder.host = url.host(QUrl::FullyDecoded).toLower();
    folder.port = url.port();
    const QString path = url.path(QUrl::FullyDecoded);
    QStringList segments = path.split('/');
    // The last segment is a file name unless it names a folder itself.
    if (segments.last() != "." && segments.last() != "..") {
        segments.removeLast();
    }
    const bool absolute = path.startsWith('/');
    // With an authority an empty path is the root.
    folder.rooted = absolute || (path.isEmpty() && !folder.host.isEmpty());
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (!folder.components.isEmpty()) {
                folder.components.removeLast();
            } else if (!absolute) {
                folder.escapes = true;
            }
            continue;
        }
        folder.components.append(segment);
    }
    return folder;
}

} // namespace path_utils_detail

const QString& PathUtils::resourcesPath() {
    static const QString path(":/");
    return path;
}

const QString& PathUtils::resourcesUrlPrefix() {
    static const QString prefix("qrc:///");
    return prefix;
}

QUrl PathUtils::resourcesUrl(const QString& relativePath) {
    return QUrl(resourcesUrlPrefix() + relativePath, QUrl::TolerantMode);
}

const QString& PathUtils::qmlBaseUrlString() {
    static const QString base = resourcesUrlPrefix() + "qml/";
    return base;
}

QUrl PathUtils::qmlUrl(const QString& relativePath) {
    return QUrl(qmlBaseUrlString() + relativePath);
}

const QString& PathUtils::resourceBundlePath() {
    static const QString path = QCoreApplication::applicationDirPath() + "/resources.rcc";
    return path;
}

QUrl PathUtils::expandTildeUrl(const QUrl& url) {
    // Only this machine's own files may name the resources folder: a remote URL that happens to
    // begin with "/~/" must not turn into a local file.
    const QString host = url.host();
    const bool local = (url.scheme().isEmpty() || url.isLocalFile()) && (host.isEmpty() || host == "localhost");
    const QString path = url.path(QUrl::FullyDecoded);
    if (!local || !path.startsWith("/~/")) {
        return url;
    }
    return QUrl::fromLocalFile(path_utils_detail::tildeFolder() + path.mid(3));
}

QUrl PathUtils::defaultScriptsLocation(const QString& newDefaultPath) {
    if (!newDefaultPath.isEmpty()) {
        QMutexLocker lock(&path_utils_detail::defaultScriptsMutex());
        path_utils_detail::defaultScriptsOverride() = newDefaultPath;
    }
    const QString canonical = QFileInfo(defaultScriptsFolder()).canonicalFilePath();
    return canonical.isEmpty() ? QUrl() : QUrl::fromLocalFile(canonical);
}

QString PathUtils::defaultScriptsFolder() {
    QString folder;
    {
        QMutexLocker lock(&path_utils_detail::defaultScriptsMutex());
        folder = path_utils_detail::defaultScriptsOverride();
    }
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() + "/scripts" : folder;
}

QString PathUtils::appDataPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/";
}

QString PathUtils::localDataPath() {
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        const QString configured = app->property(path_utils_detail::LOCAL_DATA_PATH_PROPERTY).toString();
        if (!configured.isEmpty()) {
            return configured;
        }
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/";
}

QString PathUtils::localDataFilePath(const QString& fileName) {
    return QDir(localDataPath()).absoluteFilePath(fileName);
}

QString PathUtils::appLocalDataFilePath(const QString& subFolder) {
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!subFolder.startsWith('/')) {
        path += '/';
    }
    path += subFolder;
    if (!path.endsWith('/')) {
        path += '/';
    }
    if (!QDir(path).exists()) {
        QDir().mkpath(path);
    }
    return path;
}

QString PathUtils::removeKnownExtension(const QString& fileName, const QStringList& knownExtensions) {
    const QString lowerName = fileName.toLower();
    for (const QString& extension : knownExtensions) {
        if (lowerName.endsWith(extension.toLower())) {
            return fileName.left(qMax(0, fileName.size() - extension.size() - 1));
        }
    }
    return fileName;
}

QString PathUtils::newestVariantFile(const QString& fileName, const QStringList& knownExtensions) {
    const QString base = removeKnownExtension(fileName, knownExtensions);
    QString result = fileName;
    QDateTime newest = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    for (const QString& extension : knownExtensions) {
        const QString candidate = base + "." + extension;
        const QFileInfo info(candidate);
        if (info.exists() && info.lastModified() > newest) {
            result = candidate;
            newest = info.lastModified();
        }
    }
    return result;
}

bool PathUtils::urlIsWithin(const QUrl& inner, const QUrl& outer) {
    const Qt::CaseSensitivity sensitivity = path_utils_detail::fileSystemCaseSensitivity();
    const auto innerFolder = path_utils_detail::urlFolder(inner);
    const auto outerFolder = path_utils_detail::urlFolder(outer);
    if (innerFolder.escapes || outerFolder.escapes || innerFolder.scheme != outerFolder.scheme ||
        innerFolder.host != outerFolder.host || innerFolder.port != outerFolder.port ||
        innerFolder.rooted != outerFolder.rooted || innerFolder.components.size() < outerFolder.components.size()) {
        return false;
    }
    for (int i = 0; i < outerFolder.components.size(); ++i) {
        if (innerFolder.components[i].compare(outerFolder.components[i], sensitivity) != 0) {
            return false;
        }
    }
    return true;
}

QString PathUtils::urlFolderString(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveFilename);
}
