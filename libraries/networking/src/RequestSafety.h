#pragma once

// Guards for requests to outside services: redirects that would leak credentials, and oversized replies.

#include <QtCore/QJsonObject>

class QNetworkReply;
class QNetworkRequest;

namespace RequestSafety {

// Larger replies are aborted: no directory or account reply comes anywhere near it.
constexpr qint64 MAX_REPLY_BYTES = 4 * 1024 * 1024;

// Redirects are checked by guardReply; set this before the request is sent.
void setVerifiedRedirects(QNetworkRequest& request);

// Refuses https→http redirects always, and redirects to another origin when the request carries
// credentials (an Authorization header or a token form); aborts replies over MAX_REPLY_BYTES.
void guardReply(QNetworkReply* reply, bool carriesCredentials);

// No network error, and not a redirect left unfollowed (a refused redirect ends as its 3xx reply).
bool succeeded(QNetworkReply* reply);

// The reply body's top-level object; empty when it is not one.
QJsonObject readJsonObject(QNetworkReply* reply);

} // namespace RequestSafety
