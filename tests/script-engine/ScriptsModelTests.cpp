// The scripts model and its filter, watched by Qt's model tester through every change, and the
// registry's lists and log requests built on them.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <PathUtils.h>
#include <ScriptEngines.h>
#include <ScriptsModel.h>
#include <ScriptsModelFilter.h>

#include "ScriptRunner.h"
#include "TestHome.h"

namespace {

void touch(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("print(1);");
}

// Every row under parent as "text" or "text[children...]", in the model's order.
QString describe(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex()) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString text = index.data().toString();
        if (model.rowCount(index) > 0) {
            text += '[' + describe(model, index) + ']';
        }
        rows.append(text);
    }
    return rows.join(", ");
}

} // namespace

class ScriptsModelTests : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _defaults;
    QString _local;

    // A model and its filter as the registry sets them up, both under the model tester.
    struct Watched {
        ScriptsModel model;
        ScriptsModelFilter filter;
        QAbstractItemModelTester modelTester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
        QAbstractItemModelTester filterTester{&filter, QAbstractItemModelTester::FailureReportingMode::QtTest};
        Watched() {
            filter.setSourceModel(&model);
            filter.sort(0, Qt::AscendingOrder);
            filter.setDynamicSortFilter(true);
        }
        void setLocation(const QString& path) {
            QMetaObject::invokeMethod(&model, "updateScriptsLocation", Q_ARG(QString, path));
        }
        void reloadDefaults() { QMetaObject::invokeMethod(&model, "reloadDefaultFiles"); }
    };

