#pragma once

// One client per user: a second start hands its URL to the running client over a local socket
// that only the lock holder listens on, in the user's private runtime folder.

#include <QtCore/QObject>
#include <QtCore/QString>

class QLocalServer;
class QLocalSocket;
class QUrl;

namespace instance {

// The socket path for a key: in $XDG_RUNTIME_DIR (or the given folder), never a shared temp folder.
QString socketPath(const QString& key, const QString& folder = QString());

// Schemes a handed-over URL may have.
bool isAcceptedScheme(const QUrl& url);

// The second instance's side: connects (500 ms), writes the URL when it is valid and of an
// accepted scheme (5 s), and logs that another instance runs. False when nothing answered.
bool handOffToRunningInstance(const QString& path, const QString& urlOption);

// The running instance's side. Accepts only peers of this user, reads at most 4 KiB once per
// connection, and passes on valid UTF-8 URLs of an accepted scheme.
class Listener : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_MESSAGE_BYTES = 4096;

    explicit Listener(QObject* parent = nullptr);
    // Removes a leftover socket and listens; call only while holding the single-instance lock.
    bool listen(const QString& path);
    void close();

Q_SIGNALS:
    // A new instance connected: bring the window to the front.
    void raiseRequested();
    void urlReceived(const QString& url);

private Q_SLOTS:
    void handleLocalServerConnection();
    void readArgumentsFromLocalSocket();

private:
    QLocalServer* _server;
};

} // namespace instance
