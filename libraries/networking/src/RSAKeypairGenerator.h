#pragma once

// Makes a 2048-bit RSA key pair on a thread of the global pool and hands it back as PKCS #1 DER bytes.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QRunnable>
#include <QtCore/QUuid>

class RSAKeypairGenerator : public QObject, public QRunnable {
    Q_OBJECT
public:
    explicit RSAKeypairGenerator(QObject* parent = nullptr);

    void run() override;
    void generateKeypair();

Q_SIGNALS:
    void errorGeneratingKeypair();
    void generatedKeypair(QByteArray publicKey, QByteArray privateKey);

private:
    QUuid _domainID;
    QByteArray _publicKey;
    QByteArray _privateKey;
};
