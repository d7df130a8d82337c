#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "PathUtils.h"
#include "TestHome.h"

namespace {

bool touch(const QString& path, const QDateTime& modified) {
    QFile file(path);
    return file.open(QFile::WriteOnly) && file.write("x") == 1 && file.flush() &&
           file.setFileTime(modified, QFile::FileModificationTime);
}

QString resourcesFolder() {
    return QCoreApplication::applicationDirPath() + "/resources/";
}

} // namespace

class PathUtilsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void resourceLocations();
    void expandTildeUrl_data();
    void expandTildeUrl();
    void defaultScriptsLocation();
    void scriptObjectProperties();
    void dataPaths();
    void appLocalDataFilePath();
    void removeKnownExtension_data();
    void removeKnownExtension();
    void newestVariantFile();
    void urlIsWithin_data();
    void urlIsWithin();
    void urlFolderString();

private:
    QTemporaryDir _dir;
};

void PathUtilsTests::initTestCase() {
    QCoreApplication::setOrganizationName("Vantre");
    QCoreApplication::setApplicationName("Interface");
}

void PathUtilsTests::resourceLocations() {
    QCOMPARE(PathUtils::resourcesPath(), QString(":/"));
    QCOMPARE(PathUtils::resourcesUrlPrefix(), QString("qrc:///"));
    QCOMPARE(PathUtils::resourcesUrl(""), QUrl("qrc:///"));
    QCOMPARE(PathUtils::resourcesUrl("images/a b.png").toString(), QString("qrc:///images/a b.png"));
    QCOMPARE(PathUtils::qmlBaseUrlString(), QString("qrc:///qml/"));
    QCOMPARE(PathUtils::qmlUrl("hud/Window.qml").toString(), QString("qrc:///qml/hud/Window.qml"));
    QCOMPARE(PathUtils::resourceBundlePath(), QCoreApplication::applicationDirPath() + "/resources.rcc");
}

void PathUtilsTests::expandTildeUrl_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QUrl>("expected"); // empty: unchanged
    QTest::newRow("local file") << QUrl("file:///~/scripts/a.js")
                                << QUrl::fromLocalFile(resourcesFolder() + "scripts/a.js");
    QTest::newRow("no scheme") << QUrl("/~/a.js") << QUrl::fromLocalFile(resourcesFolder() + "a.js");
    QTest::newRow("encoded") << QUrl("file:///~/a%20b.js") << QUrl::fromLocalFile(resourcesFolder() + "a b.js");
    QTest::newRow("localhost") << QUrl("file://localhost/~/a.js") << QUrl::fromLocalFile(resourcesFolder() + "a.js");
    QTest::newRow("tilde without slash") << QUrl("file:///~a.js") << QUrl();
    QTest::newRow("tilde alone") << QUrl("file:///~") << QUrl();
    QTest::newRow("tilde further in") << QUrl("file:///x/~/a.js") << QUrl();
    QTest::newRow("web") << QUrl("https://example.com/~/a.js") << QUrl();
    QTest::newRow("resource") << QUrl("qrc:///~/a.js") << QUrl();
    QTest::newRow("remote file host") << QUrl("file://server/~/a.js") << QUrl();
}

void PathUtilsTests::expandTildeUrl() {
    QFETCH(QUrl, url);
    QFETCH(QUrl, expected);
    QCOMPARE(PathUtils::expandTildeUrl(url), expected.isEmpty() ? url : expected);
}

void PathUtilsTests::defaultScriptsLocation() {
    // The test program's folder has no "scripts" beside it.
    QCOMPARE(PathUtils::defaultScriptsLocation(), QUrl());
    const QString folder = _dir.filePath("My Scripts");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(folder, _dir.filePath("linked")));
    QCOMPARE(PathUtils::defaultScriptsLocation(_dir.filePath("linked")), QUrl::fromLocalFile(folder));
    QCOMPARE(PathUtils::defaultScriptsLocation(), QUrl::fromLocalFile(folder));
}

void PathUtilsTests::scriptObjectProperties() {
    auto paths = DependencyManager::set<PathUtils>();
    QCOMPARE(DependencyManager::get<PathUtils>(), paths);
    QCOMPARE(paths->property("resources").toString(), QString(":/"));
    QCOMPARE(paths->property("defaultScripts").toUrl(), PathUtils::defaultScriptsLocation());
    paths.reset();
    DependencyManager::destroy<PathUtils>();
}

