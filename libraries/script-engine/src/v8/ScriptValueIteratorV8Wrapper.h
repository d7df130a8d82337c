#pragma once

// A walk over a V8 object's own enumerable property names, fixed when it is made.

#include "../ScriptValueIterator.h"
#include "V8Types.h"

class ScriptEngineV8;

class ScriptValueIteratorV8Wrapper final : public ScriptValueIterator {
public:
    ScriptValueIteratorV8Wrapper(ScriptEngineV8* engine, const V8ScriptValue& object);

    int flags() const override { return 0; }
    bool hasNext() const override { return _position < _length - 1; }
    QString name() const override;
    void next() override;
    ScriptValue value() const override;

private:
    ScriptEngineV8* _engine;
    V8ScriptValue _object;
    V8ScriptValue _names;
    int _length{0};
    int _position{-1};
};
