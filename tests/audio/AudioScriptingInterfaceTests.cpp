// "Audio" as scripts use it: injector options to and from script objects, playing sounds and
// their handles, and the switches and solo list of the local audio interface.

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>

#include <AudioInjectorManager.h>
#include <AudioScriptingInterface.h>
#include <ScriptAudioInjector.h>
#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptValue.h>
#include <ScriptValueUtils.h>

#include "FakeAudioInterface.h"
#include "InjectorFixtures.h"
#include "TestHome.h"

using namespace injector_test;

namespace {

struct ScriptFixture {
    ScriptEnginePointer engine{newScriptEngine()};
    AudioScriptingInterface audio;
    FakeAudioInterface audioInterface;

    ScriptFixture() {
        // What a script manager registers on every engine.
        registerScriptMetaTypes(engine.get());
        registerAudioScriptingTypes(engine.get());
        engine->registerGlobalObject("Audio", &audio);
        audio.setLocalAudioInterface(&audioInterface);
        AudioInjector::setLocalAudioInterface(&audioInterface);
    }
    ~ScriptFixture() { AudioInjector::setLocalAudioInterface(nullptr); }
    ScriptValue run(const QString& code) {
        const ScriptValue result = engine->evaluate(code);
        if (engine->hasUncaughtException()) {
            qWarning() << "script threw:" << result.toString();
        }
        return result;
    }
    void setSound(const QString& name, const SharedSoundPointer& sound) {
        engine->globalObject().setProperty(name, scriptValueFromValue(engine.get(), sound));
    }
    // The injector behind the n-th sound handed to the local interface.
    AudioInjectorPointer localInjector(int n) const {
        return audioInterface.added.value(n).dynamicCast<AudioInjector>();
    }
};

} // namespace

class AudioScriptingInterfaceTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { DependencyManager::set<AudioInjectorManager>(); }
    void cleanupTestCase() { DependencyManager::destroy<AudioInjectorManager>(); }

    // Keys a script gives; whatever it leaves out keeps its default.
    void optionsFromScript_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<float>("volume");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<bool>("hasPosition");
        QTest::addColumn<float>("secondOffset");
        QTest::addColumn<float>("pitch");
        QTest::newRow("empty") << "({})" << QString() << 1.0f << false << false << 0.0f << 1.0f;
        QTest::newRow("all") << "({position: {x: 1, y: 2, z: 3}, volume: 0.5, loop: true, secondOffset: 1.5, "
                                "pitch: 2, ignorePenumbra: true, localOnly: true})"
                             << QString() << 0.5f << true << true << 1.5f << 2.0f;
        QTest::newRow("volume a string") << "({volume: 'loud'})"
                                         << "Audio injector options: volume is not a number" << 1.0f << false << false
                                         << 0.0f << 1.0f;
        QTest::newRow("volume NaN") << "({volume: NaN, loop: true})"
                                    << "Audio injector options: volume is not a number" << 1.0f << true << false << 0.0f
                                    << 1.0f;
        QTest::newRow("pitch infinite") << "({pitch: Infinity})"
                                        << "Audio injector options: pitch is not a number" << 1.0f << false << false
                                        << 0.0f << 1.0f;
        QTest::newRow("offset beyond a float")
            << "({secondOffset: 1e300})"
            << "Audio injector options: secondOffset is not a number" << 1.0f << false << false << 0.0f << 1.0f;
        QTest::newRow("loop a number") << "({loop: 1})"
                                       << "Audio injector options: loop is not a boolean" << 1.0f << false << false
                                       << 0.0f << 1.0f;
        QTest::newRow("stereo is not an option")
            << "({stereo: true, volume: 0.25})"
            << "Unknown audio injector option: stereo" << 0.25f << false << false << 0.0f << 1.0f;
    }
    void optionsFromScript() {
        QFETCH(QString, object);
        QFETCH(QString, warning);
        QFETCH(float, volume);
        QFETCH(bool, loop);
        QFETCH(bool, hasPosition);
        QFETCH(float, secondOffset);
        QFETCH(float, pitch);
        ScriptFixture f;
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        }
        const auto options = scriptvalue_cast<AudioInjectorOptions>(f.run(object));
        QCOMPARE(options.volume, volume);
        QCOMPARE(options.loop, loop);
        QCOMPARE(options.hasPosition, hasPosition);
        QCOMPARE(options.secondOffset, secondOffset);
        QCOMPARE(options.pitch, pitch);
        QVERIFY(!options.stereo);
        if (hasPosition) {
            QCOMPARE(options.position, glm::vec3(1, 2, 3));
        }
    }

    // The script form: position only when there is one, the keys in a fixed order.
    void optionsToScript() {
        ScriptFixture f;
        AudioInjectorOptions options;
        options.volume = 0.5f;
        f.engine->globalObject().setProperty("placed", scriptValueFromValue(f.engine.get(), options));
        options.hasPosition = false;
        f.engine->globalObject().setProperty("unplaced", scriptValueFromValue(f.engine.get(), options));
        QCOMPARE(f.run("Object.keys(placed).join()").toString(),
                 QString("position,volume,loop,orientation,ignorePenumbra,localOnly,secondOffset,pitch"));
        QCOMPARE(f.run("'position' in unplaced").toBool(), false);
        QCOMPARE(f.run("placed.volume").toNumber(), 0.5);
        QCOMPARE(f.run("placed.orientation.w").toNumber(), 1.0);
        QTest::ignoreMessage(QtWarningMsg, "Audio injector options is not an object.");
        scriptvalue_cast<AudioInjectorOptions>(f.run("42"));
    }

    // A handle follows its injector; writing options replaces them all but the sample layout.
    void handleControlsItsSound() {
        ScriptFixture f;
        f.setSound("sound", readySound(4800, 2));
        QVERIFY(f.run("var h = Audio.playSound(sound, {localOnly: true, loop: true, volume: 0.5, "
                      "position: {x: 0, y: 0, z: -2}}); h.playing")
                    .toBool());
        const AudioInjectorPointer injector = f.localInjector(0);
        QVERIFY(injector);
        QVERIFY(injector->getOptions().stereo);
        QCOMPARE(f.run("h.options.volume").toNumber(), 0.5);

        f.run("h.options = {volume: 0.25}");
        QTRY_COMPARE(injector->getOptions().volume, 0.25f);
        const AudioInjectorOptions written = injector->getOptions();
        QVERIFY(!written.loop);
        QVERIFY(!written.localOnly);
        QCOMPARE(written.position, glm::vec3(0));
        QVERIFY(written.stereo);

        QSignalSpy finished(f.run("h").toQObject(), SIGNAL(finished()));
        f.run("h.stop()");
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(f.run("h.playing").toBool(), false);
        QVERIFY(f.run("Audio.playSound(null)").isNull());
    }

    // Ambisonic sounds and system sounds are heard here only: nothing reaches the mixer.
    void localOnlySounds_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("hasPosition");
        QTest::newRow("ambisonic") << 4 << "Audio.playSound(sound, {loop: true, position: {x: 0, y: 0, z: 1}})" << true;
        QTest::newRow("system sound") << 1 << "Audio.playSystemSound(sound)" << false;
    }
    void localOnlySounds() {
        QFETCH(int, channels);
        QFETCH(QString, call);
        QFETCH(bool, hasPosition);
        CapturedMixer mixer;
        ScriptFixture f;
        f.setSound("sound", readySound(2400, channels));
        QVERIFY(f.run("var h = " + call + "; h !== null").toBool());
        const AudioInjectorPointer injector = f.localInjector(0);
        QVERIFY(injector);
        QVERIFY(injector->getOptions().localOnly);
        QCOMPARE(injector->getOptions().hasPosition, hasPosition);
        QCOMPARE(injector->getOptions().ambisonic, channels == 4);
        QTest::qWait(50);
        QVERIFY(mixer.sent().isEmpty());
        QCOMPARE(DependencyManager::get<AudioInjectorManager>()->injectorCount(), 0);
        f.run("h.stop()");
        QTRY_VERIFY(!injector->isPlaying());
    }

    // A handle the script lets go of takes its sound with it when the engine lets go of it.
    void droppedHandleStopsTheSound() {
        AudioInjectorPointer injector;
        {
            ScriptFixture f;
            f.setSound("sound", readySound(2400));
            f.run("Audio.playSound(sound, {loop: true, localOnly: true}); undefined");
            injector = f.localInjector(0);
            QVERIFY(injector);
            QVERIFY(injector->isPlaying());
            f.engine.reset();
        }
        QTRY_VERIFY(!injector->isPlaying());
    }

    // Echo and stereo switches reach the interface; the solo list is the interface's own.
    void switchesAndSoloList() {
        ScriptFixture f;
        QSignalSpy stereoChanged(&f.audio, &AudioScriptingInterface::isStereoInputChanged);
        // The invokable of the same name hides the isStereoInput property from scripts.
        f.run("Audio.setServerEcho(true); Audio.toggleLocalEcho(); Audio.setStereoInput(true)");
        QTRY_VERIFY(f.audioInterface.serverEcho);
        QTRY_VERIFY(f.audioInterface.localEcho);
        QTRY_VERIFY(f.audioInterface.stereoInput);
        QCOMPARE(stereoChanged.count(), 1);
        QCOMPARE(f.run("[Audio.getServerEcho(), Audio.getLocalEcho(), Audio.isStereoInput()].join()").toString(),
                 QString("true,true,true"));

        const QUuid avatar = QUuid::createUuid();
        f.engine->globalObject().setProperty("avatar", f.engine->newValue(avatar.toString()));
        f.run("Audio.addToSoloList([avatar])");
        QCOMPARE(f.audioInterface.solo.uuids(), QList<QUuid>{avatar});
        QCOMPARE(f.run("Audio.isSoloing").toBool(), true);
        f.run("Audio.resetSoloList()");
        QVERIFY(!f.audioInterface.solo.isSoloing());

        // Without an interface the queries answer false and the setters do nothing.
        f.audio.setLocalAudioInterface(nullptr);
        QCOMPARE(f.run("[Audio.getServerEcho(), Audio.isStereoInput(), Audio.isSoloing].join()").toString(),
                 QString("false,false,false"));
        f.run("Audio.setServerEcho(false); Audio.setStereoInput(false)");
        QTest::qWait(20);
        QVERIFY(f.audioInterface.serverEcho);
        QVERIFY(f.audioInterface.stereoInput);
    }
};

ZORB_TEST_MAIN(AudioScriptingInterfaceTests)
#include "AudioScriptingInterfaceTests.moc"
