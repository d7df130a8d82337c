#include "SettingHelpers.h"

#include <new>

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QUrl>

#include "SharedLogging.h"

namespace settingsFormat {

const QString BYTE_ARRAY_PREFIX = QStringLiteral("@ByteArray(");
const QString VARIANT_PREFIX = QStringLiteral("@Variant(");
const QString RECT_PREFIX = QStringLiteral("@Rect(");
const QString SIZE_PREFIX = QStringLiteral("@Size(");
const QString POINT_PREFIX = QStringLiteral("@Point(");
const int MAX_LOGGED_VALUE_LENGTH = 64;

// Forces registration at start-up, before anything may ask QSettings for its default format.
const QSettings::Format registeredAtStart = jsonSettingsFormat();

QString escapedString(const QString& text) {
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

QString numbersForm(const QString& prefix, std::initializer_list<int> numbers) {
    QStringList fields;
    for (int number : numbers) {
        fields << QString::number(number);
    }
    return prefix + fields.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// One character per byte, NULs included (the QByteArray overload stops at the first one).
QString bytesToCharacters(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QJsonValue encodeValue(const QString& key, const QVariant& value, bool& supported) {
    supported = true;
    switch (static_cast<int>(value.type())) {
    case QMetaType::UnknownType:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return QJsonValue::fromVariant(value);
    case QMetaType::Float:
        return static_cast<double>(value.toFloat());
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return QJsonValue::fromVariant(value);
    case QMetaType::QString:
        return escapedString(value.toString());
    case QMetaType::QUrl:
        return escapedString(value.toUrl().toString());
    case QMetaType::QByteArray:
        return BYTE_ARRAY_PREFIX + bytesToCharacters(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return numbersForm(RECT_PREFIX, {rect.x(), rect.y(), rect.width(), rect.height()});
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return numbersForm(SIZE_PREFIX, {size.width(), size.height()});
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return numbersForm(POINT_PREFIX, {point.x(), point.y()});
    }
    case QMetaType::QVariantHash:
        qCCritical(sharedLog) << "Unsupported variant type" << value.typeName() << ";" << key << value;
        supported = false;
        return QJsonValue();
    default: {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        stream << value;
        return VARIANT_PREFIX + bytesToCharacters(bytes) + QLatin1Char(')');
    }
    }
}

void warnUnreadableValue(const QString& key, const QString& text, const char* reason) {
    QString shown = text.left(MAX_LOGGED_VALUE_LENGTH);
    if (shown.size() < text.size()) {
        shown += QStringLiteral("...");
    }
    qCWarning(sharedLog).noquote() << QStringLiteral(
                                          "Settings file: value of key \"%1\" is unreadable (%2), ignored: %3")
                                          .arg(key, QLatin1String(reason), shown);
}

// The fields between a form's prefix and its closing bracket; empty fields count.
QStringList formFields(const QString& text, int prefixLength) {
    return text.mid(prefixLength, text.size() - prefixLength - 1).split(QLatin1Char(' '));
}

// The type a serialised value names, resolved as the stream's loader resolves the older ids.
int serialisedTypeId(const QByteArray& bytes) {
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 id = 0;
    stream >> id;
    const quint32 OLD_USER_TYPE = 127;
    const quint32 OLD_FIRST_EXTENDED_CORE_TYPE = 128;
    const quint32 OLD_EXTENDED_CORE_SHIFT = 97;
    const quint32 OLD_SIZE_POLICY = 75;
    const quint32 OLD_LAST_SHIFTED_GUI_TYPE = 86;
    if (id == OLD_USER_TYPE) {
        char* name = nullptr;
        stream >> name;
        const int named = name ? QMetaType::type(name) : QMetaType::UnknownType;
        delete[] name;
        return named;
    }
    if (id >= OLD_FIRST_EXTENDED_CORE_TYPE) {
        return static_cast<int>(id - OLD_EXTENDED_CORE_SHIFT);
    }
    if (id == OLD_SIZE_POLICY) {
        return QMetaType::QSizePolicy;
    }
    if (id > OLD_SIZE_POLICY && id <= OLD_LAST_SHIFTED_GUI_TYPE) {
        return static_cast<int>(id - 1);
    }
    return static_cast<int>(id);
}

// Bitmaps (a cursor may carry two) abort the process when made before the GUI application exists,
// and the store loads the file before that.
bool needsMissingGuiApplication(int typeId) {
    if (typeId != QMetaType::QBitmap && typeId != QMetaType::QCursor) {
        return false;
    }
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || !application->inherits("QGuiApplication");
}

QVariant decodeVariantForm(const QString& key, const QString& text) {
    // The closing bracket goes along as one more byte that the stream never reaches.
    const QByteArray bytes = text.mid(VARIANT_PREFIX.size()).toLatin1();
    if (needsMissingGuiApplication(serialisedTypeId(bytes))) {
        warnUnreadableValue(key, text, "needs the GUI application");
        return QVariant();
    }
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    QVariant result;
    try {
        stream >> result;
    } catch (const std::bad_alloc&) {
        // Corrupt container sizes can ask for more memory than exists.
        warnUnreadableValue(key, text, "corrupt serialised value");
        return QVariant();
    }
    if (stream.status() != QDataStream::Ok || !result.isValid()) {
        warnUnreadableValue(key, text, "corrupt serialised value");
        return QVariant();
    }
    return result;
}

QVariant decodeNumbersForm(const QString& key, const QString& text, int prefixLength, int expectedFields) {
    const QStringList fields = formFields(text, prefixLength);
    if (fields.size() != expectedFields) {
        warnUnreadableValue(key, text, "wrong number of fields");
        return QVariant();
    }
    QVector<int> numbers;
    for (const QString& field : fields) {
        numbers << field.toInt();
    }
    if (expectedFields == 4) {
        return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
    if (text.startsWith(SIZE_PREFIX)) {
        return QSize(numbers[0], numbers[1]);
    }
    return QPoint(numbers[0], numbers[1]);
}

QVariant decodeString(const QString& key, const QString& text) {
    if (text.startsWith(QStringLiteral("@@"))) {
        return text.mid(1);
    }
    if (!text.startsWith(QLatin1Char('@'))) {
        return text;
    }
    if (!text.endsWith(QLatin1Char(')'))) {
        warnUnreadableValue(key, text, "unterminated form");
        return QVariant();
    }
    if (text.startsWith(BYTE_ARRAY_PREFIX)) {
        return text.mid(BYTE_ARRAY_PREFIX.size(), text.size() - BYTE_ARRAY_PREFIX.size() - 1).toLatin1();
    }
    if (text.startsWith(VARIANT_PREFIX)) {
        return decodeVariantForm(key, text);
    }
    if (text.startsWith(RECT_PREFIX)) {
        return decodeNumbersForm(key, text, RECT_PREFIX.size(), 4);
    }
    if (text.startsWith(SIZE_PREFIX)) {
        return decodeNumbersForm(key, text, SIZE_PREFIX.size(), 2);
    }
    if (text.startsWith(POINT_PREFIX)) {
        return decodeNumbersForm(key, text, POINT_PREFIX.size(), 2);
    }
    warnUnreadableValue(key, text, "unknown form");
    return QVariant();
}

// An unreadable file would be replaced by the next write; move it aside first so that nothing
// the user had is lost for good.
void keepUnreadableFileAside(QIODevice& device) {
    auto* file = qobject_cast<QFile*>(&device);
    if (!file || file->fileName().isEmpty()) {
        return;
    }
    const QString original = file->fileName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    QString aside = original + QStringLiteral(".unreadable_") + stamp;
    for (int attempt = 2; QFile::exists(aside); ++attempt) {
        aside = original + QStringLiteral(".unreadable_") + stamp + QLatin1Char('_') + QString::number(attempt);
    }
    if (QFile::rename(original, aside)) {
        qCWarning(sharedLog) << "Unreadable settings file" << original << "kept as" << aside;
    } else {
        qCWarning(sharedLog) << "Unreadable settings file" << original << "could not be kept aside as" << aside
                             << "; the next write will replace it";
    }
}

} // namespace settingsFormat

QSettings::Format jsonSettingsFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJsonSettingsFormat,
                                                                      writeJsonSettingsFormat, Qt::CaseSensitive);
    return format;
}

QJsonDocument settingsMapToJson(const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool supported = true;
        QJsonValue encoded = settingsFormat::encodeValue(it.key(), it.value(), supported);
        if (supported) {
            object.insert(it.key(), encoded);
        }
    }
    return QJsonDocument(object);
}

QSettings::SettingsMap jsonToSettingsMap(const QJsonDocument& document) {
    QSettings::SettingsMap map;
    if (!document.isObject()) {
        qCWarning(sharedLog) << "Settings file does not contain a JSON object";
        return map;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString()) {
            map.insert(it.key(), settingsFormat::decodeString(it.key(), value.toString()));
        } else if (value.isNull()) {
            map.insert(it.key(), QVariant());
        } else if (value.isDouble()) {
            // Integral numbers would otherwise come back as 64-bit integers.
            map.insert(it.key(), value.toDouble());
        } else {
            map.insert(it.key(), value.toVariant());
        }
    }
    return map;
}

