// Scoped callbacks (a function with the object to call it on) and variant maps as script objects.

#include "ScriptManagerHelpers.h"

#include "ScriptEngine.h"

bool resolveScopedCallback(const ScriptValue& scopeOrCallback, const ScriptValue& methodOrName, ScriptValue& scope,
                           ScriptValue& callback) {
    scope = ScriptValue();
    callback = scopeOrCallback;
    if (!scopeOrCallback.engine()) {
        return false;
    }
    if (scopeOrCallback.isObject()) {
        if (methodOrName.isString()) {
            scope = scopeOrCallback;
            callback = scope.property(methodOrName.toString());
        } else if (methodOrName.isFunction()) {
            scope = scopeOrCallback;
            callback = methodOrName;
        } else if (!methodOrName.isValid()) {
            const ScriptValue member = scopeOrCallback.property(QStringLiteral("callback"));
            if (member.isFunction()) {
                scope = scopeOrCallback.property(QStringLiteral("scope"));
                callback = member;
            }
        }
    }
    return true;
}

ScriptValue makeScopedCallbackObject(const ScriptValue& scopeOrCallback, const ScriptValue& methodOrName) {
    ScriptValue scope, callback;
    if (!resolveScopedCallback(scopeOrCallback, methodOrName, scope, callback)) {
        return scopeOrCallback;
    }
    ScriptValue handler = scopeOrCallback.engine()->newObject();
    handler.setProperty(QStringLiteral("scope"), scope);
    handler.setProperty(QStringLiteral("callback"), callback);
    return handler;
}

ScriptValue callScopedCallbackObject(const ScriptValue& handler, const ScriptValue& firstArgument,
                                     const ScriptValue& secondArgument) {
    const ScriptValueList args{firstArgument, secondArgument};
    const ScriptValue scope = handler.property(QStringLiteral("scope"));
    ScriptValue callback = handler.property(QStringLiteral("callback"));
    return callback.call(scope, args);
}

ScriptValue variantToScriptValue(QVariant& value, ScriptEngine& engine) {
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
        return engine.newValue(value.toBool());
    case QMetaType::Int:
        return engine.newValue(value.toInt());
    case QMetaType::Double:
        return engine.newValue(value.toDouble());
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        return variantMapToScriptValue(map, engine);
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        ScriptValue array = engine.newArray(0);
        for (int i = 0; i < list.size(); ++i) {
            QVariant element = list[i];
            array.setProperty(static_cast<quint32>(i), variantToScriptValue(element, engine));
        }
        return array;
    }
    case QMetaType::QString:
    case QMetaType::QUrl:
        return engine.newValue(value.toString());
    default:
        // Through double, not float: 64-bit integers up to 2^53 keep every digit.
        if (value.canConvert<double>()) {
            return engine.newValue(value.toDouble());
        }
        return ScriptValue();
    }
}

ScriptValue variantMapToScriptValue(QVariantMap& map, ScriptEngine& engine) {
    ScriptValue object = engine.newObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.setProperty(it.key(), variantToScriptValue(it.value(), engine));
    }
    return object;
}
