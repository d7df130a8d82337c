// One client per user: a second start hands its URL to the running client over a local socket.

#include "InstanceHandOff.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTextCodec>
#include <QtCore/QUrl>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include "InterfaceLogging.h"

namespace instance {

namespace {
constexpr int CONNECT_TIMEOUT_MSECS = 500;
constexpr int WRITE_TIMEOUT_MSECS = 5000;

bool peerIsThisUser(const QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}
} // namespace

QString socketPath(const QString& key, const QString& folder) {
    QString base = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
    // The key holds blanks and the user's name; the hash makes a short, plain file name of it.
    const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(base).filePath("interface-" + QString::fromLatin1(name) + ".sock");
}

bool isAcceptedScheme(const QUrl& url) {
    static const QStringList SCHEMES{"zorb", "zorbapp", "http", "https", "file"};
    return SCHEMES.contains(url.scheme());
}

bool handOffToRunningInstance(const QString& path, const QString& urlOption) {
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MSECS)) {
        return false;
    }
    if (!urlOption.isEmpty()) {
        const QUrl url(urlOption, QUrl::TolerantMode);
        if (url.isValid() && isAcceptedScheme(url)) {
            qCDebug(interfaceapp) << "Writing URL to local socket";
            socket.write(url.toString().toUtf8());
            if (!socket.waitForBytesWritten(WRITE_TIMEOUT_MSECS)) {
                qCDebug(interfaceapp) << "Error writing URL to local socket";
            }
        }
    }
    socket.close();
    qCCritical(interfaceapp) << "Interface instance appears to be running, exiting";
    qCCritical(interfaceapp) << "Start with --allowMultipleInstances to allow running multiple instances at once.";
    return true;
}

Listener::Listener(QObject* parent) : QObject(parent), _server(new QLocalServer(this)) {
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &Listener::handleLocalServerConnection, Qt::DirectConnection);
}

bool Listener::listen(const QString& path) {
    QLocalServer::removeServer(path);
    return _server->listen(path);
}

void Listener::close() {
    _server->close();
}

void Listener::handleLocalServerConnection() {
    qCDebug(interfaceapp) << "Got connection on local server from additional instance - waiting for parameters";
    QLocalSocket* socket = _server->nextPendingConnection();
    if (!socket) {
        return;
    }
    if (!peerIsThisUser(socket)) {
        qCWarning(interfaceapp) << "Refused a local connection from another user";
        socket->deleteLater();
        return;
    }
    connect(socket, &QLocalSocket::readyRead, this, &Listener::readArgumentsFromLocalSocket);
    Q_EMIT raiseRequested();
}

void Listener::readArgumentsFromLocalSocket() {
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket) {
        return;
    }
    const QByteArray message = socket->read(MAX_MESSAGE_BYTES);
    socket->deleteLater();
    qCDebug(interfaceapp) << "Read from connection: " << message;
    if (message.isEmpty()) {
        return;
    }
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(message.constData(), message.size(), &state);
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (state.invalidChars > 0 || !url.isValid() || !isAcceptedScheme(url)) {
        qCWarning(interfaceapp) << "Ignored a handed-over location that is not a URL of an accepted scheme";
        return;
    }
    Q_EMIT urlReceived(text);
}

} // namespace instance
