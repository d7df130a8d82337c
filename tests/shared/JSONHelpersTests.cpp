#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "JSONHelpers.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"

class JobConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(int level MEMBER level)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(glm::vec3 color MEMBER color)
    Q_PROPERTY(glm::quat orientation MEMBER orientation)
    Q_PROPERTY(glm::vec4 bounds MEMBER bounds)
public:
    explicit JobConfig(const QString& name, QObject* parent = nullptr) : QObject(parent) { setObjectName(name); }
    int level{3};
    bool enabled{true};
    QString label{"job"};
    glm::vec3 color{1, 0.5f, 0};
    glm::quat orientation{1, 0, 0, 0};
    glm::vec4 bounds{1, 2, 3, 4};
};

// Has no properties of its own, so writes nothing unless its children do.
class EmptyConfig : public QObject {
    Q_OBJECT
};

class JSONHelpersTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readVec3_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<glm::vec3>("expected");
        QTest::newRow("number") << QJsonValue(2.5) << glm::vec3(2.5f);
        QTest::newRow("short array") << QJsonValue(QJsonArray{1, 2}) << glm::vec3(1, 2, 0);
        QTest::newRow("long array") << QJsonValue(QJsonArray{1, 2, 3, 4}) << glm::vec3(1, 2, 3);
        QTest::newRow("non-numbers") << QJsonValue(QJsonArray{"a", true, 3}) << glm::vec3(0, 0, 3);
        QTest::newRow("text") << QJsonValue("text") << glm::vec3(0.0f);
        QTest::newRow("object") << QJsonValue(QJsonObject{{"x", 1}}) << glm::vec3(0.0f);
    }
    void readVec3() {
        QFETCH(QJsonValue, value);
        QFETCH(glm::vec3, expected);
        QCOMPARE(readVec3Json(value), expected);
    }

    void quaternions() {
        QCOMPARE(readQuatJson(QJsonArray{0, 0.7071}), glm::quat(1.0f, 0.0f, 0.7071f, 0.0f));
        QCOMPARE(readQuatJson(QJsonValue(1.0)), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        QCOMPARE(readQuatJson(QJsonArray{0, 0, 0, 3}), glm::quat(3.0f, 0.0f, 0.0f, 0.0f));
        QCOMPARE(writeQuatJson(glm::quat(4.0f, 1.0f, 2.0f, 3.0f)), (QJsonArray{1, 2, 3, 4}));
        QCOMPARE(writeVec3Json(glm::vec3(1, 2, 3)), (QJsonArray{1, 2, 3}));
    }

    void variantToJsonByType() {
        QCOMPARE(variantToJson(QVariant(), qMetaTypeId<glm::quat>()), QJsonValue(QJsonArray{0, 0, 0, 1}));
        QCOMPARE(variantToJson(QVariant(), qMetaTypeId<glm::vec3>()), QJsonValue(QJsonArray{0, 0, 0}));
        QCOMPARE(variantToJson(QVariant::fromValue(glm::vec4(1, 2, 3, 4)), qMetaTypeId<glm::vec4>()),
                 QJsonValue(QJsonArray{1, 2, 3, 4}));
        QCOMPARE(variantToJson(QVariant(5), QMetaType::Int), QJsonValue(5));
    }

    void objectTreeRoundTrip() {
        JobConfig root("root");
        JobConfig* child = new JobConfig("child", &root);
        EmptyConfig* empty = new EmptyConfig;
        empty->setObjectName("empty");
        empty->setParent(&root);
        child->level = 7;
        child->color = glm::vec3(0, 1, 0);

        QJsonObject json = objectToJson(&root).toObject();
        QVERIFY(!json.contains("objectName")); // inherited properties are not written
        QVERIFY(!json.contains("empty"));
        QCOMPARE(json["level"], QJsonValue(3));
        QCOMPARE(json["color"], QJsonValue(QJsonArray{1, 0.5, 0}));
        QCOMPARE(json["orientation"], QJsonValue(QJsonArray{0, 0, 0, 1}));
        QCOMPARE(json["child"].toObject()["level"], QJsonValue(7));

        JobConfig copy("root");
        JobConfig* copyChild = new JobConfig("child", &copy);
        QJsonObject edits = json;
        edits["level"] = 11;
        edits["enabled"] = false;
        edits["label"] = "renamed";
        edits["extra"] = 1.5;
        edits["missing"] = QJsonObject{{"level", 99}};
        objectFromJson(edits, &copy);
        QCOMPARE(copy.level, 11);
        QCOMPARE(copy.enabled, false);
        QCOMPARE(copy.label, QString("renamed"));
        QCOMPARE(copyChild->level, 7);
        QVERIFY(copy.property("extra").isValid());
        QVERIFY(!copy.findChild<QObject*>("missing"));
    }

    void childrenOnlyDirect() {
        JobConfig root("root");
        JobConfig* middle = new JobConfig("middle", &root);
        JobConfig* deep = new JobConfig("deep", middle);
        objectFromJson(QJsonObject{{"deep", QJsonObject{{"level", 42}}}}, &root);
        QCOMPARE(deep->level, 3);
        objectFromJson(QJsonValue(5), &root);
        QCOMPARE(root.level, 3);
    }
};

ZORB_TEST_MAIN(JSONHelpersTests)
#include "JSONHelpersTests.moc"