void PathUtilsTests::dataPaths() {
    const QString appLocal = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVERIFY(appLocal.endsWith("/Vantre/Interface"));
    QCOMPARE(PathUtils::appDataPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/");
    QCOMPARE(PathUtils::localDataPath(), appLocal + "/");
    QCOMPARE(PathUtils::localDataFilePath("cache/x.bin"), appLocal + "/cache/x.bin");
    QCOMPARE(PathUtils::localDataFilePath("/var/x.bin"), QString("/var/x.bin"));

    const QString cache = _dir.filePath("cache") + "/";
    qApp->setProperty("com.corvalen.appLocalDataPath", cache);
    QCOMPARE(PathUtils::localDataPath(), cache);
    QCOMPARE(PathUtils::localDataFilePath("x.bin"), cache + "x.bin");
    // The sub-folder helper always uses the standard location.
    QVERIFY(PathUtils::appLocalDataFilePath("sub").startsWith(appLocal + "/"));
    qApp->setProperty("com.corvalen.appLocalDataPath", QString());
    QCOMPARE(PathUtils::localDataPath(), appLocal + "/");
}

void PathUtilsTests::appLocalDataFilePath() {
    const QString plain = PathUtils::appLocalDataFilePath("a");
    QCOMPARE(PathUtils::appLocalDataFilePath("/a/"), plain);
    QCOMPARE(plain, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/a/");
    QVERIFY(QFileInfo(plain).isDir());
    QVERIFY(QFileInfo(PathUtils::appLocalDataFilePath("deep/er/folder")).isDir());
}

void PathUtilsTests::removeKnownExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QString>("expected");
    QTest::newRow("longest first") << "models.json.gz" << QStringList{"json.gz", "json"} << "models";
    QTest::newRow("only the end matches") << "models.json.gz" << QStringList{"json", "json.gz"} << "models";
    QTest::newRow("case-insensitive") << "Models.JSON" << QStringList{"json"} << "Models";
    QTest::newRow("no dot before it") << "modelsjson" << QStringList{"json"} << "model";
    QTest::newRow("no match") << "models.txt" << QStringList{"json"} << "models.txt";
    QTest::newRow("name is the extension") << "json" << QStringList{"json"} << "";
}

void PathUtilsTests::removeKnownExtension() {
    QFETCH(QString, name);
    QFETCH(QStringList, extensions);
    QFETCH(QString, expected);
    QCOMPARE(PathUtils::removeKnownExtension(name, extensions), expected);
}

void PathUtilsTests::newestVariantFile() {
    const QString base = _dir.filePath("models");
    const QStringList extensions{"json.gz", "json"};
    QCOMPARE(PathUtils::newestVariantFile(base + ".json", extensions), base + ".json");

    const QDateTime older = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    const QDateTime newer = older.addSecs(3600);
    QVERIFY(touch(base + ".json.gz", older));
    QVERIFY(touch(base + ".json", newer));
    QCOMPARE(PathUtils::newestVariantFile(base + ".json.gz", extensions), base + ".json");
    QVERIFY(touch(base + ".json.gz", newer));
    QCOMPARE(PathUtils::newestVariantFile(base + ".json", extensions), base + ".json.gz");
    QCOMPARE(PathUtils::newestVariantFile(base + ".json", {"json", "json.gz"}), base + ".json");
}

void PathUtilsTests::urlIsWithin_data() {
    QTest::addColumn<QUrl>("inner");
    QTest::addColumn<QUrl>("outer");
    QTest::addColumn<bool>("within");
    QTest::newRow("script in a sub-folder")
        << QUrl("file:///app/scripts/system/a.js") << QUrl("file:///app/scripts/") << true;
    QTest::newRow("script in the folder")
        << QUrl("file:///app/scripts/a.js") << QUrl("file:///app/scripts/b.js") << true;
    QTest::newRow("query and fragment ignored")
        << QUrl("https://h.example/s/a.js?x=1#f") << QUrl("https://h.example/s/?y") << true;
    QTest::newRow("outer names a file") << QUrl("file:///app/scripts/a.js") << QUrl("file:///app/scripts") << true;
    QTest::newRow("dot segments inside") << QUrl("file:///app/scripts/x/../y/./a.js") << QUrl("file:///app/scripts/")
                                         << true;
    QTest::newRow("parent escapes") << QUrl("file:///app/scripts/../../etc/a.js") << QUrl("file:///app/scripts/")
                                    << false;
    QTest::newRow("encoded parent escapes")
        << QUrl("file:///app/scripts/%2e%2e/secret/a.js") << QUrl("file:///app/scripts/") << false;
    QTest::newRow("trailing parent") << QUrl("file:///app/scripts/..") << QUrl("file:///app/scripts/") << false;
    QTest::newRow("longer sibling name") << QUrl("file:///app/scripts-evil/a.js") << QUrl("file:///app/scripts/")
                                         << false;
    QTest::newRow("outer is the parent") << QUrl("file:///app/a.js") << QUrl("file:///app/scripts/") << false;
    QTest::newRow("other scheme") << QUrl("https://app/scripts/a.js") << QUrl("file:///app/scripts/") << false;
    QTest::newRow("other host") << QUrl("https://evil.example/s/a.js") << QUrl("https://good.example/s/") << false;
    QTest::newRow("host as a prefix") << QUrl("https://good.example.evil/s/a.js") << QUrl("https://good.example/s/")
                                      << false;
    QTest::newRow("other port") << QUrl("https://h.example:8080/s/a.js") << QUrl("https://h.example/s/") << false;
    QTest::newRow("case differs") << QUrl("file:///app/Scripts/a.js") << QUrl("file:///app/scripts/") << false;
    QTest::newRow("relative inside rooted") << QUrl("app/scripts/a.js") << QUrl("/app/scripts/") << false;
    QTest::newRow("rooted inside relative") << QUrl("/app/scripts/a.js") << QUrl("app/scripts/") << false;
    QTest::newRow("relative inside relative") << QUrl("app/scripts/x/a.js") << QUrl("app/scripts/") << true;
    QTest::newRow("host root") << QUrl("https://h.example/s/a.js") << QUrl("https://h.example") << true;
    QTest::newRow("resources") << QUrl("qrc:///qml/a/Window.qml") << QUrl("qrc:///qml/") << true;
}

void PathUtilsTests::urlIsWithin() {
    QFETCH(QUrl, inner);
    QFETCH(QUrl, outer);
    QFETCH(bool, within);
    QCOMPARE(PathUtils::urlIsWithin(inner, outer), within);
}

void PathUtilsTests::urlFolderString() {
    QCOMPARE(PathUtils::urlFolderString(QUrl("https://h.example/a/b.js?x=1#y")), QString("https://h.example/a/"));
    QCOMPARE(PathUtils::urlFolderString(QUrl("file:///app/scripts/")), QString("file:///app/scripts/"));
}

ZORB_TEST_MAIN(PathUtilsTests)
#include "PathUtilsTests.moc"
