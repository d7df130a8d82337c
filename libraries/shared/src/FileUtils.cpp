#include "FileUtils.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSelector>
#include <QtCore/QStandardPaths>
#include <QtCore/QTextStream>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include "SharedLogging.h"

QString replaceDateTimeTokens(const QString& fileName) {
    const QDateTime now = QDateTime::currentDateTime();
    QString result = fileName;
    result.replace("{DATE}", now.date().toString("yyyyMMdd"));
    result.replace("{TIME}", now.time().toString("HHmm"));
    return result;
}

QString documentsRelativePath(const QString& fileName) {
    if (QDir::isAbsolutePath(fileName)) {
        return fileName;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" + fileName;
}

bool isSafeDocumentsRelativeName(const QString& fileName) {
    if (fileName.isEmpty() || QDir::isAbsolutePath(fileName) || fileName.startsWith('/') || fileName.startsWith('\\') ||
        fileName.contains(QChar(0))) {
        return false;
    }
    const QStringList parts = QString(fileName).replace('\\', '/').split('/');
    return !parts.contains("..") && !parts.last().isEmpty() && parts.last() != ".";
}

QString safeDocumentsRelativePath(const QString& fileName) {
    if (!isSafeDocumentsRelativeName(fileName)) {
        qCWarning(sharedLog).noquote() << "refusing output file name outside the Documents folder '" + fileName + "'";
        return QString();
    }
    return documentsRelativePath(fileName);
}

bool prepareFileForWriting(const QString& filePath) {
    if (QFileInfo::exists(filePath) && !QFile::remove(filePath)) {
        qCDebug(sharedLog).noquote() << "unable to overwrite file '" + filePath + "'";
        return false;
    }
    const QDir folder = QFileInfo(filePath).absoluteDir();
    if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
        qCDebug(sharedLog).noquote() << "unable to create dir '" + folder.absolutePath() + "'";
        return false;
    }
    return true;
}

QString readWholeFile(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QFile::ReadOnly | QFile::Text)) {
        return QString();
    }
    return QTextStream(&file).readAll();
}

const QStringList& resourceFileSelectors() {
    static const QStringList selectors{"webengine"};
    return selectors;
}

QString selectResourceFile(const QString& filePath) {
    QFileSelector selector;
    selector.setExtraSelectors(resourceFileSelectors());
    const QString selected = selector.select(filePath);
    if (selected != filePath) {
        qDebug() << "Using" << selected << "instead of" << filePath;
    }
    return selected;
}

void revealInFileBrowser(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return;
    }
    // There is no common "select this file" request among Linux file browsers: open its folder.
    const QString folder = QFileInfo(QDir::cleanPath(info.absoluteFilePath())).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
