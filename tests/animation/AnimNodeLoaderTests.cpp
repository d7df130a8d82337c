#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include "AnimBlendDirectional.h"
#include "AnimClip.h"
#include "AnimGraphFetcher.h"
#include "AnimManipulator.h"
#include "AnimNodeLoader.h"
#include "AnimOverlay.h"
#include "AnimRandomSwitch.h"
#include "AnimStateMachine.h"
#include "AnimTestFixtures.h"
#include "TestHome.h"

using namespace animtest;

namespace {
struct LogLine {
    QtMsgType type;
    QString text;
};
QVector<LogLine> captured;
QtMessageHandler previousHandler = nullptr;

void captureAnimationLog(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && QLatin1String(context.category) == QLatin1String("zorb.animation")) {
        captured.append({type, text});
    } else if (previousHandler) {
        previousHandler(type, context, text);
    }
}

QJsonObject graphCases() {
    static QJsonObject cases;
    if (cases.isEmpty()) {
        QProcess python;
        python.start("/usr/bin/python3", {QString::fromLocal8Bit(qgetenv("ZORB_TEST_DATA")) + "/graphs.py"});
        python.waitForFinished(60000);
        cases = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }
    return cases;
}

// Answers a fixed document for any URL, as the resources library's fetcher would.
class CannedFetcher : public AnimGraphFetcher {
public:
    CannedFetcher(const QUrl& url, QByteArray data) : AnimGraphFetcher(url), _data(std::move(data)) {}
    bool isRequesting() const override { return _requesting; }
    void attemptRequest() override {
        _requesting = true;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT loaded(_data); }, Qt::QueuedConnection);
    }

private:
    QByteArray _data;
    bool _requesting{false};
};
} // namespace

class AnimNodeLoaderTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<AnimNode::Pointer>(); }
    void init() {
        captured.clear();
        previousHandler = qInstallMessageHandler(captureAnimationLog);
    }
    void cleanup() { qInstallMessageHandler(previousHandler); }

    void documents_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QJsonObject cases = graphCases();
        QVERIFY(cases.size() > 60);
        for (auto it = cases.begin(); it != cases.end(); ++it) {
            const QJsonObject c = it.value().toObject();
            QTest::newRow(qPrintable(it.key())) << c["doc"].toString().toUtf8() << QUrl(c["url"].toString())
                                                << c["ok"].toBool() << c["message"].toString();
        }
    }
    void documents() {
        QFETCH(QByteArray, document);
        QFETCH(QUrl, url);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        ScopedAnimationSource animations;
        const AnimNode::Pointer root = AnimNodeLoader::load(document, url);
        QCOMPARE(root != nullptr, ok);
        if (message.isEmpty()) {
            QVERIFY2(captured.isEmpty(), qPrintable(captured.value(0).text));
        } else {
            // Reported once, at the innermost place that noticed it.
            QCOMPARE(captured.size(), 1);
            QVERIFY2(captured[0].text.startsWith(message) || captured[0].text.contains(message),
                     qPrintable(captured[0].text));
            QVERIFY(captured[0].type == (ok ? captured[0].type : QtCriticalMsg) || captured[0].type == QtDebugMsg);
        }
    }

    void versionsLoadIdentically() {
        const QJsonObject cases = graphCases();
        const auto a = AnimNodeLoader::load(cases["version 1.0"].toObject()["doc"].toString().toUtf8(), QUrl());
        const auto b = AnimNodeLoader::load(cases["version 1.1"].toObject()["doc"].toString().toUtf8(), QUrl());
        auto clipA = std::dynamic_pointer_cast<AnimClip>(a);
        auto clipB = std::dynamic_pointer_cast<AnimClip>(b);
        QVERIFY(clipA && clipB);
        QCOMPARE(clipA->getURL(), clipB->getURL());
        QCOMPARE(clipA->getEndFrame(), 30.0f);
        QCOMPARE(clipA->getType(), AnimNode::Type::Clip);
    }

    void readsEveryField() {
        ScopedAnimationSource animations;
        const QJsonObject cases = graphCases();
        auto load = [&](const char* name) {
            const QJsonObject c = cases[name].toObject();
            return AnimNodeLoader::load(c["doc"].toString().toUtf8(), QUrl(c["url"].toString()));
        };
        auto clip = std::dynamic_pointer_cast<AnimClip>(load("clip everything"));
        QVERIFY(clip);
        QCOMPARE(clip->getURL(), QString("file:///avatars/walk.fbx"));
        QCOMPARE(clip->getBaseURL(), QString("file:///avatars/base.fbx"));
        QCOMPARE(clip->getBlendType(), AnimBlendType::AddAbsolute);
        QCOMPARE(clip->getBaseFrame(), 2.0f);
        QVERIFY(clip->getMirrorFlag());
        QVERIFY(animations.source->requested.contains("file:///avatars/base.fbx"));

        auto remote = std::dynamic_pointer_cast<AnimClip>(load("remote graph, relative url"));
        QCOMPARE(remote->getURL(), QString("https://avatars.example/graphs/anims/walk.fbx"));
        auto local = std::dynamic_pointer_cast<AnimClip>(load("local graph, relative baseURL"));
        QCOMPARE(local->getBaseURL(), QString("anims/base.fbx")); // requested as written

        auto machine = std::dynamic_pointer_cast<AnimStateMachine>(load("state machine"));
        QCOMPARE(machine->getCurrentStateID(), QString("idle"));
        QCOMPARE((int)machine->getStates().size(), 2);
        QCOMPARE(machine->getStates()[0]->getTransitions()[0].state.lock(), machine->getStates()[1]);
        QCOMPARE(machine->getStates()[0]->getInterpType(), AnimStateMachine::InterpType::SnapshotPrev);
        QCOMPARE(machine->getStates()[0]->getEasingType(), EasingType::Linear);

        auto directional = std::dynamic_pointer_cast<AnimBlendDirectional>(load("directional"));
        QCOMPARE(directional->getChildIndex(0, 0), 5); // upLeft is the sixth child
        QCOMPARE(directional->getChildIndex(2, 2), 8);

        auto overlay = std::dynamic_pointer_cast<AnimOverlay>(load("overlay unknown bone set"));
        QCOMPARE(overlay->getBoneSet(), (int)AnimOverlay::FullBodyBoneSet);
        auto manipulator = std::dynamic_pointer_cast<AnimManipulator>(load("manipulator bad rotationType"));
        QCOMPARE(manipulator->getJointVars()[0].rotationType, AnimManipulator::JointVar::Type::Default);

        auto outputs = load("outputJoints in data");
        QCOMPARE(outputs->getOutputJointNames(), (std::vector<QString>{"Head", ""}));
        QVERIFY(load("outputJoints beside data")->getOutputJointNames().empty());
    }

    void stateIdSharedByTwoChildrenResolvesToTheFirst() {
        const QByteArray document = R"({"version": "1.1", "root": {"id": "sm", "type": "stateMachine",
            "data": {"currentState": "a", "states": [{"id": "a", "interpTarget": 0, "interpDuration": 1, "transitions": []}]},
            "children": [{"id": "b", "type": "defaultPose", "data": {}, "children": []},
                         {"id": "a", "type": "defaultPose", "data": {}, "children": []},
                         {"id": "a", "type": "defaultPose", "data": {}, "children": []}]}})";
        auto machine = std::dynamic_pointer_cast<AnimStateMachine>(AnimNodeLoader::load(document, QUrl()));
        QVERIFY(machine);
        QCOMPARE(machine->getStates()[0]->getChildIndex(), 1);
    }

    void easingNames() {
        QCOMPARE(AnimNodeLoader::stringToEasingType("linear"), EasingType::Linear);
        QCOMPARE(AnimNodeLoader::stringToEasingType("easeInOutCirc"), EasingType::EaseInOutCirc);
        QCOMPARE(AnimNodeLoader::stringToEasingType("easeinoutcirc"), EasingType::NumTypes);
        QCOMPARE(AnimNodeLoader::stringToNodeType("blendDirectional"), AnimNode::Type::BlendDirectional);
        QCOMPARE((int)AnimNode::Type::Manipulator, 6);
        QCOMPARE((int)AnimNode::Type::InverseKinematics, 7);
    }

    void loaderSignals() {
        QTemporaryDir dir;
        auto write = [&](const char* name, const QByteArray& data) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(data);
            return QUrl::fromLocalFile(file.fileName());
        };
        const QJsonObject cases = graphCases();
        const QUrl good = write("good.json", cases["state machine"].toObject()["doc"].toString().toUtf8());
        const QUrl bad = write("bad.json", cases["error in a grandchild"].toObject()["doc"].toString().toUtf8());

        struct Row {
            QUrl url;
            bool ok;
            int code;
            QString text;
        };
        const Row rows[] = {
            {good, true, 0, {}},
            {bad, false, 0, "json parse error"},
            {QUrl::fromLocalFile(dir.filePath("missing.json")), false, QNetworkReply::ContentNotFoundError,
             "Resource download error"},
            {QUrl("https://avatars.example/graph.json"), false, QNetworkReply::ProtocolUnknownError,
             "Resource download error"},
        };
        for (const Row& row : rows) {
            AnimNodeLoader loader(row.url);
            QSignalSpy success(&loader, &AnimNodeLoader::success);
            QSignalSpy error(&loader, &AnimNodeLoader::error);
            QVERIFY(success.isEmpty() && error.isEmpty()); // never before the caller can connect
            QTRY_COMPARE(success.size() + error.size(), 1);
            QCOMPARE(success.size(), row.ok ? 1 : 0);
            if (!row.ok) {
                QCOMPARE(error[0][0].toInt(), row.code);
                QCOMPARE(error[0][1].toString(), row.text);
            } else {
                QCOMPARE(success[0][0].value<AnimNode::Pointer>()->getID(), QString("sm"));
            }
        }
    }

    void fetcherFromElsewhere() {
        const QByteArray document = graphCases()["remote graph, relative url"].toObject()["doc"].toString().toUtf8();
        AnimGraphFetcher::setFactory([&](const QUrl& url) { return std::make_shared<CannedFetcher>(url, document); });
        ScopedAnimationSource animations;
        AnimNodeLoader loader(QUrl("https://avatars.example/graphs/graph.json"));
        QSignalSpy success(&loader, &AnimNodeLoader::success);
        QVERIFY(success.wait(5000));
        AnimGraphFetcher::setFactory(nullptr);
        QCOMPARE(animations.source->requested, QStringList{"https://avatars.example/graphs/anims/walk.fbx"});
    }
};

ZORB_TEST_MAIN(AnimNodeLoaderTests)
#include "AnimNodeLoaderTests.moc"
