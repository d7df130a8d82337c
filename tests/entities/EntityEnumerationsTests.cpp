#include "EntityEnumerations.h"
#include "TestHome.h"

namespace {
using NameFunction = QString (*)(uint8_t);
using LookupFunction = bool (*)(const QString&, uint8_t&);

struct Enumeration {
    NameFunction name;
    LookupFunction lookup;
    QStringList names;
    // Values 0 to tableSize - 1 are found by name.
    int tableSize;
};
} // namespace
Q_DECLARE_METATYPE(Enumeration)

class EntityEnumerationsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothWays_data() {
        QTest::addColumn<Enumeration>("enumeration");
        auto row = [](const char* tag, NameFunction name, LookupFunction lookup, QStringList names,
                      int tableSize = -1) {
            QTest::newRow(tag) << Enumeration{name, lookup, names, tableSize < 0 ? int(names.size()) : tableSize};
        };
        row("EntityShape", getNameForEntityShape, entityShapeFromName,
            {"Triangle", "Quad", "Hexagon", "Octagon", "Circle", "Cube", "Sphere", "Tetrahedron", "Octahedron",
             "Dodecahedron", "Icosahedron", "Torus", "Cone", "Cylinder"});
        row("ShapeType", getNameForShapeType, shapeTypeFromName,
            {"none", "box", "sphere", "capsule-x", "capsule-y", "capsule-z", "cylinder-x", "cylinder-y", "cylinder-z",
             "hull", "plane", "compound", "simple-hull", "simple-compound", "static-mesh", "ellipsoid", "circle",
             "multisphere"},
            17);
        row("BillboardMode", getNameForBillboardMode, billboardModeFromName, {"none", "yaw", "full"});
        row("MirrorMode", getNameForMirrorMode, mirrorModeFromName, {"none", "mirror", "portal"});
        row("RenderLayer", getNameForRenderLayer, renderLayerFromName, {"world", "front", "hud"});
        row("PrimitiveMode", getNameForPrimitiveMode, primitiveModeFromName, {"solid", "lines"});
        row("MaterialMappingMode", getNameForMaterialMappingMode, materialMappingModeFromName,
            {"uv", "projected", "triplanar"});
        row("WebInputMode", getNameForWebInputMode, webInputModeFromName, {"touch", "mouse"});
        row("GizmoType", getNameForGizmoType, gizmoTypeFromName, {"ring"});
        row("TextEffect", getNameForTextEffect, textEffectFromName, {"none", "outline", "outline fill", "shadow"});
        row("TextAlignment", getNameForTextAlignment, textAlignmentFromName, {"left", "center", "right"});
        row("TextVerticalAlignment", getNameForTextVerticalAlignment, textVerticalAlignmentFromName,
            {"top", "bottom", "center"});
        row("ComponentMode", getNameForComponentMode, componentModeFromName, {"inherit", "disabled", "enabled"});
        row("AvatarPriorityMode", getNameForAvatarPriorityMode, avatarPriorityModeFromName,
            {"inherit", "crowd", "hero"});
        row("PulseMode", getNameForPulseMode, pulseModeFromName, {"none", "in", "out"});
        row("TonemappingCurve", getNameForTonemappingCurve, tonemappingCurveFromName,
            {"rgb", "srgb", "reinhard", "filmic"});
        row("AmbientOcclusionTechnique", getNameForAmbientOcclusionTechnique, ambientOcclusionTechniqueFromName,
            {"ssao", "hbao"});
    }
    void bothWays() {
        QFETCH(Enumeration, enumeration);
        const bool capitalised = enumeration.names.first() == "Triangle";
        for (int value = 0; value < enumeration.names.size(); ++value) {
            const QString name = enumeration.names[value];
            QCOMPARE(enumeration.name(uint8_t(value)), name);
            uint8_t found = 200;
            const bool inTable = value < enumeration.tableSize;
            QCOMPARE(enumeration.lookup(name, found), inTable);
            QCOMPARE(int(found), inTable ? value : 200);
            // Lower-cased before matching, except the capitalised shape names, matched as given.
            uint8_t upper = 200;
            QCOMPARE(enumeration.lookup(name.toUpper(), upper), inTable && !capitalised);
            QCOMPARE(int(upper), inTable && !capitalised ? value : 200);
        }
        // Out of range: the name of value 0.
        for (int value : {int(enumeration.names.size()), 100, 255}) {
            QCOMPARE(enumeration.name(uint8_t(value)), enumeration.names.first());
        }
        // Unknown names, blanks and near misses are ignored.
        for (const char* text : {"", "unknown", " none", "none ", "ring-x"}) {
            uint8_t untouched = 200;
            QVERIFY(!enumeration.lookup(text, untouched));
            QCOMPARE(int(untouched), 200);
        }
    }

    void caseRules() {
        uint8_t value = 0;
        QVERIFY(entityShapeFromName("Cube", value));
        QCOMPARE(int(value), 5);
        QVERIFY(!entityShapeFromName("cube", value));
        QVERIFY(shapeTypeFromName("Compound", value));
        QCOMPARE(int(value), 11);
        QVERIFY(webInputModeFromName("Mouse", value));
        QCOMPARE(int(value), 1);
        QVERIFY(textEffectFromName("OutLine FILL", value));
        QCOMPARE(int(value), 2);
        QVERIFY(textVerticalAlignmentFromName("center", value));
        QCOMPARE(int(value), 2);
        QVERIFY(textAlignmentFromName("center", value));
        QCOMPARE(int(value), 1);
        QVERIFY(componentModeFromName("DiSaBlEd", value));
        QCOMPARE(int(value), 1);
    }

    void hostType() {
        QCOMPARE(getNameForEntityHostType(0), QString("domain"));
        QCOMPARE(getNameForEntityHostType(2), QString("local"));
        QCOMPARE(getNameForEntityHostType(5), QString());
        uint8_t value = 0;
        QVERIFY(entityHostTypeFromName("avatar", value));
        QCOMPARE(int(value), 1);
        QVERIFY(!entityHostTypeFromName("Avatar", value));
        QVERIFY(!entityHostTypeFromName("", value));
        QCOMPARE(int(value), 1);
    }

    void collisionMask_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mask");
        QTest::newRow("two") << "static,myAvatar" << 9;
        QTest::newRow("blank after comma") << "static, myAvatar" << 1;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("unknown") << "walls" << 0;
        QTest::newRow("case") << "Static" << 0;
        QTest::newRow("all") << "static,dynamic,kinematic,myAvatar,otherAvatar," << 31;
        QTest::newRow("repeated") << "dynamic,dynamic,,," << 2;
    }
    void collisionMask() {
        QFETCH(QString, text);
        QFETCH(int, mask);
        QCOMPARE(int(collisionMaskFromString(text)), mask);
        // Every non-empty text form ends with a comma and reads back to the same mask.
        const QString written = collisionMaskToString(uint16_t(mask));
        QCOMPARE(int(collisionMaskFromString(written)), mask);
        QVERIFY(written.isEmpty() || written.endsWith(','));
    }

    void collisionMaskShowsNamedBitsOnly() {
        QCOMPARE(collisionMaskToString(9), QString("static,myAvatar,"));
        QCOMPARE(collisionMaskToString(32 | 2), QString("dynamic,"));
        QCOMPARE(int(collisionMaskFromString(collisionMaskToString(32 | 2))), 2);
        QCOMPARE(collisionMaskToString(0), QString());
    }

    void tags() {
        const QSet<QString> set = tagsFromList({"a", "B", "a", ""});
        QCOMPARE(set, (QSet<QString>{"a", "B", ""}));
        QStringList list = tagsToList(set);
        list.sort();
        QCOMPARE(list, (QStringList{"", "B", "a"}));
        QVERIFY(tagsFromList({}).isEmpty());
    }

    void typedNames() {
        QCOMPARE(EntityEnumerationNames<RenderLayer>::name(RenderLayer::Hud), QString("hud"));
        RenderLayer layer = RenderLayer::World;
        QVERIFY(EntityEnumerationNames<RenderLayer>::fromName("FRONT", layer));
        QCOMPARE(layer, RenderLayer::Front);
        QVERIFY(!EntityEnumerationNames<RenderLayer>::fromName("back", layer));
        QCOMPARE(layer, RenderLayer::Front);
    }
};

ZORB_TEST_MAIN(EntityEnumerationsTests)
#include "EntityEnumerationsTests.moc"
