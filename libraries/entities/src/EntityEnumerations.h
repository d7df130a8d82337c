#pragma once

// The enumerated property values with their names: the name of each value (a value outside its
// enumeration takes the name of value 0), and the name tables the record's set<Name>FromString
// reads. Besides the enumerations, the text forms of the collision mask, the host type and the tags.

#include <cstdint>

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <BillboardHooks.h>
#include <ShapeInfo.h>

enum class EntityShape : uint8_t {
    Triangle,
    Quad,
    Hexagon,
    Octagon,
    Circle,
    Cube,
    Sphere,
    Tetrahedron,
    Octahedron,
    Dodecahedron,
    Icosahedron,
    Torus,
    Cone,
    Cylinder,
};
enum class MirrorMode : uint8_t { None, Mirror, Portal };
enum class RenderLayer : uint8_t { World, Front, Hud };
enum class PrimitiveMode : uint8_t { Solid, Lines };
enum class MaterialMappingMode : uint8_t { UV, Projected, Triplanar };
enum class WebInputMode : uint8_t { Touch, Mouse };
enum class GizmoType : uint8_t { Ring };
enum class TextEffect : uint8_t { None, Outline, OutlineFill, Shadow };
enum class TextAlignment : uint8_t { Left, Center, Right };
enum class TextVerticalAlignment : uint8_t { Top, Bottom, Center };
enum class ComponentMode : uint8_t { Inherit, Disabled, Enabled };
enum class AvatarPriorityMode : uint8_t { Inherit, Crowd, Hero };
enum class PulseMode : uint8_t { None, In, Out };
enum class TonemappingCurve : uint8_t { RGB, SRGB, Reinhard, Filmic };
enum class AmbientOcclusionTechnique : uint8_t { SSAO, HBAO };
enum class EntityHostType : uint8_t { Domain, Avatar, Local };

// X(enumeration, name function, name look-up): every enumeration with a name function. The look-up
// takes a name as the record's setters do (lower-cased first, except shape names) and answers
// false, leaving the value, for a name it does not know.
#define ENTITY_ENUMERATIONS(X)                                                                                         \
    X(EntityShape, getNameForEntityShape, entityShapeFromName)                                                         \
    X(ShapeType, getNameForShapeType, shapeTypeFromName)                                                               \
    X(BillboardMode, getNameForBillboardMode, billboardModeFromName)                                                   \
    X(MirrorMode, getNameForMirrorMode, mirrorModeFromName)                                                            \
    X(RenderLayer, getNameForRenderLayer, renderLayerFromName)                                                         \
    X(PrimitiveMode, getNameForPrimitiveMode, primitiveModeFromName)                                                   \
    X(MaterialMappingMode, getNameForMaterialMappingMode, materialMappingModeFromName)                                 \
    X(WebInputMode, getNameForWebInputMode, webInputModeFromName)                                                      \
    X(GizmoType, getNameForGizmoType, gizmoTypeFromName)                                                               \
    X(TextEffect, getNameForTextEffect, textEffectFromName)                                                            \
    X(TextAlignment, getNameForTextAlignment, textAlignmentFromName)                                                   \
    X(TextVerticalAlignment, getNameForTextVerticalAlignment, textVerticalAlignmentFromName)                           \
    X(ComponentMode, getNameForComponentMode, componentModeFromName)                                                   \
    X(AvatarPriorityMode, getNameForAvatarPriorityMode, avatarPriorityModeFromName)                                    \
    X(PulseMode, getNameForPulseMode, pulseModeFromName)                                                               \
    X(TonemappingCurve, getNameForTonemappingCurve, tonemappingCurveFromName)                                          \
    X(AmbientOcclusionTechnique, getNameForAmbientOcclusionTechnique, ambientOcclusionTechniqueFromName)

#define DECLARE_ENTITY_ENUMERATION(Enumeration, nameFunction, lookup)                                                  \
    QString nameFunction(uint8_t value);                                                                               \
    bool lookup(const QString& name, uint8_t& value);
ENTITY_ENUMERATIONS(DECLARE_ENTITY_ENUMERATION)
#undef DECLARE_ENTITY_ENUMERATION

// The record's generated accessors reach an enumeration's two functions through its type.
template <typename Enumeration>
struct EntityEnumerationNames;
#define DECLARE_ENTITY_ENUMERATION_NAMES(Enumeration, nameFunction, lookup)                                            \
    template <>                                                                                                        \
    struct EntityEnumerationNames<Enumeration> {                                                                       \
        static QString name(Enumeration value) { return nameFunction(uint8_t(value)); }                                \
        static bool fromName(const QString& text, Enumeration& value) {                                                \
            uint8_t number = uint8_t(value);                                                                           \
            if (!lookup(text, number)) {                                                                               \
                return false;                                                                                          \
            }                                                                                                          \
            value = Enumeration(number);                                                                               \
            return true;                                                                                               \
        }                                                                                                              \
    };
ENTITY_ENUMERATIONS(DECLARE_ENTITY_ENUMERATION_NAMES)
#undef DECLARE_ENTITY_ENUMERATION_NAMES

// The host type matches exactly, without a table: "domain", "avatar", "local"; any other number
// has the empty name.
QString getNameForEntityHostType(uint8_t value);
bool entityHostTypeFromName(const QString& name, uint8_t& value);

// Collision groups named in the "collidesWith" text: each set bit of 1 to 16 followed by a comma.
QString collisionMaskToString(uint16_t mask);
// Every comma-separated part that names a group exactly adds its bit; anything else adds nothing.
uint16_t collisionMaskFromString(const QString& text);

QStringList tagsToList(const QSet<QString>& tags);
QSet<QString> tagsFromList(const QStringList& list);
