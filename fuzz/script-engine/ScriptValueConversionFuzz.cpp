// Script values built from untrusted JSON (and made hostile: cycles, throwing getters, proxies)
// meet every converter: each must convert or fail cleanly, leaving nothing pending in the engine.

#include <cstddef>
#include <cstdint>

#include <QtCore/QString>
#include <QtGui/QColor>

#include <EventTypes.h>
#include <KeyEvent.h>
#include <PointerEvent.h>
#include <RegisteredMetaTypes.h>
#include <ScriptEngine.h>
#include <ScriptValueIterator.h>
#include <ScriptValueUtils.h>

namespace {

ScriptEngine* fuzzEngine() {
    static ScriptEnginePointer engine = [] {
        ScriptEnginePointer made = newScriptEngine();
        registerScriptMetaTypes(made.get());
        registerEventTypes(made.get());
        made->evaluate(QStringLiteral(
            "function harden(v, how) {"
            "  if (v === null || typeof v !== 'object') return v;"
            "  if (how === 1) { v.self = v; }"
            "  if (how === 2) { Object.defineProperty(v, 'x', {get() { throw new Error('g'); }, enumerable: true}); }"
            "  if (how === 3) { return new Proxy(v, {get() { throw 1; }, ownKeys() { throw 2; }}); }"
            "  if (how === 4) { v.length = 4e9; }"
            "  if (how === 5) { v.valueOf = function() { throw 3; }; v.toString = v.valueOf; }"
            "  return v;"
            "}"));
        return made;
    }();
    return engine.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) {
        return 0;
    }
    ScriptEngine* engine = fuzzEngine();
    const int how = data[0] % 6;
    ScriptValue text = engine->newValue(QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1)));
    ScriptValue parse = engine->evaluate(QStringLiteral("(function(t, how) { try { return harden(JSON.parse(t), how); }"
                                                        " catch (e) { return undefined; } })"));
    ScriptValue value = parse.call(ScriptValue(), ScriptValueList{text, engine->newValue(how)});
    for (int type : {int(QMetaType::UnknownType), int(QMetaType::QVariant), int(QMetaType::Int),
                     int(QMetaType::QString), int(QMetaType::QVariantMap), int(QMetaType::QStringList),
                     qMetaTypeId<glm::vec3>(), qMetaTypeId<glm::quat>(), qMetaTypeId<QColor>(),
                     qMetaTypeId<QVector<unsigned int>>(), qMetaTypeId<KeyEvent>(), qMetaTypeId<PointerEvent>()}) {
        engine->convert(value, type);
    }
    ScriptValueIteratorPointer iterator = value.newIterator();
    while (iterator && iterator->hasNext()) {
        iterator->next();
        iterator->value().toVariant();
    }
    engine->newVariant(value.toVariant()).toVariant();
    engine->clearExceptions();
    engine->releasePendingValues();
    return 0;
}
