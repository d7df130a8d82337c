// What scripts see of an avatar: its properties through the meta-object with their clamps, the
// ray result and avatar-entity map in script form, and the views of other avatars.

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <AvatarData.h>
#include <AvatarScriptTypes.h>
#include <HeadData.h>
#include <ScriptAvatarData.h>
#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptValue.h>

#include "AvatarMixerFixtures.h"
#include "AvatarTestFixtures.h"
#include "TestHome.h"

using namespace avatar_test;

namespace {

class OwnAvatar : public AvatarData {
public:
    bool isOwnAvatar() const override { return true; }
    bool isModelURLHiddenFromScript() const override { return hidden; }
    bool hidden{false};
    AvatarEntityMap getAvatarEntityData() const override { return entities; }
    void setAvatarEntityData(const AvatarEntityMap& data) override { entities = data; }
    AvatarEntityMap entities;
};

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QByteArray binaryJson(const QJsonObject& object) {
    return QJsonDocument(object).toBinaryData();
}
QJsonObject fromBinaryJson(const QByteArray& data) {
    return QJsonDocument::fromBinaryData(data).object();
}
QT_WARNING_POP

} // namespace

class AvatarScriptTests : public QObject {
    Q_OBJECT
private:
    ScriptEnginePointer _engine;

private slots:
    void init() {
        _engine = newScriptEngine();
        registerAvatarTypes(_engine.get());
    }
    void cleanup() { _engine.reset(); }

