// An OAuth 2 bearer token with its refresh token and absolute expiry, as stored in the account file.

#include "OAuthAccessToken.h"

#include <utility>

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

namespace {
qint64 nowOr(qint64 nowMs) {
    return nowMs < 0 ? QDateTime::currentMSecsSinceEpoch() : nowMs;
}
} // namespace

OAuthAccessToken::OAuthAccessToken() = default;

OAuthAccessToken::OAuthAccessToken(const QJsonObject& jsonObject, qint64 nowMs)
    : token(jsonObject.value("access_token").toString()), refreshToken(jsonObject.value("refresh_token").toString()),
      expiryTimestamp(
          static_cast<qint64>(static_cast<double>(nowOr(nowMs)) + jsonObject.value("expires_in").toDouble() * 1000.0)),
      tokenType(jsonObject.value("token_type").toString()) {}

OAuthAccessToken::OAuthAccessToken(const OAuthAccessToken& otherToken)
    : QObject(), token(otherToken.token), refreshToken(otherToken.refreshToken),
      expiryTimestamp(otherToken.expiryTimestamp), tokenType(otherToken.tokenType) {}

OAuthAccessToken& OAuthAccessToken::operator=(const OAuthAccessToken& otherToken) {
    OAuthAccessToken temp(otherToken);
    swap(temp);
    return *this;
}

void OAuthAccessToken::swap(OAuthAccessToken& otherToken) {
    using std::swap;
    swap(token, otherToken.token);
    swap(refreshToken, otherToken.refreshToken);
    swap(expiryTimestamp, otherToken.expiryTimestamp);
    swap(tokenType, otherToken.tokenType);
}

bool OAuthAccessToken::isExpired(qint64 nowMs) const {
    return nowOr(nowMs) >= expiryTimestamp;
}

QDataStream& operator<<(QDataStream& out, const OAuthAccessToken& token) {
    out << token.token << token.expiryTimestamp << token.tokenType << token.refreshToken;
    return out;
}

QDataStream& operator>>(QDataStream& in, OAuthAccessToken& token) {
    in >> token.token >> token.expiryTimestamp >> token.tokenType >> token.refreshToken;
    return in;
}
