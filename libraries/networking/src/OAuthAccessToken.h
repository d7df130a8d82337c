#pragma once

// An OAuth 2 bearer token with its refresh token and absolute expiry, as stored in the account file.

#include <QtCore/QObject>
#include <QtCore/QString>

class QDataStream;
class QJsonObject;

class OAuthAccessToken : public QObject {
    Q_OBJECT
public:
    OAuthAccessToken();
    // nowMs: the current time in ms since 1970 (UTC); -1 reads the clock.
    explicit OAuthAccessToken(const QJsonObject& jsonObject, qint64 nowMs = -1);
    OAuthAccessToken(const OAuthAccessToken& otherToken);
    OAuthAccessToken& operator=(const OAuthAccessToken& otherToken);

    bool isExpired(qint64 nowMs = -1) const;

    QString token;
    QString refreshToken;
    qint64 expiryTimestamp{-1};
    QString tokenType;

    friend QDataStream& operator<<(QDataStream& out, const OAuthAccessToken& token);
    friend QDataStream& operator>>(QDataStream& in, OAuthAccessToken& token);

private:
    void swap(OAuthAccessToken& otherToken);
};
