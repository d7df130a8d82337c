#pragma once

// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") as the resource layer writes and reads them.

#include <QtCore/QtGlobal>

class QDateTime;
class QString;

// The instant in UTC, in English whatever the locale.
QString formatHttpDate(qint64 msecsSinceEpoch);

// An HTTP date, else an ISO 8601 date with milliseconds; an invalid (UTC) date when neither reads.
QDateTime parseHttpDate(const QString& text);