    void clampedProperties_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<float>("written");
        QTest::addColumn<float>("read");
        QTest::newRow("head pitch") << "headPitch" << 100.0f << 60.0f;
        QTest::newRow("head yaw") << "headYaw" << -200.0f << -180.0f;
        QTest::newRow("head roll") << "headRoll" << 70.0f << 50.0f;
        QTest::newRow("head roll within") << "headRoll" << -20.0f << -20.0f;
        QTest::newRow("scale") << "scale" << 5000.0f << 1000.0f;
    }
    void clampedProperties() {
        QFETCH(QString, property);
        QFETCH(float, written);
        QFETCH(float, read);
        AvatarData avatar;
        QVERIFY(avatar.setProperty(qPrintable(property), written));
        QCOMPARE(avatar.property(qPrintable(property)).toFloat(), read);
    }

    // The meta-object carries the script interface: these resolve by name.
    void scriptInterface_data() {
        QTest::addColumn<QByteArray>("signature");
        for (const char* signature :
             {"sendAvatarDataPacket(bool)", "sendIdentityPacket()", "setSessionUUID(QUuid)", "resetLastSent()",
              "getAbsoluteJointRotationInObjectFrame(int)", "getTargetScale()", "getDomainMinScale()", "getHeight()",
              "setHandState(char)", "setJointRotation(QString,glm::quat)", "getJointRotations()",
              "setBlendshape(QString,float)", "clearAvatarEntity(QUuid)", "getAvatarEntityData()", "getDataRate()",
              "getUpdateRate(QString)", "setForceFaceTrackerConnected(bool)"}) {
            QTest::newRow(signature) << QByteArray(signature);
        }
    }
    void scriptInterface() {
        QFETCH(QByteArray, signature);
        QVERIFY(AvatarData::staticMetaObject.indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0);
    }

    void bodyAngles() {
        AvatarData avatar;
        avatar.setWorldOrientation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
        QVERIFY(qAbs(avatar.property("bodyYaw").toFloat() - 90.0f) < 1e-3f);
        avatar.setWorldOrientation(glm::quat(glm::radians(glm::vec3(10.0f, 40.0f, -5.0f))));
        avatar.setProperty("bodyYaw", 0.0f);
        QVERIFY(qAbs(avatar.getBodyPitch() - 10.0f) < 1e-3f);
        QVERIFY(qAbs(avatar.getBodyRoll() + 5.0f) < 1e-3f);
        QVERIFY(qAbs(avatar.getBodyYaw()) < 1e-3f);
    }

    // The model URL reaches scripts only for the own avatar, and only when not hidden from them.
    void modelUrlVisibility() {
        const QUrl url("https://example.com/me.fst");
        AvatarData other;
        other.setSkeletonModelURL(url);
        QCOMPARE(other.property("skeletonModelURL").toString(), QString());
        OwnAvatar own;
        own.setSkeletonModelURL(url);
        QCOMPARE(own.property("skeletonModelURL").toString(), url.toString());
        own.hidden = true;
        QCOMPARE(own.property("skeletonModelURL").toString(), QString());
    }

    void changesThatSignal() {
        AvatarData avatar;
        QSignalSpy snapping(&avatar, &AvatarData::lookAtSnappingChanged);
        avatar.setProperty("lookAtSnappingEnabled", true);
        QCOMPARE(snapping.count(), 0);
        avatar.setProperty("lookAtSnappingEnabled", false);
        QCOMPARE(snapping.count(), 1);
        QVERIFY(avatar.isIdentityDirty());
        QCOMPARE(avatar.getDataRate(), avatar.getDataRate(""));
        QCOMPARE(avatar.getUpdateRate("farGrabJointRate"), 0.0f);
    }

    // Turning scripted blendshapes off sends one full record first; off while off sends nothing.
    void scriptedBlendshapesOff() {
        FakeMixerLink link;
        AvatarData avatar;
        avatar.setAvatarMixerLink(&link);
        avatar.setRandomDraw([] { return 0.5f; });
        avatar.setProperty("hasScriptedBlendshapes", false);
        QVERIFY(link.sent.isEmpty());
        avatar.setProperty("hasScriptedBlendshapes", true);
        QVERIFY(link.sent.isEmpty());
        avatar.setProperty("hasScriptedBlendshapes", false);
        QCOMPARE(link.sent.size(), 1);
        QCOMPARE(int(link.sent[0].type), int(PacketType::AvatarData));
        QVERIFY(!avatar.getHeadData()->getHasScriptedBlendshapes());
        // Sequence number, then a record that carries every section.
        AvatarData reader;
        QCOMPARE(reader.readFromBuffer(link.sent[0].payload.mid(2)), link.sent[0].payload.size() - 2);
    }

    void rayResult() {
        RayToAvatarIntersectionResult fresh;
        QCOMPARE(fresh.distance, 3.4028235e38f);
        QCOMPARE(fresh.jointIndex, -1);
        RayToAvatarIntersectionResult fromEmpty;
        QVERIFY(RayToAvatarIntersectionResultFromScriptValue(_engine->evaluate("({})"), fromEmpty));
        QVERIFY(!fromEmpty.intersects);
        QVERIFY(fromEmpty.avatarID.isNull());
        QCOMPARE(fromEmpty.distance, 0.0f);
        QCOMPARE(fromEmpty.face, UNKNOWN_FACE);
        QCOMPARE(fromEmpty.jointIndex, 0);
        QCOMPARE(fromEmpty.surfaceNormal, glm::vec3(0.0f, 1.0f, 0.0f));
        QVERIFY(fromEmpty.extraInfo.isEmpty());

        RayToAvatarIntersectionResult hit;
        hit.intersects = true;
        hit.avatarID = QUuid::createUuid();
        hit.distance = 2.5f;
        hit.face = MAX_Y_FACE;
        hit.intersection = glm::vec3(1.0f, 2.0f, 3.0f);
        hit.jointIndex = 4;
        hit.extraInfo = {{"subMeshIndex", 2}};
        ScriptValue value = RayToAvatarIntersectionResultToScriptValue(_engine.get(), hit);
        QCOMPARE(value.property("face").toString(), QString("MAX_Y_FACE"));
        RayToAvatarIntersectionResult back;
        QVERIFY(RayToAvatarIntersectionResultFromScriptValue(value, back));
        QCOMPARE(back.avatarID, hit.avatarID);
        QCOMPARE(back.face, MAX_Y_FACE);
        QCOMPARE(back.intersection, hit.intersection);
        QCOMPARE(back.jointIndex, 4);
        QCOMPARE(back.extraInfo.value("subMeshIndex").toInt(), 2);
    }

    void avatarEntityMapRoundTrip() {
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        AvatarEntityMap map;
        map[first] = binaryJson({{"name", "hat"}, {"visible", true}});
        map[second] = binaryJson({{"dimensions", QJsonObject{{"x", 1.0}}}});
        ScriptValue object = AvatarEntityMapToScriptValue(_engine.get(), map);
        QCOMPARE(object.getPropertyNames().size(), 2);
        QCOMPARE(object.property(first.toString()).property("name").toString(), QString("hat"));

        AvatarEntityMap back;
        QVERIFY(AvatarEntityMapFromScriptValue(object, back));
        QCOMPARE(back.keys(), map.keys());
        QCOMPARE(fromBinaryJson(back[first]), fromBinaryJson(map[first]));
        QCOMPARE(fromBinaryJson(back[second]), fromBinaryJson(map[second]));

        // A payload that is not binary JSON still gives a property.
        AvatarEntityMap bad{{first, QByteArray("not json")}};
        ScriptValue badObject = AvatarEntityMapToScriptValue(_engine.get(), bad);
        QVERIFY(badObject.property(first.toString()).isObject());
    }

    // Scripts hand maps to native methods and get them back through the registered conversion;
    // names that are no entity ID are left out rather than stored under the null ID.
    void avatarEntityMapThroughScripts() {
        OwnAvatar avatar;
        const QUuid id = QUuid::createUuid();
        _engine->globalObject().setProperty("avatar", _engine->newQObject(&avatar));
        _engine->globalObject().setProperty("id", id.toString());
        _engine->evaluate("var map = {}; map[id] = {name: 'hat', dimensions: {x: 0.5}}; map['not an id'] = {name: 'x'};"
                          "avatar.setAvatarEntityData(map);");
        QCOMPARE(avatar.entities.keys(), QList<QUuid>{id});
        const QJsonObject stored = fromBinaryJson(avatar.entities[id]);
        QCOMPARE(stored.value("name").toString(), QString("hat"));
        QCOMPARE(stored.value("dimensions").toObject().value("x").toDouble(), 0.5);
        QCOMPARE(_engine->evaluate("avatar.getAvatarEntityData()[id].dimensions.x").toNumber(), 0.5);
        QCOMPARE(_engine->evaluate("Object.keys(avatar.getAvatarEntityData()).length").toInt32(), 1);
    }

    // A script's view is the engine's; scripts can't hand one back.
    void viewsInScripts() {
        auto avatar = std::make_shared<AvatarData>();
        avatar->setDisplayName("someone");
        ScriptValue view = scriptValueFromValue<ScriptAvatarData*>(_engine.get(), new ScriptAvatarData(avatar));
        _engine->globalObject().setProperty("view", view);
        QCOMPARE(_engine->evaluate("view.displayName").toString(), QString("someone"));
        QCOMPARE(_engine->evaluate("view.getJointIndex('_FARGRAB_MOUSE')").toInt32(), 0xFFF6);
        QCOMPARE(scriptvalue_cast<ScriptAvatarData*>(view), nullptr);
        avatar.reset();
        QCOMPARE(_engine->evaluate("view.displayName").toString(), QString());
    }
};

ZORB_TEST_MAIN(AvatarScriptTests)
#include "AvatarScriptTests.moc"
