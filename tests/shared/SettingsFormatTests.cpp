#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRect>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include "SettingHelpers.h"
#include "TestHome.h"

class SettingsFormatTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void serialisedFormRoundTrip_data();
    void serialisedFormRoundTrip();
    void malformedFormsLoseOnlyThemselves_data();
    void malformedFormsLoseOnlyThemselves();
    void hashIsLeftOut();
    void shortWriteFails();
    void groupKeyAndNameKeyAreIndependent();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();

private:
    static QVariantMap readBack(const QSettings::SettingsMap& map) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        if (!writeJsonSettingsFormat(buffer, map)) {
            return {};
        }
        buffer.seek(0);
        QSettings::SettingsMap read;
        return readJsonSettingsFormat(buffer, read) ? read : QVariantMap();
    }
};

void SettingsFormatTests::valuesRoundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QJsonValue>("written");
    QTest::addColumn<QVariant>("read");

    const QByteArray bytes("\x00\x41\xFF", 3);
    QString bytesForm = QStringLiteral("@ByteArray(");
    bytesForm += QChar(0);
    bytesForm += QChar('A');
    bytesForm += QChar(0xFF);
    bytesForm += QChar(')');

    QTest::newRow("at string") << QVariant("@x") << QJsonValue("@@x") << QVariant("@x");
    QTest::newRow("double at string") << QVariant("@@x") << QJsonValue("@@@x") << QVariant("@@x");
    QTest::newRow("plain string") << QVariant("plain") << QJsonValue("plain") << QVariant("plain");
    QTest::newRow("bytes") << QVariant(bytes) << QJsonValue(bytesForm) << QVariant(bytes);
    QTest::newRow("empty bytes") << QVariant(QByteArray()) << QJsonValue("@ByteArray()") << QVariant(QByteArray(""));
    QTest::newRow("rect") << QVariant(QRect(10, 20, 640, 480)) << QJsonValue("@Rect(10 20 640 480)")
                          << QVariant(QRect(10, 20, 640, 480));
    QTest::newRow("size") << QVariant(QSize(3, 4)) << QJsonValue("@Size(3 4)") << QVariant(QSize(3, 4));
    QTest::newRow("point") << QVariant(QPoint(-1, 2)) << QJsonValue("@Point(-1 2)") << QVariant(QPoint(-1, 2));
    QTest::newRow("float") << QVariant(0.5f) << QJsonValue(0.5) << QVariant(0.5);
    QTest::newRow("int") << QVariant(42) << QJsonValue(42) << QVariant(42.0);
    QTest::newRow("bool") << QVariant(true) << QJsonValue(true) << QVariant(true);
    QTest::newRow("url") << QVariant(QUrl("file:///tmp/@a")) << QJsonValue("file:///tmp/@a")
                         << QVariant("file:///tmp/@a");
    QTest::newRow("at url") << QVariant(QUrl("@rel")) << QJsonValue("@@rel") << QVariant("@rel");
    QTest::newRow("invalid") << QVariant() << QJsonValue(QJsonValue::Null) << QVariant();
    QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}, {"b", "@s"}})
                         << QJsonValue(QJsonObject{{"a", 1}, {"b", "@s"}})
                         << QVariant(QVariantMap{{"a", 1.0}, {"b", "@s"}});
    QTest::newRow("list") << QVariant(QVariantList{1, "x"}) << QJsonValue(QJsonArray{1, "x"})
                          << QVariant(QVariantList{1.0, "x"});
}

void SettingsFormatTests::valuesRoundTrip() {
    QFETCH(QVariant, value);
    QFETCH(QJsonValue, written);
    QFETCH(QVariant, read);

    const QSettings::SettingsMap map{{"key", value}};
    QCOMPARE(settingsMapToJson(map).object().value("key"), written);

    const QVariantMap back = readBack(map);
    QVERIFY(back.contains("key"));
    QCOMPARE(back.value("key").userType(), read.userType());
    QCOMPARE(back.value("key"), read);
}

