#pragma once

// The local directory service over TLS: a self-signed certificate made with the openssl tool,
// trusted by the requests of the test alone, plus helpers to read the fake's request log.

#include <memory>

#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include "FakeServer.h"

namespace zorb::test {

class DirectoryServiceFake {
public:
    DirectoryServiceFake() {
        const QString cert = _dir.filePath("cert.pem");
        const QString key = _dir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            return;
        }
        _ssl = QSslConfiguration::defaultConfiguration();
        _ssl.setCaCertificates(QSslCertificate::fromPath(cert));
        _server = std::make_unique<FakeServer>("directory_service.py", QStringList{cert, key});
        const QJsonObject ports = get("/_ports").object();
        _portB = quint16(ports.value("b").toInt());
        _portHttp = quint16(ports.value("http").toInt());
    }

    bool isRunning() const { return _server && _server->isRunning(); }
    const QSslConfiguration& sslConfiguration() const { return _ssl; }
    QUrl url(const QString& path = QString()) const {
        return QUrl(QString("https://127.0.0.1:%1%2").arg(_server->port()).arg(path));
    }
    QUrl httpUrl(const QString& path = QString()) const {
        return QUrl(QString("http://127.0.0.1:%1%2").arg(_portHttp).arg(path));
    }
    quint16 portB() const { return _portB; }

    QByteArray getRaw(const QString& path) const {
        QNetworkAccessManager manager;
        QNetworkRequest request(url(path));
        request.setSslConfiguration(_ssl);
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }
    QJsonDocument get(const QString& path) const { return QJsonDocument::fromJson(getRaw(path)); }
    void reset() const { get("/_reset"); }
    void config(const QString& key, const QString& value) const { get(QString("/_config?%1=%2").arg(key, value)); }
    // The logged requests whose path starts with the prefix.
    QList<QJsonObject> requests(const QString& pathPrefix = QString()) const {
        QList<QJsonObject> found;
        for (const QJsonValue& entry : get("/_log").array()) {
            if (entry.toObject().value("path").toString().startsWith(pathPrefix)) {
                found << entry.toObject();
            }
        }
        return found;
    }

private:
    QTemporaryDir _dir;
    QSslConfiguration _ssl;
    std::unique_ptr<FakeServer> _server;
    quint16 _portB{0};
    quint16 _portHttp{0};
};

} // namespace zorb::test