bool readJsonSettingsFormat(QIODevice& device, QSettings::SettingsMap& map) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(device.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(sharedLog) << "Error parsing QSettings file:" << error.errorString();
        settingsFormat::keepUnreadableFileAside(device);
        return false;
    }
    map = jsonToSettingsMap(document);
    if (!document.isObject()) {
        settingsFormat::keepUnreadableFileAside(device);
    }
    return true;
}

bool writeJsonSettingsFormat(QIODevice& device, const QSettings::SettingsMap& map) {
    const QByteArray json = settingsMapToJson(map).toJson(QJsonDocument::Indented);
    return device.write(json) == json.size();
}

void importIniSettings(QSettings& jsonSettings) {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    {
        QSettings iniSettings;
        const QStringList keys = iniSettings.allKeys();
        if (!keys.isEmpty()) {
            qCDebug(sharedLog) << "No data in json settings file, trying to load old ini settings file.";
            for (const QString& key : keys) {
                QVariant value = iniSettings.value(key);
                if (value.type() == QVariant::String) {
                    const QString text = value.toString();
                    bool isNumber = false;
                    const double number = text.toDouble(&isNumber);
                    if (text == QLatin1String("true")) {
                        value = true;
                    } else if (text == QLatin1String("false")) {
                        value = false;
                    } else if (isNumber) {
                        value = number;
                    }
                }
                jsonSettings.setValue(key, value);
            }
            qCDebug(sharedLog) << "Loaded" << jsonSettings.allKeys().size() << "keys from ini settings file.";
        }
    }
    QSettings::setDefaultFormat(jsonSettingsFormat());
}
