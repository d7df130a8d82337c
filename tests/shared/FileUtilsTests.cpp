#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "FileUtils.h"
#include "TestHome.h"

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QFile::WriteOnly) && file.write(bytes) == bytes.size();
}

QString documents() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

class FileUtilsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replaceDateTimeTokens_data();
    void replaceDateTimeTokens();
    void documentsRelativePath();
    void safeNames_data();
    void safeNames();
    void prepareFileForWriting();
    void prepareFileForWritingFailures();
    void readWholeFile();
    void selectResourceFile();
    void revealMissingPath();

private:
    QTemporaryDir _dir;
};

void FileUtilsTests::replaceDateTimeTokens_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("both") << "trace_{DATE}_{TIME}.json"
                          << R"(^trace_(\d{8})_(\d{4})\.json$)";
    QTest::newRow("repeated") << "{DATE}/{DATE}-{TIME}{TIME}"
                              << R"(^(\d{8})/\d{8}-(\d{4})\d{4}$)";
    QTest::newRow("neither") << "trace.json"
                             << R"(^trace\.json$)";
    QTest::newRow("other capitalisation") << "{date}{Time}"
                                          << R"(^\{date\}\{Time\}$)";
}

void FileUtilsTests::replaceDateTimeTokens() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    const QDateTime before = QDateTime::currentDateTime();
    const QString result = ::replaceDateTimeTokens(name);
    const QDateTime after = QDateTime::currentDateTime();
    const auto match = QRegularExpression(pattern).match(result);
    QVERIFY2(match.hasMatch(), qPrintable(result));
    if (match.lastCapturedIndex() == 2) {
        const QString stamp = match.captured(1) + match.captured(2);
        QVERIFY(stamp == before.toString("yyyyMMddHHmm") || stamp == after.toString("yyyyMMddHHmm"));
    }
}

void FileUtilsTests::documentsRelativePath() {
    QVERIFY(!documents().isEmpty());
    QCOMPARE(::documentsRelativePath("traces/a.json"), documents() + "/traces/a.json");
    QCOMPARE(::documentsRelativePath("/var/tmp/a.json"), QString("/var/tmp/a.json"));
}

void FileUtilsTests::safeNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "trace.json.gz" << true;
    QTest::newRow("sub-folder") << "traces/today/trace.json" << true;
    QTest::newRow("dots inside a name") << "..trace..json" << true;
    QTest::newRow("current folder") << "./trace.json" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/etc/cron.d/job" << false;
    QTest::newRow("resource") << ":/trace.json" << false;
    QTest::newRow("parent") << "../trace.json" << false;
    QTest::newRow("parent deeper in") << "a/b/../../../trace.json" << false;
    QTest::newRow("parent with backslashes") << "a\\..\\..\\trace.json" << false;
    QTest::newRow("ends in parent") << "a/.." << false;
    QTest::newRow("folder only") << "traces/" << false;
}

void FileUtilsTests::safeNames() {
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(isSafeDocumentsRelativeName(name), safe);
    if (safe) {
        QCOMPARE(safeDocumentsRelativePath(name), ::documentsRelativePath(name));
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing output file name"));
        QVERIFY(safeDocumentsRelativePath(name).isEmpty());
    }
}

void FileUtilsTests::prepareFileForWriting() {
    const QString nested = _dir.filePath("a/b/c/out.json");
    QVERIFY(::prepareFileForWriting(nested));
    QVERIFY(QFileInfo(_dir.filePath("a/b/c")).isDir());
    QVERIFY(!QFile::exists(nested));

    QVERIFY(writeFile(nested, "old"));
    QVERIFY(::prepareFileForWriting(nested));
    QVERIFY(!QFile::exists(nested));
}

void FileUtilsTests::prepareFileForWritingFailures() {
    // A non-empty folder where the file should go cannot be removed.
    const QString folderInTheWay = _dir.filePath("busy");
    QVERIFY(writeFile(folderInTheWay + "/inside.txt", "x"));
    QTest::ignoreMessage(QtDebugMsg, qPrintable("unable to overwrite file '" + folderInTheWay + "'"));
    QVERIFY(!::prepareFileForWriting(folderInTheWay));
    QVERIFY(QFile::exists(folderInTheWay + "/inside.txt"));

    // A file where a folder should go cannot be made into one.
    const QString fileInTheWay = _dir.filePath("plain");
    QVERIFY(writeFile(fileInTheWay, "x"));
    QTest::ignoreMessage(QtDebugMsg, qPrintable("unable to create dir '" + fileInTheWay + "/sub'"));
    QVERIFY(!::prepareFileForWriting(fileInTheWay + "/sub/out.json"));
}

void FileUtilsTests::readWholeFile() {
    const QString path = _dir.filePath("text.txt");
    QVERIFY(writeFile(path, "first line\r\nsecond line\n"));
    QCOMPARE(::readWholeFile(path), QString("first line\nsecond line\n"));
    QCOMPARE(::readWholeFile(_dir.filePath("missing.txt")), QString());
    QCOMPARE(::readWholeFile(_dir.path()), QString());
}

void FileUtilsTests::selectResourceFile() {
    const QString plain = _dir.filePath("qml/Window.qml");
    const QString other = _dir.filePath("qml/Dialog.qml");
    const QString variant = _dir.filePath("qml/+webengine/Window.qml");
    QVERIFY(writeFile(plain, "plain") && writeFile(variant, "variant") && writeFile(other, "other"));

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Using .*\\+webengine/Window\\.qml.* instead of .*"));
    QCOMPARE(::selectResourceFile(plain), variant);

    static int logged = 0;
    logged = 0;
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { ++logged; });
    QCOMPARE(::selectResourceFile(other), other);
    qInstallMessageHandler(previous);
    QCOMPARE(logged, 0);
    QVERIFY(resourceFileSelectors() == QStringList{"webengine"});
}

void FileUtilsTests::revealMissingPath() {
    revealInFileBrowser(_dir.filePath("not/there"));
}

ZORB_TEST_MAIN(FileUtilsTests)
#include "FileUtilsTests.moc"
