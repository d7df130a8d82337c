// Names of the enumerated property values and the process-wide name tables.
#include "EntityEnumerations.h"

#include <QtCore/QHash>
#include <QtCore/QVector>

namespace {

class NameList {
public:
    // tableSize: how many values, from 0, the name table holds (all unless said otherwise).
    NameList(std::initializer_list<const char*> names, bool lowerCaseFirst = true, int tableSize = -1)
        : _lowerCaseFirst(lowerCaseFirst) {
        for (const char* name : names) {
            _names.append(QString::fromLatin1(name));
        }
        fillTable(tableSize);
    }
    // Names given by a name function of another library, for values 0 to count - 1.
    NameList(QString (*nameOf)(int), int count, int tableSize) {
        for (int value = 0; value < count; ++value) {
            _names.append(nameOf(value));
        }
        fillTable(tableSize);
    }

    QString name(uint8_t value) const { return value < _names.size() ? _names[value] : _names[0]; }

    bool lookup(const QString& text, uint8_t& value) const {
        auto found = _table.constFind(_lowerCaseFirst ? text.toLower() : text);
        if (found == _table.constEnd()) {
            return false;
        }
        value = found.value();
        return true;
    }

private:
    void fillTable(int tableSize) {
        const int entries = tableSize < 0 ? _names.size() : tableSize;
        for (int value = 0; value < entries; ++value) {
            _table.insert(_names[value], uint8_t(value));
        }
    }

    QVector<QString> _names;
    QHash<QString, uint8_t> _table;
    bool _lowerCaseFirst{true};
};

// Filled during static initialisation, before main, and only read afterwards.
const NameList ENTITY_SHAPE_NAMES({"Triangle", "Quad", "Hexagon", "Octagon", "Circle", "Cube", "Sphere", "Tetrahedron",
                                   "Octahedron", "Dodecahedron", "Icosahedron", "Torus", "Cone", "Cylinder"},
                                  false);
// "multisphere" has a name but no table entry.
QString shapeTypeName(int value) {
    return ShapeInfo::getNameForShapeType(value);
}
QString billboardName(int value) {
    return billboardModeName(BillboardMode(value));
}
const NameList SHAPE_TYPE_NAMES(shapeTypeName, SHAPE_TYPE_COUNT, SHAPE_TYPE_MULTISPHERE);
const NameList BILLBOARD_MODE_NAMES(billboardName, 3, 3);
const NameList MIRROR_MODE_NAMES({"none", "mirror", "portal"});
const NameList RENDER_LAYER_NAMES({"world", "front", "hud"});
const NameList PRIMITIVE_MODE_NAMES({"solid", "lines"});
const NameList MATERIAL_MAPPING_MODE_NAMES({"uv", "projected", "triplanar"});
const NameList WEB_INPUT_MODE_NAMES({"touch", "mouse"});
const NameList GIZMO_TYPE_NAMES({"ring"});
const NameList TEXT_EFFECT_NAMES({"none", "outline", "outline fill", "shadow"});
const NameList TEXT_ALIGNMENT_NAMES({"left", "center", "right"});
const NameList TEXT_VERTICAL_ALIGNMENT_NAMES({"top", "bottom", "center"});
const NameList COMPONENT_MODE_NAMES({"inherit", "disabled", "enabled"});
const NameList AVATAR_PRIORITY_MODE_NAMES({"inherit", "crowd", "hero"});
const NameList PULSE_MODE_NAMES({"none", "in", "out"});
const NameList TONEMAPPING_CURVE_NAMES({"rgb", "srgb", "reinhard", "filmic"});
const NameList AMBIENT_OCCLUSION_TECHNIQUE_NAMES({"ssao", "hbao"});

const NameList& namesOf(EntityShape*) {
    return ENTITY_SHAPE_NAMES;
}
const NameList& namesOf(ShapeType*) {
    return SHAPE_TYPE_NAMES;
}
const NameList& namesOf(BillboardMode*) {
    return BILLBOARD_MODE_NAMES;
}
const NameList& namesOf(MirrorMode*) {
    return MIRROR_MODE_NAMES;
}
const NameList& namesOf(RenderLayer*) {
    return RENDER_LAYER_NAMES;
}
const NameList& namesOf(PrimitiveMode*) {
    return PRIMITIVE_MODE_NAMES;
}
const NameList& namesOf(MaterialMappingMode*) {
    return MATERIAL_MAPPING_MODE_NAMES;
}
const NameList& namesOf(WebInputMode*) {
    return WEB_INPUT_MODE_NAMES;
}
const NameList& namesOf(GizmoType*) {
    return GIZMO_TYPE_NAMES;
}
const NameList& namesOf(TextEffect*) {
    return TEXT_EFFECT_NAMES;
}
const NameList& namesOf(TextAlignment*) {
    return TEXT_ALIGNMENT_NAMES;
}
const NameList& namesOf(TextVerticalAlignment*) {
    return TEXT_VERTICAL_ALIGNMENT_NAMES;
}
const NameList& namesOf(ComponentMode*) {
    return COMPONENT_MODE_NAMES;
}
const NameList& namesOf(AvatarPriorityMode*) {
    return AVATAR_PRIORITY_MODE_NAMES;
}
const NameList& namesOf(PulseMode*) {
    return PULSE_MODE_NAMES;
}
const NameList& namesOf(TonemappingCurve*) {
    return TONEMAPPING_CURVE_NAMES;
}
const NameList& namesOf(AmbientOcclusionTechnique*) {
    return AMBIENT_OCCLUSION_TECHNIQUE_NAMES;
}

struct CollisionGroupName {
    uint16_t bit;
    const char* name;
};
const CollisionGroupName COLLISION_GROUP_NAMES[] = {
    {1, "static"}, {2, "dynamic"}, {4, "kinematic"}, {8, "myAvatar"}, {16, "otherAvatar"},
};

} // namespace

