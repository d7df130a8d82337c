#pragma once

// Paths and URLs of the client's own resources, QML, default scripts and per-user data folders.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include "DependencyManager.h"

class QStringList;

class PathUtils : public QObject, public Dependency {
    Q_OBJECT
    Q_PROPERTY(QString resources READ resourcesPath CONSTANT)
    Q_PROPERTY(QUrl defaultScripts READ defaultScriptsLocation CONSTANT)

public:
    static const QString& resourcesPath();
    static const QString& resourcesUrlPrefix();
    static QUrl resourcesUrl(const QString& relativePath = QString());
    static const QString& qmlBaseUrlString();
    static QUrl qmlUrl(const QString& relativePath);
    static const QString& resourceBundlePath();

    // A local or scheme-less URL whose path begins "/~/" names a file in the program's resources
    // folder; every other URL is returned unchanged.
    static QUrl expandTildeUrl(const QUrl& url);

    // A non-empty argument replaces the default-scripts folder for the rest of the process.
    static QUrl defaultScriptsLocation(const QString& newDefaultPath = QString());
    // That folder as configured, links not resolved: cheap enough to tell per call whether it changed.
    static QString defaultScriptsFolder();

    static QString appDataPath();
    static QString localDataPath();
    static QString localDataFilePath(const QString& fileName);
    // The sub-folder of the local application data, created when missing; ends in "/".
    static QString appLocalDataFilePath(const QString& subFolder);

    static QString removeKnownExtension(const QString& fileName, const QStringList& knownExtensions);
    // Of the file name's variants with each extension, the most recently modified one that exists.
    static QString newestVariantFile(const QString& fileName, const QStringList& knownExtensions);

    // Whether the inner URL's folder is the outer URL's folder or lies beneath it.
    static bool urlIsWithin(const QUrl& inner, const QUrl& outer);
    static QString urlFolderString(const QUrl& url);
};
