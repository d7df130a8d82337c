#include <QtCore/QMetaProperty>
#include <QtTest/QtTest>

#include <ScriptEngine.h>
#include <ScriptValue.h>

#include "AudioEffectOptions.h"
#include "AudioEffectOptionsScripting.h"
#include "TestHome.h"

class AudioEffectOptionsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void propertiesInOrder();
    void fromArguments_data();
    void fromArguments();
    void copiesAndVariants();
    void fromScripts();
};

// Scripts build options with or without `new`; values handed to native code convert whether they
// are wrapped options or plain objects, taking numbers only.
void AudioEffectOptionsTests::fromScripts() {
    ScriptEnginePointer engine = newScriptEngine();
    registerAudioEffectOptionsType(engine.get());
    registerAudioEffectOptionsConstructor(engine.get());

    const ScriptValue made =
        engine->evaluate("var a = new AudioEffectOptions({reverbTime: 4, roomSize: 80, density: 'thick'});"
                         "[a.reverbTime, a.roomSize, a.density, a.wetDryMix, AudioEffectOptions().bandwidth, "
                         "AudioEffectOptions.length]");
    QCOMPARE(made.toVariant().toList(), QVariantList({4.0, 80.0, 100.0, 50.0, 10000.0, 0}));

    const int type = qMetaTypeId<AudioEffectOptions>();
    const QVariant fromWrapped = engine->convert(engine->evaluate("a"), type);
    QCOMPARE(fromWrapped.userType(), type);
    QCOMPARE(fromWrapped.value<AudioEffectOptions>().getRoomSize(), 80.0f);
    const QVariant fromPlain = engine->convert(engine->evaluate("({wetDryMix: 10, roomSize: 'x'})"), type);
    QCOMPARE(fromPlain.value<AudioEffectOptions>().getWetDryMix(), 10.0f);
    QCOMPARE(fromPlain.value<AudioEffectOptions>().getRoomSize(), 50.0f);
    const QVariant fromNumber = engine->convert(engine->newValue(3), type);
    QCOMPARE(fromNumber.value<AudioEffectOptions>().getReverbTime(), 2.0f);
}

void AudioEffectOptionsTests::propertiesInOrder() {
    const QStringList names = {
        "bandwidth", "preDelay", "lateDelay",    "reverbTime",    "earlyDiffusion", "lateDiffusion", "roomSize",
        "density",   "bassMult", "bassFreq",     "highGain",      "highFreq",       "modRate",       "modDepth",
        "earlyGain", "lateGain", "earlyMixLeft", "earlyMixRight", "lateMixLeft",    "lateMixRight",  "wetDryMix"};
    const QList<float> defaults = {10000, 20,   0,  2, 100, 100, 50, 100, 1.5f, 250, -6,
                                   3000,  2.3f, 50, 0, 0,   20,  20, 90,  90,   50};
    AudioEffectOptions options;
    const QMetaObject* meta = options.metaObject();
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 21);
    for (int i = 0; i < 21; ++i) {
        const QMetaProperty property = meta->property(meta->propertyOffset() + i);
        QCOMPARE(QString(property.name()), names[i]);
        QCOMPARE(property.userType(), int(QMetaType::Float));
        QVERIFY(property.isReadable() && property.isWritable());
        QCOMPARE(property.read(&options).toFloat(), defaults[i]);
        QVERIFY(property.write(&options, 1234.5f));
        QCOMPARE(property.read(&options).toFloat(), 1234.5f);
    }
    // Setters store anything, unchecked.
    options.setWetDryMix(-1e9f);
    QCOMPARE(options.getWetDryMix(), -1e9f);
    QVERIFY(options.parent() == nullptr);
}

void AudioEffectOptionsTests::fromArguments_data() {
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<float>("reverbTime");
    QTest::addColumn<float>("roomSize");
    QTest::addColumn<float>("wetDryMix");
    QTest::newRow("empty") << QVariantMap() << 2.0f << 50.0f << 50.0f;
    QTest::newRow("two numbers") << QVariantMap{{"reverbTime", 4}, {"roomSize", 80.0}} << 4.0f << 80.0f << 50.0f;
    QTest::newRow("string is not a number")
        << QVariantMap{{"reverbTime", "4"}, {"wetDryMix", 10}} << 2.0f << 50.0f << 10.0f;
    QTest::newRow("boolean and null") << QVariantMap{{"roomSize", true}, {"reverbTime", QVariant()}} << 2.0f << 50.0f
                                      << 50.0f;
    QTest::newRow("unknown keys ignored")
        << QVariantMap{{"reverb", 9}, {"RoomSize", 9}, {"wetDryMix", 70.5}} << 2.0f << 50.0f << 70.5f;
}

void AudioEffectOptionsTests::fromArguments() {
    QFETCH(QVariantMap, arguments);
    QFETCH(float, reverbTime);
    QFETCH(float, roomSize);
    QFETCH(float, wetDryMix);
    const AudioEffectOptions options(arguments);
    QCOMPARE(options.getReverbTime(), reverbTime);
    QCOMPARE(options.getRoomSize(), roomSize);
    QCOMPARE(options.getWetDryMix(), wetDryMix);
    QCOMPARE(options.getBandwidth(), 10000.0f);
    QCOMPARE(options.getHighGain(), -6.0f);
}

void AudioEffectOptionsTests::copiesAndVariants() {
    AudioEffectOptions options(QVariantMap{{"density", 33}});
    QObject parent;
    options.setParent(&parent);
    const AudioEffectOptions copy(options);
    QCOMPARE(copy.getDensity(), 33.0f);
    QVERIFY(copy.parent() == nullptr);
    options.setParent(nullptr);

    QCOMPARE(QMetaType::type("AudioEffectOptions"), qMetaTypeId<AudioEffectOptions>());
    const QVariant variant = QVariant::fromValue(copy);
    QCOMPARE(variant.value<AudioEffectOptions>().getDensity(), 33.0f);

    // A later assignment starts from the defaults again.
    AudioEffectOptions target(QVariantMap{{"preDelay", 99}});
    target.assignFrom(QVariantMap{{"lateGain", -3}});
    QCOMPARE(target.getPreDelay(), 20.0f);
    QCOMPARE(target.getLateGain(), -3.0f);
}

ZORB_TEST_MAIN(AudioEffectOptionsTests)
#include "AudioEffectOptionsTests.moc"
