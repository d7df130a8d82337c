// The proxy of every empty ScriptValue.

#include "ScriptValueProxyNull.h"

#include "ScriptEngineLogging.h"

ScriptValueProxyNull* ScriptValueProxyNull::instance() {
    // Constant-initialised static storage: it exists before any static constructor and is never freed.
    static ScriptValueProxyNull shared;
    return &shared;
}

ScriptValue ScriptValueProxyNull::call(const ScriptValue&, const ScriptValue&) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::call made to empty value";
    return ScriptValue();
}

ScriptValue ScriptValueProxyNull::call(const ScriptValue&, const ScriptValueList&) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::call made to empty value";
    return ScriptValue();
}

ScriptValue ScriptValueProxyNull::construct(const ScriptValue&) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::construct called on empty value";
    return ScriptValue();
}

ScriptValue ScriptValueProxyNull::construct(const ScriptValueList&) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::construct called on empty value";
    return ScriptValue();
}

ScriptEnginePointer ScriptValueProxyNull::engine() const {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::engine called on empty value";
    return ScriptEnginePointer();
}

ScriptValueIteratorPointer ScriptValueProxyNull::newIterator() const {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::newIterator called on empty value";
    return ScriptValueIteratorPointer();
}

void ScriptValueProxyNull::setData(const ScriptValue&) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::setData called on empty value";
}

bool ScriptValueProxyNull::hasProperty(const QString&) const {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::hasProperty called on empty value";
    return false;
}

void ScriptValueProxyNull::setProperty(quint32, const ScriptValue&, int) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::setProperty called on empty value";
}

void ScriptValueProxyNull::setProperty(const QString&, const ScriptValue&, int) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::setProperty called on empty value";
}

void ScriptValueProxyNull::setPrototype(const ScriptValue&) {
    qCWarning(scriptengine_script).noquote() << "ScriptValue::setPrototype called on empty value";
}
