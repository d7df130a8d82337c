#pragma once

// Starts the local server program that ships beside the client, and asks whether its servers run.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QNetworkReply;

constexpr quint16 HOSTPANEL_STATUS_PORT = 60332;

// GET /status on the loopback port; the caller owns the reply.
QNetworkReply* requestHostpanelStatus(quint16 port = HOSTPANEL_STATUS_PORT);
// True when "servers" is an object of more than four members.
bool readHostpanelStatus(const QByteArray& statusData);

// "hostpanel/hostpanel" in the application's own folder, never the working directory's.
QString hostpanelProgramPath();
QStringList hostpanelArguments(const QString& contentPath, bool autoShutdown, bool noUpdater, qint64 clientPid);
// Starts the program detached; false when it is missing, writable by others, or fails to start.
bool launchHostpanel(const QString& contentPath, bool autoShutdown, bool noUpdater);
