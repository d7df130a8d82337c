// The property record of one entity.
#include "EntityItemProperties.h"

#include <algorithm>
#include <vector>

#include <ScriptEngine.h>
#include <ScriptValue.h>

namespace {
constexpr quint32 DENSE_WALK_LIMIT = 65536;
} // namespace

bool EntityItemProperties::getPropertyInfo(const QString& propertyName, EntityPropertyInfo& propertyInfo) {
    return EntityPropertyInfoTable::lookup(propertyName, propertyInfo);
}

ScriptValue EntityPropertyInfoToScriptValue(ScriptEngine* engine, const EntityPropertyInfo& info) {
    ScriptValue object = engine->newObject();
    object.setProperty("propertyEnum", engine->newValue(info.propertyEnum()));
    object.setProperty("minimum", engine->newValue(info.minimumText()));
    object.setProperty("maximum", engine->newValue(info.maximumText()));
    return object;
}

bool EntityPropertyInfoFromScriptValue(const ScriptValue& object, EntityPropertyInfo& info) {
    info.propertyNumbers = EntityPropertyFlags(int(object.property("propertyEnum").toVariant().toUInt() & 0xffff));
    info.minimum = object.property("minimum").toVariant();
    info.maximum = object.property("maximum").toVariant();
    return true;
}

ScriptValue EntityPropertyFlagsToScriptValue(ScriptEngine* engine, const EntityPropertyFlags& flags) {
    Q_UNUSED(flags);
    return engine->newObject();
}

bool EntityPropertyFlagsFromScriptValue(const ScriptValue& object, EntityPropertyFlags& flags) {
    if (object.isString()) {
        EntityPropertyInfoTable::addNumbersOfName(object.toString(), flags);
    } else if (object.isArray()) {
        const quint32 length = quint32(object.property("length").toInt32());
        if (length <= DENSE_WALK_LIMIT) {
            for (quint32 i = 0; i < length; ++i) {
                EntityPropertyInfoTable::addNumbersOfName(object.property(i).toString(), flags);
            }
            return true;
        }
        // A script can set a huge length on a short array; holes read as undefined, which names
        // nothing, so only the indices present need reading.
        std::vector<quint32> indices;
        for (const QString& name : object.getPropertyNames()) {
            bool isIndex = false;
            const quint32 index = name.toUInt(&isIndex);
            if (isIndex && index < length) {
                indices.push_back(index);
            }
        }
        std::sort(indices.begin(), indices.end());
        for (quint32 index : indices) {
            EntityPropertyInfoTable::addNumbersOfName(object.property(index).toString(), flags);
        }
    }
    return true;
}
