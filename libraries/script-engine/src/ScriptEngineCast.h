#pragma once

// Typed helpers over the engine's converter registry: register a converter pair for T, and move
// values of T between native code and scripts.

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include "ScriptEngine.h"
#include "ScriptValue.h"

template <typename T>
inline ScriptValue scriptValueFromValue(ScriptEngine* engine, const T& value) {
    return engine->create(qMetaTypeId<T>(), &value);
}

template <>
inline ScriptValue scriptValueFromValue<QVariant>(ScriptEngine* engine, const QVariant& value) {
    return engine->newVariant(value);
}

template <typename T>
inline T scriptvalue_cast(const ScriptValue& value) {
    const int id = qMetaTypeId<T>();
    ScriptEnginePointer engine = value.engine();
    if (engine) {
        QVariant variant = engine->convert(value, id);
        if (variant.userType() == id) {
            return variant.template value<T>();
        }
    }
    return T();
}

template <typename T, bool (*f)(const ScriptValue&, T&)>
bool scriptDemarshalHelper(const ScriptValue& value, QVariant& destination) {
    // The converter fills a default T; the engine discards it when the converter fails.
    T native{};
    const bool converted = f(value, native);
    destination = QVariant::fromValue(native);
    return converted;
}

template <typename T, ScriptValue (*f)(ScriptEngine*, const T&)>
ScriptValue scriptMarshalHelper(ScriptEngine* engine, const void* source) {
    return f(engine, *static_cast<const T*>(source));
}

// Registers T with Qt (under name when given and T is not yet known) and hands the pair to engine.
template <typename T, ScriptValue (*toScriptValue)(ScriptEngine*, const T&),
          bool (*fromScriptValue)(const ScriptValue&, T&)>
int scriptRegisterMetaType(ScriptEngine* engine, const char* name = nullptr) {
    const int id = name ? qRegisterMetaType<T>(name) : qRegisterMetaType<T>();
    engine->registerCustomType(id, scriptMarshalHelper<T, toScriptValue>, scriptDemarshalHelper<T, fromScriptValue>);
    return id;
}

// As above with a demarshal function of its own, for types whose starting value is not T{}.
template <typename T, ScriptValue (*toScriptValue)(ScriptEngine*, const T&)>
int scriptRegisterMetaTypeWithDemarshal(ScriptEngine* engine, const char* name,
                                        ScriptEngine::DemarshalFunction demarshal) {
    const int id = name ? qRegisterMetaType<T>(name) : qRegisterMetaType<T>();
    engine->registerCustomType(id, scriptMarshalHelper<T, toScriptValue>, demarshal);
    return id;
}