void SettingsFormatTests::serialisedFormRoundTrip_data() {
    QTest::addColumn<QVariant>("value");
    QTest::newRow("string list") << QVariant(QStringList{"a", "@b", ""});
    QTest::newRow("uuid") << QVariant(QUuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    QTest::newRow("unsigned short") << QVariant::fromValue<unsigned short>(65535);
}

void SettingsFormatTests::serialisedFormRoundTrip() {
    QFETCH(QVariant, value);
    const QSettings::SettingsMap map{{"key", value}};
    QVERIFY(settingsMapToJson(map).object().value("key").toString().startsWith("@Variant("));

    const QVariant back = readBack(map).value("key");
    QCOMPARE(back.userType(), value.userType());
    QCOMPARE(back, value);
}

void SettingsFormatTests::malformedFormsLoseOnlyThemselves_data() {
    QTest::addColumn<QString>("text");

    // A string list claiming far more entries than any memory holds.
    QByteArray hugeList;
    {
        QDataStream stream(&hugeList, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        stream << quint32(QMetaType::QStringList) << quint8(0) << quint32(0x7ffffff0);
    }

    // Bitmaps can't be made before the GUI application exists (the test runs without one).
    const auto serialised = [](auto&&... fields) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        (stream << ... << fields);
        return "@Variant(" + QString::fromLatin1(bytes.constData(), bytes.size()) + ")";
    };
    const quint32 bitmapType = 73;
    const quint32 cursorType = 74;
    const quint32 namedType = 127;
    const qint16 bitmapCursorShape = 24;

    QTest::newRow("rect of three") << "@Rect(1 2 3)";
    QTest::newRow("rect of five") << "@Rect(10 20  640 480)";
    QTest::newRow("empty size") << "@Size()";
    QTest::newRow("unknown form") << "@Foo(x)";
    QTest::newRow("unterminated") << "@Rect(1 2 3 4";
    QTest::newRow("variant garbage") << QString::fromLatin1("@Variant(\x7f\x13\x00garbage)", 17);
    QTest::newRow("variant empty") << "@Variant()";
    QTest::newRow("variant huge list") << "@Variant(" + QString::fromLatin1(hugeList) + ")";
    QTest::newRow("bitmap") << serialised(bitmapType, quint32(0));
    QTest::newRow("bitmap by name") << serialised(namedType, "QBitmap", quint32(0));
    QTest::newRow("cursor of bitmaps") << serialised(cursorType, bitmapCursorShape);
}

void SettingsFormatTests::malformedFormsLoseOnlyThemselves() {
    QFETCH(QString, text);
    const QJsonObject file{{"before", "fine"}, {"bad", text}, {"group/after", 3}};

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("value of key \"bad\" is unreadable"));
    const QSettings::SettingsMap map = jsonToSettingsMap(QJsonDocument(file));

    QVERIFY(!map.value("bad").isValid());
    QCOMPARE(map.value("before"), QVariant("fine"));
    QCOMPARE(map.value("group/after"), QVariant(3.0));
}

void SettingsFormatTests::hashIsLeftOut() {
    const QSettings::SettingsMap map{{"hash", QVariantHash{{"a", 1}}}, {"kept", 1}};
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unsupported variant type QVariantHash ; \"hash\""));
    const QJsonObject object = settingsMapToJson(map).object();
    QVERIFY(!object.contains("hash"));
    QCOMPARE(object.value("kept"), QJsonValue(1));
}

void SettingsFormatTests::shortWriteFails() {
    QBuffer buffer;
    buffer.open(QIODevice::ReadOnly);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ReadOnly device"));
    QVERIFY(!writeJsonSettingsFormat(buffer, {{"key", 1}}));
}

void SettingsFormatTests::groupKeyAndNameKeyAreIndependent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("group-keys.json");
    {
        QSettings settings(path, jsonSettingsFormat());
        settings.setValue("G", 1);
        settings.setValue("G/k", 2);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(object.keys(), QStringList({"G", "G/k"}));

    QSettings reread(path, jsonSettingsFormat());
    QCOMPARE(reread.value("G").toInt(), 1);
    QCOMPARE(reread.value("G/k").toInt(), 2);
}

void SettingsFormatTests::unreadableFileIsKeptAside_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("truncated") << QByteArray("{\n    \"a\": 1,\n    \"b\": \"x");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("binary") << QByteArray("\x00\xff\x10{", 4);
}

void SettingsFormatTests::unreadableFileIsKeptAside() {
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath("Interface.json");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unreadable settings file .* kept as "));
    {
        QSettings settings(path, jsonSettingsFormat());
        QVERIFY(settings.allKeys().isEmpty());
        settings.setValue("new", 1);
    }

    const QStringList aside = QDir(dir.path()).entryList({"Interface.json.unreadable_*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), contents);

    QFile rewritten(path);
    QVERIFY(rewritten.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(rewritten.readAll()).object(), QJsonObject({{"new", 1}}));
}

ZORB_TEST_MAIN(SettingsFormatTests)
#include "SettingsFormatTests.moc"
