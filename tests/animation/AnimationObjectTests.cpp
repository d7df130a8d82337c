// What scripts see of an animation and its frames, on the V8 engine: joint names and frames of a
// loaded animation, empty answers while loading or for a this of another kind, and frame lists
// converted from script arrays.

#include <QtTest/QtTest>

#include "AnimationObject.h"
#include "RegisteredMetaTypes.h"
#include "ScriptEngine.h"
#include "ScriptEngineCast.h"
#include "ScriptValue.h"
#include "ScriptValueUtils.h"
#include "TestHome.h"

class AnimationObjectTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        _engine = newScriptEngine();
        registerScriptMetaTypes(_engine.get());
        registerAnimationFrameListType(_engine.get());
        registerAnimationPrototypes(_engine.get());

        auto model = std::make_shared<zbm::Model>();
        for (const char* name : {"Hips", "Spine", "Head"}) {
            zbm::Joint joint;
            joint.name = name;
            joint.parentIndex = (int)model->joints.size() - 1;
            model->joints.push_back(joint);
        }
        for (int f = 0; f < 2; ++f) {
            ZBMAnimationFrame frame;
            for (int j = 0; j < 3; ++j) {
                frame.rotations.push_back(glm::angleAxis(0.1f * (f * 3 + j), glm::vec3(0, 1, 0)));
                frame.translations.push_back(glm::vec3((float)j));
            }
            model->animationFrames.push_back(frame);
        }
        _loaded = std::make_shared<Animation>(QUrl("https://example.test/walk.fbx"));
        _loaded->setModel(model);
        _loading = std::make_shared<Animation>(QUrl("https://example.test/run.fbx"));
        _engine->globalObject().setProperty("loaded", _engine->newVariant(QVariant::fromValue(_loaded)));
        _engine->globalObject().setProperty("loading", _engine->newVariant(QVariant::fromValue(_loading)));
    }
    void cleanup() { _engine.reset(); }

    void evaluations_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("joint names") << "loaded.getJointNames().join()"
                                     << "Hips,Spine,Head";
        QTest::newRow("joint names property") << "loaded.jointNames[2]"
                                              << "Head";
        QTest::newRow("frames") << "loaded.getFrames().length"
                                << "2";
        QTest::newRow("frames property") << "loaded.frames.length"
                                         << "2";
        QTest::newRow("rotations") << "loaded.frames[1].getRotations().length"
                                   << "3";
        QTest::newRow("rotation values")
            << "var q = loaded.frames[1].rotations[2]; [q.x, q.y.toFixed(4), q.z, q.w.toFixed(4)].join()"
            << QString("0,%1,0,%2").arg(std::sin(0.25), 0, 'f', 4).arg(std::cos(0.25), 0, 'f', 4);
        QTest::newRow("loading: no joint names") << "loading.getJointNames().length"
                                                 << "0";
        QTest::newRow("loading: no frames") << "loading.frames.length"
                                            << "0";
        QTest::newRow("joint names of a number") << "loaded.getJointNames.call(5).length"
                                                 << "0";
        QTest::newRow("frames of a plain object") << "loaded.getFrames.call({}).length"
                                                  << "0";
        QTest::newRow("rotations of an animation") << "loaded.frames[0].getRotations.call(loaded).length"
                                                   << "0";
        QTest::newRow("rotations of nothing") << "loaded.frames[0].getRotations.call(null).length"
                                              << "0";
    }
    void evaluations() {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        const ScriptValue result = _engine->evaluate(script);
        QVERIFY2(!_engine->hasUncaughtException(), qPrintable(result.toString()));
        QCOMPARE(result.toString(), expected);
    }

    void frameListFromScript() {
        const ScriptValue array = _engine->evaluate("[loaded.frames[0], 5, loaded.frames[1]]");
        const QVector<ZBMAnimationFrame> frames = scriptvalue_cast<QVector<ZBMAnimationFrame>>(array);
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].rotations, _loaded->getFrames()[0].rotations);
        QVERIFY(frames[1].rotations.isEmpty());
        QCOMPARE(frames[2].rotations, _loaded->getFrames()[1].rotations);
        // Not an array, or one that claims a huge length: an empty list, never a long walk.
        QVERIFY(scriptvalue_cast<QVector<ZBMAnimationFrame>>(_engine->evaluate("({length: 4e9})")).isEmpty());
        QVERIFY(scriptvalue_cast<QVector<ZBMAnimationFrame>>(_engine->evaluate("7")).isEmpty());
    }

private:
    ScriptEnginePointer _engine;
    AnimationPointer _loaded;
    AnimationPointer _loading;
};

ZORB_TEST_MAIN(AnimationObjectTests)
#include "AnimationObjectTests.moc"