private Q_SLOTS:
    void initTestCase() {
        touch(_dir.filePath("defaults/system/x.js"));
        touch(_dir.filePath("defaults/y.js"));
        touch(_dir.filePath("defaults/readme.txt"));
        touch(_dir.filePath("local/a.js"));
        touch(_dir.filePath("local/B.js"));
        touch(_dir.filePath("local/notes.txt"));
        touch(_dir.filePath("local/sub/deep.js"));
        touch(_dir.filePath("other/c.js"));
        _defaults = QFileInfo(_dir.filePath("defaults")).canonicalFilePath();
        _local = QFileInfo(_dir.filePath("local")).canonicalFilePath();
        PathUtils::defaultScriptsLocation(_defaults);
    }

    void listsBothFolders() {
        Watched watched;
        watched.setLocation(_local);
        // Source order: the default scripts, then the re-listed local files by name ignoring case,
        // folders last; the sub-folder of the local folder is not searched.
        QStringList top;
        for (TreeNodeBase* node : watched.model.getFolderNodes(nullptr)) {
            top.append(node->getName());
        }
        QCOMPARE(top, (QStringList{"y.js", "a.js", "B.js", "system"}));
        // Folders first, then names by code unit: upper case before lower case.
        QCOMPARE(describe(watched.filter), QStringLiteral("system[x.js], B.js (local), a.js (local), y.js"));

        const QModelIndex system = watched.filter.index(0, 0);
        const QModelIndex x = watched.filter.index(0, 0, system);
        QCOMPARE(x.data(Qt::UserRole).toString(), QUrl::fromLocalFile(_defaults + "/system/x.js").toString());
        QCOMPARE(watched.filter.rowCount(x), 0);
        QVERIFY(!watched.filter.parent(system).isValid());
        QCOMPARE(watched.filter.parent(x), system);
        auto* node = static_cast<TreeNodeScript*>(watched.model.getTreeNodeFromIndex(watched.filter.mapToSource(x)));
        QCOMPARE(node->getLocalPath(), QStringLiteral("system/x.js"));
        QCOMPARE(node->getOrigin(), SCRIPT_ORIGIN_DEFAULT);
        QVERIFY(!watched.model.index(0, 1).isValid());
        QVERIFY(!watched.model.index(9, 0).isValid());
    }

    void reloadingDefaultsLeavesNoDuplicates() {
        Watched watched;
        watched.setLocation(_local);
        const QString before = describe(watched.filter);
        QSignalSpy resets(&watched.model, &QAbstractItemModel::modelReset);
        watched.reloadDefaults();
        watched.reloadDefaults();
        QCOMPARE(describe(watched.filter), before);
        // Views hear of each replacement.
        QCOMPARE(resets.count(), 2);
    }

    void filterKeepsFoldersOfMatches_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("shown");
        QTest::newRow("deep match keeps its folder") << "x\\.js"
                                                     << "system[x.js]";
        QTest::newRow("empty shows everything") << ""
                                                << "system[x.js], B.js (local), a.js (local), y.js";
        QTest::newRow("no match") << "nothing"
                                  << "";
        QTest::newRow("local only") << "local"
                                    << "B.js (local), a.js (local)";
    }
    void filterKeepsFoldersOfMatches() {
        QFETCH(QString, pattern);
        QFETCH(QString, shown);
        Watched watched;
        watched.setLocation(_local);
        watched.filter.setFilterRegularExpression(pattern);
        QCOMPARE(describe(watched.filter), shown);
    }

    void locationMovesTheWatch() {
        Watched watched;
        watched.setLocation(_local);
        watched.setLocation(_dir.filePath("other"));
        QCOMPARE(describe(watched.filter), QStringLiteral("system[x.js], c.js (local), y.js"));
        // The old folder is no longer watched; the new one is.
        QSignalSpy resets(&watched.model, &QAbstractItemModel::modelReset);
        touch(_local + "/late.js");
        QTest::qWait(300);
        QCOMPARE(resets.count(), 0);
        touch(_dir.filePath("other/new.js"));
        QTRY_VERIFY(resets.count() > 0);
        QCOMPARE(describe(watched.filter), QStringLiteral("system[x.js], c.js (local), new.js (local), y.js"));
        QFile::remove(_local + "/late.js");
    }

    // A default folder that is missing at first is listed once it exists.
    void missingDefaultFolderCanAppearLater() {
        const QString later = _dir.filePath("later");
        PathUtils::defaultScriptsLocation(later);
        Watched watched;
        QCOMPARE(describe(watched.filter), QString());
        touch(later + "/z.js");
        PathUtils::defaultScriptsLocation(later);
        watched.reloadDefaults();
        QCOMPARE(describe(watched.filter), QStringLiteral("z.js"));
        PathUtils::defaultScriptsLocation(_defaults);
    }

    // The registry's lists read a model of their own: default scripts as a tree, local ones flat.
    void registryLists() {
        const QString current = QDir::currentPath();
        QDir::setCurrent(_local);
        ScriptEngines registry(ScriptManager::CLIENT_CONTEXT);
        const QVariantList publicScripts = registry.getPublic();
        const QVariantList localScripts = registry.getLocal();
        QDir::setCurrent(current);
        const QVariantMap folder{
            {"name", "system"},
            {"type", "folder"},
            {"children",
             QVariantList{QVariantMap{{"name", "x.js"},
                                      {"type", "script"},
                                      {"url", QUrl::fromLocalFile(_defaults + "/system/x.js").toString()}}}}};
        const QVariantMap y{
            {"name", "y.js"}, {"type", "script"}, {"url", QUrl::fromLocalFile(_defaults + "/y.js").toString()}};
        QCOMPARE(publicScripts, (QVariantList{y, folder}));
        QCOMPARE(
            localScripts,
            (QVariantList{QVariantMap{{"name", "a.js"}, {"path", QUrl::fromLocalFile(_local + "/a.js").toString()}},
                          QVariantMap{{"name", "B.js"}, {"path", QUrl::fromLocalFile(_local + "/B.js").toString()}}}));
        QVERIFY(qobject_cast<ScriptsModelFilter*>(registry.property("scriptsModelFilter").value<QObject*>()));
        QCOMPARE(registry.property("defaultScriptsPath").toString(), QUrl::fromLocalFile(_defaults).toString());
    }

    // The log is asked for while anyone wants any of it, and given up when nobody does.
    void entityLogRequests() {
        ScriptEngines registry(ScriptManager::CLIENT_CONTEXT);
        QSignalSpy requests(&registry, &ScriptEngines::requestingEntityScriptServerLog);
        auto* first = reinterpret_cast<ScriptManager*>(0x10);
        auto* second = reinterpret_cast<ScriptManager*>(0x20);
        const QUuid entity = QUuid::createUuid();
        registry.requestServerEntityScriptMessages(first);
        registry.requestServerEntityScriptMessages(first);
        registry.requestServerEntityScriptMessages(second, entity);
        registry.requestServerEntityScriptMessages(second, entity);
        QCOMPARE(requests.count(), 2);
        // Never made: nothing changes, nothing is emitted.
        registry.removeServerEntityScriptMessagesRequest(first, entity);
        QCOMPARE(requests.count(), 2);
        registry.removeServerEntityScriptMessagesRequest(first);
        QCOMPARE(requests.count(), 2);
        registry.removeServerEntityScriptMessagesRequest(second, entity);
        QCOMPARE(requests.count(), 3);
        QCOMPARE(requests.last().first().toBool(), false);
    }

    // Only entity-server scripts name an entity; every other script asks for all of the log.
    void entityLogRequestsFromScripts_data() {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("expected");
        const int client = ScriptManager::CLIENT_CONTEXT;
        const int server = ScriptManager::ENTITY_SERVER_CONTEXT;
        QTest::newRow("client with an ID")
            << client << "requestServerEntityScriptMessages(Uuid.generate())"
            << "Uuid must not be specified when requestServerEntityScriptMessages is invoked from entity script";
        QTest::newRow("client without") << client << "requestServerEntityScriptMessages()"
                                        << "ok";
        QTest::newRow("server without")
            << server << "removeServerEntityScriptMessagesRequest()"
            << "Uuid needs to be specified when removeServerEntityScriptMessagesRequest is invoked from entity script";
        QTest::newRow("server with an ID") << server << "requestServerEntityScriptMessages(Uuid.generate())"
                                           << "ok";
    }
    void entityLogRequestsFromScripts() {
        QFETCH(int, context);
        QFETCH(QString, call);
        QFETCH(QString, expected);
        DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
        QSignalSpy requests(DependencyManager::get<ScriptEngines>().data(),
                            &ScriptEngines::requestingEntityScriptServerLog);
        {
            zorb::test::ScriptRunner runner(
                QStringLiteral("try { Script.%1; print('ok'); } catch (e) { print(e.message || e); }").arg(call),
                static_cast<ScriptManager::Context>(context));
            runner.start();
            QTRY_COMPARE(runner.log.printed(), QStringList{expected});
        }
        QCOMPARE(requests.count(), expected == "ok" ? 1 : 0);
        DependencyManager::destroy<ScriptEngines>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

ZORB_TEST_MAIN(ScriptsModelTests)
#include "ScriptsModelTests.moc"
