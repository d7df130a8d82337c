#include "HttpDate.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QLocale>

QString formatHttpDate(qint64 msecsSinceEpoch) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
    return QLocale::c().toString(utc, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

QDateTime parseHttpDate(const QString& text) {
    QDateTime date = QLocale::c().toDateTime(text.left(25), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!date.isValid()) {
        date = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    if (!date.isValid()) {
        qDebug() << "parseHttpDate"
                 << "unrecognized date format:" << text;
    }
    date.setTimeSpec(Qt::UTC);
    return date;
}
