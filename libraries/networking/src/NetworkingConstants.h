#pragma once

// URL schemes the resource layer knows and the user agent of the client's HTTP requests.

#include <QtCore/QString>

namespace NetworkingConstants {

inline const QString SCHEME_FILE = QStringLiteral("file");
inline const QString SCHEME_QRC = QStringLiteral("qrc");
inline const QString SCHEME_HTTP = QStringLiteral("http");
inline const QString SCHEME_HTTPS = QStringLiteral("https");
inline const QString SCHEME_FTP = QStringLiteral("ftp");
inline const QString SCHEME_ATP = QStringLiteral("atp");

constexpr const char* VANTRE_USER_AGENT = "Mozilla/5.0 (VantreInterface)";

} // namespace NetworkingConstants
