#pragma once

// Scoped callbacks (a function with the object to call it on) and variant maps as script objects.

#include <QtCore/QVariant>

#include "ScriptValue.h"

class ScriptEngine;

// The same forms, resolved without an object between: for a callback that runs at once. False
// when the value belongs to no engine.
bool resolveScopedCallback(const ScriptValue& scopeOrCallback, const ScriptValue& methodOrName, ScriptValue& scope,
                           ScriptValue& callback);
// Accepts a function, an object and a method name, an object and a function, or a ready
// {scope, callback} object; returns {scope, callback}.
ScriptValue makeScopedCallbackObject(const ScriptValue& scopeOrCallback, const ScriptValue& methodOrName);
ScriptValue callScopedCallbackObject(const ScriptValue& handler, const ScriptValue& firstArgument,
                                     const ScriptValue& secondArgument);

ScriptValue variantToScriptValue(QVariant& value, ScriptEngine& engine);
ScriptValue variantMapToScriptValue(QVariantMap& map, ScriptEngine& engine);
