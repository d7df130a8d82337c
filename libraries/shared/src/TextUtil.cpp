#include "TextUtil.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QtEndian>

QString wrapText(const QString& text, int width) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList words = text.split(whiteSpace);
    QString result;
    QString line;
    for (const QString& word : words) {
        if (line.length() + word.length() < width) {
            if (!line.isEmpty()) {
                line += QLatin1Char(' ');
            }
            line += word;
        } else {
            if (!result.isEmpty()) {
                result += QLatin1Char('\n');
            }
            result += line;
            line = word;
        }
    }
    if (!line.isEmpty()) {
        if (!result.isEmpty()) {
            result += QLatin1Char('\n');
        }
        result += line;
    }
    return result;
}

QUuid uuidFromBytes(const unsigned char* bytes, int size) {
    constexpr int UUID_BYTES = 16;
    if (size < UUID_BYTES) {
        return QUuid();
    }
    return QUuid(qFromBigEndian<quint32>(bytes), qFromBigEndian<quint16>(bytes + 4), qFromBigEndian<quint16>(bytes + 6),
                 bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}
