// Sounds through the resource framework: one object per URL, decoded once, ready or failed with
// the right code, and what scripts see of them.

#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QAudioFormat>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <AudioFileWav.h>
#include <DependencyManager.h>
#include <ResourceCacheSharedItems.h>
#include <ResourceManager.h>
#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptValue.h>
#include <Sound.h>
#include <SoundCache.h>
#include <SoundScriptingInterface.h>
#include <StatTracker.h>

#include "TestHome.h"

namespace {

// Lets a test finish a download by hand.
class HandFedSound : public Sound {
public:
    using Sound::Sound;
    void finishDownload(const QByteArray& data) { downloadFinished(data); }
};

bool waitDone(const SharedSoundPointer& sound) {
    QDeadlineTimer deadline(20000);
    while (!(sound->isLoaded() || sound->isFailed()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThreadPool::globalInstance()->waitForDone(5);
    }
    return sound->isLoaded() || sound->isFailed();
}

} // namespace

class SoundCacheTests : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    QSharedPointer<ResourceManager> _manager;

    QUrl wavFile(const QString& name, int channels, int samples) {
        QAudioFormat format;
        format.setSampleRate(24000);
        format.setChannelCount(channels);
        format.setSampleSize(16);
        format.setSampleType(QAudioFormat::SignedInt);
        format.setByteOrder(QAudioFormat::LittleEndian);
        format.setCodec("audio/pcm");
        const QString path = _dir.filePath(name);
        AudioFileWav file;
        file.open(format, path);
        const QByteArray bytes(samples * 2, '\x11');
        file.appendSamples(bytes.constData(), bytes.size());
        file.finish();
        return QUrl::fromLocalFile(path);
    }

private slots:
    void initTestCase() {
        DependencyManager::set<StatTracker>();
        DependencyManager::set<ResourceCacheSharedItems>();
        _manager = DependencyManager::set<ResourceManager>(false);
        ResourceManager::addTrustedLocalPath(_dir.path());
        DependencyManager::set<SoundCache>();
    }
    void cleanupTestCase() {
        DependencyManager::destroy<SoundCache>();
        _manager->cleanup();
        _manager.reset();
        DependencyManager::destroy<ResourceManager>();
    }

    void loadsOnceAndShares_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("samples");
        QTest::addColumn<float>("duration");
        QTest::newRow("mono") << 1 << 48000 << 2.0f;
        QTest::newRow("stereo") << 2 << 48000 << 1.0f;
    }
    void loadsOnceAndShares() {
        QFETCH(int, channels);
        QFETCH(int, samples);
        QFETCH(float, duration);
        const QUrl url = wavFile(QString("tone%1.wav").arg(channels), channels, samples);
        SoundCacheScriptingInterface scripting;
        SharedSoundPointer first = scripting.getSound(url);
        SharedSoundPointer second = DependencyManager::get<SoundCache>()->getSound(url);
        QVERIFY(first);
        QCOMPARE(first.data(), second.data());
        QSignalSpy ready(first.data(), &Sound::ready);
        QVERIFY(waitDone(first));
        QVERIFY(first->isLoaded() && first->isReady());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(first->getDuration(), duration);
        QCOMPARE(first->getAudioData()->getNumSamples(), uint32_t(samples));
        // The copy a cache makes for other extra data shares the decoded block.
        const Sound copy(*first);
        QCOMPARE(copy.getAudioData().data(), first->getAudioData().data());
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not audio") << QByteArray("RIFF....WAVEjunk");
        QTest::newRow("empty") << QByteArray();
    }
    // Undecodable content ends the load as failed with 299, without a block.
    void failures() {
        QFETCH(QByteArray, content);
        const QString path = _dir.filePath(QString("bad%1.wav").arg(content.size()));
        QFile file(path);
        QVERIFY(file.open(QFile::WriteOnly));
        file.write(content);
        file.close();
        SharedSoundPointer sound = DependencyManager::get<SoundCache>()->getSound(QUrl::fromLocalFile(path));
        QSignalSpy failed(sound.data(), &Resource::failed);
        QVERIFY(waitDone(sound));
        QVERIFY(sound->isFailed());
        QVERIFY(!sound->isReady());
        QCOMPARE(sound->getDuration(), 0.0f);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).value<QNetworkReply::NetworkError>(), QNetworkReply::NetworkError(299));
    }

    // A sound nobody holds any more fails at once when its download ends.
    void goneBeforeDecoding() {
        HandFedSound sound(QUrl("file:///gone.wav"));
        QSignalSpy failed(&sound, &Resource::failed);
        sound.finishDownload(QByteArray(100, '\0'));
        QCOMPARE(failed.count(), 1);
        QVERIFY(sound.isFailed());
        QVERIFY(!sound.isReady());
    }

    // Every conversion gives a new wrapper; anything else converts to no sound.
    void scriptValues() {
        const QUrl url = wavFile("script.wav", 1, 2400);
        SharedSoundPointer sound = DependencyManager::get<SoundCache>()->getSound(url);
        QVERIFY(waitDone(sound));
        ScriptEnginePointer engine = newScriptEngine();
        registerSoundTypes(engine.get());
        ScriptValue value = scriptValueFromValue(engine.get(), sound);
        engine->globalObject().setProperty("sound", value);
        QCOMPARE(engine->evaluate("sound.downloaded").toBool(), true);
        QCOMPARE(float(engine->evaluate("sound.duration").toNumber()), 0.1f);
        QCOMPARE(scriptvalue_cast<SharedSoundPointer>(value).data(), sound.data());
        QVERIFY(scriptValueFromValue(engine.get(), sound).toQObject() != value.toQObject());

        ScriptValue none = scriptValueFromValue(engine.get(), SharedSoundPointer());
        engine->globalObject().setProperty("none", none);
        QCOMPARE(engine->evaluate("none.downloaded").toBool(), false);
        QCOMPARE(engine->evaluate("none.duration").toNumber(), 0.0);

        QObject other;
        for (const ScriptValue& notASound :
             {engine->evaluate("42"), engine->evaluate("({downloaded: true})"), engine->newQObject(&other)}) {
            SharedSoundPointer out = sound;
            QVERIFY(soundSharedPointerFromScriptValue(notASound, out));
            QVERIFY(out.isNull());
        }
    }
};

ZORB_TEST_MAIN(SoundCacheTests)
#include "SoundCacheTests.moc"
