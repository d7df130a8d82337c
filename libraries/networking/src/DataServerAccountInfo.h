#pragma once

// The stored account of one directory service: token, profile values, key pair and domain keys.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include "OAuthAccessToken.h"

class QDataStream;
class QJsonObject;

class DataServerAccountInfo : public QObject {
    Q_OBJECT
public:
    DataServerAccountInfo() = default;
    DataServerAccountInfo(const DataServerAccountInfo& otherInfo);
    DataServerAccountInfo& operator=(const DataServerAccountInfo& otherInfo);

    // Registers the type under its stream name; the account file can't be read or written before.
    static void registerType();

    const OAuthAccessToken& getAccessToken() const { return _accessToken; }
    void setAccessToken(const OAuthAccessToken& accessToken) { _accessToken = accessToken; }
    void setAccessTokenFromJSON(const QJsonObject& jsonObject, qint64 nowMs = -1);

    const QString& getUsername() const { return _username; }
    void setUsername(const QString& username);
    const QString& getXMPPPassword() const { return _xmppPassword; }
    void setXMPPPassword(const QString& xmppPassword) { _xmppPassword = xmppPassword; }
    const QString& getDiscourseApiKey() const { return _discourseApiKey; }
    void setDiscourseApiKey(const QString& discourseApiKey) { _discourseApiKey = discourseApiKey; }

    const QUuid& getDomainID() const { return _domainID; }
    void setDomainID(const QUuid& domainID) { _domainID = domainID; }
    const QUuid& getTemporaryDomainID() const { return _temporaryDomainID; }
    void setTemporaryDomainID(const QUuid& domainID) { _temporaryDomainID = domainID; }
    const QString& getTemporaryDomainApiKey() const { return _temporaryDomainApiKey; }
    void setTemporaryDomainApiKey(const QString& apiKey) { _temporaryDomainApiKey = apiKey; }

    const QByteArray& getPrivateKey() const { return _privateKey; }
    void setPrivateKey(const QByteArray& privateKey) { _privateKey = privateKey; }

    // Empty on any failure; the next check-in with the domain server asks again.
    QByteArray getUsernameSignature(const QUuid& connectionToken) const;
    // The text that is signed: the lower-cased user name in UTF-8, then the token's 16 bytes.
    QByteArray usernameSignaturePlaintext(const QUuid& connectionToken) const;

    void setProfileInfoFromJSON(const QJsonObject& jsonObject);
    bool hasProfile() const { return !_username.isEmpty(); }

    bool operator==(const DataServerAccountInfo& other) const;
    bool operator!=(const DataServerAccountInfo& other) const { return !(*this == other); }

    friend QDataStream& operator<<(QDataStream& out, const DataServerAccountInfo& info);
    friend QDataStream& operator>>(QDataStream& in, DataServerAccountInfo& info);

private:
    void swap(DataServerAccountInfo& otherInfo);

    OAuthAccessToken _accessToken;
    QString _username;
    QString _xmppPassword;
    QString _discourseApiKey;
    QUuid _domainID;
    QUuid _temporaryDomainID;
    QString _temporaryDomainApiKey;
    QByteArray _privateKey;
};

Q_DECLARE_METATYPE(DataServerAccountInfo)
