#pragma once

// Scoped callbacks (a function with the object to call it on) and variant maps as script objects.

#include <QtCore/QVariant>

#include "ScriptValue.h"

class ScriptEngine;

// Accepts a function, an object and a method name, an object and a function, or a ready
// {scope, callback} object; returns {scope, callback}.
ScriptValue makeScopedCallbackObject(const ScriptValue& scopeOrCallback, const ScriptValue& methodOrName);
ScriptValue callScopedCallbackObject(const ScriptValue& handler, const ScriptValue& firstArgument,
                                     const ScriptValue& secondArgument);

ScriptValue variantToScriptValue(QVariant& value, ScriptEngine& engine);
ScriptValue variantMapToScriptValue(QVariantMap& map, ScriptEngine& engine);
