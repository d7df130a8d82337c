// Starts the local server program that ships beside the client, and asks whether its servers run.

#include "HostpanelLauncher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "NetworkAccessManager.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"

QNetworkReply* requestHostpanelStatus(quint16 port) {
    QNetworkRequest request(QUrl(QString("http://localhost:%1/status").arg(port)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, NetworkingConstants::VANTRE_USER_AGENT);
    return NetworkAccessManager::getInstance().get(request);
}

bool readHostpanelStatus(const QByteArray& statusData) {
    const QJsonValue servers = QJsonDocument::fromJson(statusData).object().value("servers");
    return servers.isObject() && servers.toObject().size() > 4;
}

QString hostpanelProgramPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("hostpanel/hostpanel");
}

QStringList hostpanelArguments(const QString& contentPath, bool autoShutdown, bool noUpdater, qint64 clientPid) {
    QStringList arguments;
    if (autoShutdown || !contentPath.isEmpty() || noUpdater) {
        arguments << "--";
    }
    if (!contentPath.isEmpty()) {
        // An absolute path stays what it is; a relative one names a folder of the working directory.
        arguments << "--contentPath" << (QDir::isAbsolutePath(contentPath) ? contentPath : "./" + contentPath);
    }
    if (autoShutdown) {
        arguments << "--shutdownWith" << QString::number(clientPid);
    }
    if (noUpdater) {
        arguments << "--noUpdater";
    }
    return arguments;
}

bool launchHostpanel(const QString& contentPath, bool autoShutdown, bool noUpdater) {
    const QString serverPath = hostpanelProgramPath();
    qCDebug(networking) << "Server path is: " << serverPath;
    qCDebug(networking) << "autoShutdown: " << autoShutdown;
    qCDebug(networking) << "noUpdater: " << noUpdater;

    // Whoever can rewrite the program or its folder would run their code as this user.
    const QFileInfo program(serverPath);
    const QFileInfo folder(program.absolutePath());
    const auto othersMayWrite = QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!program.isFile() || (program.permissions() & othersMayWrite) || (folder.permissions() & othersMayWrite)) {
        qCWarning(networking) << "Not launching" << serverPath << "- it is missing or writable by other users";
        return false;
    }

    const QStringList arguments =
        hostpanelArguments(contentPath, autoShutdown, noUpdater, QCoreApplication::applicationPid());
    qCDebug(networking) << "Launching hostpanel with:" << arguments;
    const bool launched = QProcess::startDetached(serverPath, arguments);
    qCDebug(networking) << "Launched hostpanel:" << launched;
    return launched;
}