#define DEFINE_ENTITY_ENUMERATION(Enumeration, nameFunction, lookupFunction)                                           \
    QString nameFunction(uint8_t value) {                                                                              \
        return namesOf((Enumeration*)nullptr).name(value);                                                             \
    }                                                                                                                  \
    bool lookupFunction(const QString& name, uint8_t& value) {                                                         \
        return namesOf((Enumeration*)nullptr).lookup(name, value);                                                     \
    }
ENTITY_ENUMERATIONS(DEFINE_ENTITY_ENUMERATION)
#undef DEFINE_ENTITY_ENUMERATION

QString getNameForEntityHostType(uint8_t value) {
    switch (value) {
    case 0:
        return QStringLiteral("domain");
    case 1:
        return QStringLiteral("avatar");
    case 2:
        return QStringLiteral("local");
    default:
        return QString();
    }
}

bool entityHostTypeFromName(const QString& name, uint8_t& value) {
    for (uint8_t candidate = 0; candidate < 3; ++candidate) {
        if (name == getNameForEntityHostType(candidate)) {
            value = candidate;
            return true;
        }
    }
    return false;
}

QString collisionMaskToString(uint16_t mask) {
    QString text;
    for (const auto& group : COLLISION_GROUP_NAMES) {
        if (mask & group.bit) {
            text += QLatin1String(group.name);
            text += QLatin1Char(',');
        }
    }
    return text;
}

uint16_t collisionMaskFromString(const QString& text) {
    uint16_t mask = 0;
    for (const QString& part : text.split(QLatin1Char(','))) {
        for (const auto& group : COLLISION_GROUP_NAMES) {
            if (part == QLatin1String(group.name)) {
                mask |= group.bit;
            }
        }
    }
    return mask;
}

QStringList tagsToList(const QSet<QString>& tags) {
    return QStringList(tags.begin(), tags.end());
}

QSet<QString> tagsFromList(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}
