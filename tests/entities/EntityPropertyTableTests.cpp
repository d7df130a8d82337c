#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTextStream>

#include "EntityPropertyDescription.h"
#include "EntityPropertyInfo.h"
#include "EntityPropertyList.h"
#include "TestHome.h"

namespace {

struct ListedProperty {
    QString section;
    int number;
    QString constant;
    QStringList names;
};

// The numbers, constants and names as the property lists give them, kept apart from the table.
QVector<ListedProperty> listedProperties() {
    QFile file(qEnvironmentVariable("ZORB_TEST_DATA") + "/property-numbers.txt");
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QVector<ListedProperty> result;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        QStringList fields = line.split(' ');
        ListedProperty listed{fields[0], fields[1].toInt(), fields[2], fields.mid(3)};
        result.append(listed);
    }
    return result;
}

QString upperSnake(const QString& name) {
    QString result;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isUpper() && i > 0) {
            const QChar previous = name[i - 1];
            const bool nextIsLower = i + 1 < name.size() && name[i + 1].isLower();
            if (previous.isLower() || previous.isDigit() || (previous.isUpper() && nextIsLower)) {
                result += '_';
            }
        }
        result += c.toUpper();
    }
    return result;
}

// PROP_ plus the name in upper snake case; a group member drops a leading repeat of the group word.
QString constantFor(const QString& scriptName) {
    const int point = scriptName.indexOf('.');
    if (point < 0) {
        return "PROP_" + upperSnake(scriptName);
    }
    const QString group = scriptName.left(point);
    QString member = scriptName.mid(point + 1);
    if (member.size() > group.size() && member.startsWith(group) && member[group.size()].isUpper()) {
        member = member.mid(group.size());
        member[0] = member[0].toLower();
    }
    return "PROP_" + upperSnake(group) + "_" + upperSnake(member);
}

EntityTypes::EntityType firstTypeOf(const QString& section) {
    static const QHash<QString, EntityTypes::EntityType> types{
        {"Common", EntityTypes::Box},
        {"ParticleEffect", EntityTypes::ParticleEffect},
        {"ProceduralParticleEffect", EntityTypes::ProceduralParticleEffect},
        {"Model", EntityTypes::Model},
        {"Light", EntityTypes::Light},
        {"Text", EntityTypes::Text},
        {"Zone", EntityTypes::Zone},
        {"PolyVox", EntityTypes::PolyVox},
        {"Web", EntityTypes::Web},
        {"PolyLine", EntityTypes::PolyLine},
        {"Shape", EntityTypes::Box},
        {"Material", EntityTypes::Material},
        {"Image", EntityTypes::Image},
        {"Grid", EntityTypes::Grid},
        {"Gizmo", EntityTypes::Gizmo},
        {"Sound", EntityTypes::Sound},
    };
    return types.value(section, EntityTypes::Unknown);
}

} // namespace

class EntityPropertyTableTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every listed number, constant and name is in the table, in the same order, and nothing more.
    void tableMatchesTheLists() {
        const QVector<ListedProperty> listed = listedProperties();
        QCOMPARE(listed.size(), 287);
        QCOMPARE(EntityPropertyDescriptions::count(), listed.size());
        const EntityPropertyDescription* description = EntityPropertyDescriptions::begin();
        for (const ListedProperty& property : listed) {
            QCOMPARE(int(description->number), property.number);
            QCOMPARE(QString(description->constant), property.constant);
            QCOMPARE(QString(description->scriptName), property.names.first());
            const EntityTypes::EntityType type =
                property.number < 73 ? EntityTypes::Box : firstTypeOf(property.section);
            if (property.section != "Common") {
                QVERIFY2(description->isCarriedBy(type), qPrintable(property.constant));
            }
            ++description;
        }
    }

    void constantsFollowTheNamingRule() {
        for (auto d = EntityPropertyDescriptions::begin(); d != EntityPropertyDescriptions::end(); ++d) {
            QCOMPARE(QString(d->constant), constantFor(d->scriptName));
        }
        QCOMPARE(constantFor("queryAACube"), QString("PROP_QUERY_AA_CUBE"));
        QCOMPARE(constantFor("grab.grabbable"), QString("PROP_GRAB_GRABBABLE"));
        QCOMPARE(constantFor("haze.hazeRange"), QString("PROP_HAZE_RANGE"));
    }

    void enumerationValues() {
        QCOMPARE(int(PROP_SIMULATION_OWNER), 2);
        QCOMPARE(int(PROP_QUERY_AA_CUBE), 20);
        QCOMPARE(int(PROP_GRAB_EQUIPPABLE_INDICATOR_OFFSET), 41);
        QCOMPARE(int(PROP_LINE_POINTS), 84);
        QCOMPARE(int(PROP_MAX_PARTICLES), 85);
        QCOMPARE(int(PROP_SOUND_URL), 85);
        QCOMPARE(int(PROP_AMBIENT_OCCLUSION_MODE), 138);
        QCOMPARE(int(PROP_AFTER_LAST_ITEM), 139);
        QCOMPARE(sizeof(EntityPropertyList), size_t(2));
        // 198 top-level properties and 89 group members over 137 numbers.
        QSet<int> numbers;
        int groupMembers = 0;
        for (auto d = EntityPropertyDescriptions::begin(); d != EntityPropertyDescriptions::end(); ++d) {
            numbers.insert(d->number);
            groupMembers += d->group != PropertyGroupId::NoGroup;
        }
        QCOMPARE(numbers.size(), 137);
        QCOMPARE(*std::min_element(numbers.begin(), numbers.end()), 2);
        QCOMPARE(*std::max_element(numbers.begin(), numbers.end()), 138);
        QCOMPARE(groupMembers, 89);
    }

    // A number from 85 up means one property per type; the same name gives the same number in any.
    void numbersNeedTheirType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("model 85") << int(EntityTypes::Model) << 85 << "modelURL";
        QTest::newRow("zone 85") << int(EntityTypes::Zone) << 85 << "keyLight.color";
        QTest::newRow("box 85") << int(EntityTypes::Box) << 85 << "shape";
        QTest::newRow("sphere 85") << int(EntityTypes::Sphere) << 85 << "shape";
        QTest::newRow("gizmo 86") << int(EntityTypes::Gizmo) << 86 << "ring.startAngle";
        QTest::newRow("zone 96") << int(EntityTypes::Zone) << 96 << "haze.hazeRange";
        QTest::newRow("model 96") << int(EntityTypes::Model) << 96 << "animation.url";
        QTest::newRow("light 75") << int(EntityTypes::Light) << 75 << "color";
        QTest::newRow("any 12") << int(EntityTypes::Sound) << 12 << "position";
        QTest::newRow("line has no 85") << int(EntityTypes::Line) << 85 << "";
        QTest::newRow("model has no alpha") << int(EntityTypes::Model) << 76 << "";
        QTest::newRow("sound has no 93") << int(EntityTypes::Sound) << 93 << "";
        QTest::newRow("unknown type") << int(EntityTypes::Unknown) << 12 << "";
        QTest::newRow("reserved") << int(EntityTypes::Box) << 1 << "";
        QTest::newRow("after last") << int(EntityTypes::Zone) << 139 << "";
        QTest::newRow("type out of range") << 19 << 12 << "";
    }
    void numbersNeedTheirType() {
        QFETCH(int, type);
        QFETCH(int, number);
        QFETCH(QString, name);
        const EntityPropertyDescription* found =
            EntityPropertyDescriptions::find(EntityTypes::EntityType(type), number);
        QCOMPARE(found ? QString(found->scriptName) : QString(), name);
    }

    void namesAndAliases() {
        // 290 property names (three of them aliases) and 12 group words.
        QCOMPARE(EntityPropertyInfoTable::size(), 302);
        for (const auto& alias : {std::make_pair("ignoreForCollisions", 54), std::make_pair("collidesWith", 55),
                                  std::make_pair("collisionWillMove", 56)}) {
            EntityPropertyInfo info;
            QVERIFY(EntityPropertyInfoTable::lookup(alias.first, info));
            QCOMPARE(info.propertyEnum(), alias.second);
            // An alias is no property of its own.
            QVERIFY(!EntityPropertyDescriptions::find(QString(alias.first)));
        }
        QCOMPARE(QString(EntityPropertyDescriptions::find(QString("collisionless"))->constant),
                 QString("PROP_COLLISIONLESS"));
    }

    void flagsOfTheTable() {
        using namespace EntityPropertyFlagBits;
        auto find = [](const char* name) { return EntityPropertyDescriptions::find(QString(name)); };
        QVERIFY(find("modelURL")->hasFlag(GuardedUrl));
        QVERIFY(find("grab.equippableIndicatorURL")->hasFlag(GuardedUrl));
        QVERIFY(!find("soundURL")->hasFlag(GuardedUrl));
        for (const char* name : {"created", "lastEditedBy", "entityHostType", "owningAvatarID", "actionData"}) {
            QVERIFY2(find(name)->hasFlag(ReadOnly), name);
        }
        for (const char* name : {"entityHostType", "owningAvatarID", "isVisibleInSecondaryCamera", "localPosition",
                                 "localRotation", "localVelocity", "localAngularVelocity", "localDimensions"}) {
            QVERIFY2(find(name)->hasFlag(NotInEdit) && find(name)->wire == WireForm::None, name);
        }
        QCOMPARE(find("simulationOwner")->wire, WireForm::Owner);
        QCOMPARE(find("tags")->wire, WireForm::StringSet);
        QCOMPARE(find("jointRotations")->wire, WireForm::QuatList);
        QCOMPARE(find("renderWithZones")->wire, WireForm::UuidList);
        QCOMPARE(find("dpi")->wire, WireForm::U16);
        QCOMPARE(find("maxParticles")->reader, ScriptReader::U32Text);
        QCOMPARE(find("xNNeighborID")->dump, PropertyDumpKind::EntityId);
        QCOMPARE(find("lifetime")->dump, PropertyDumpKind::Seconds);
        QCOMPARE(find("haze.hazeColor")->group, PropertyGroupId::haze);
        QCOMPARE(QString(EntityPropertyDescriptions::groupWord(PropertyGroupId::ambientOcclusion)),
                 QString("ambientOcclusion"));
    }
};

ZORB_TEST_MAIN(EntityPropertyTableTests)
#include "EntityPropertyTableTests.moc"
