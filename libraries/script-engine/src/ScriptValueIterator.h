#pragma once

// A forward walk over an object's own properties; next() comes before the first name()/value().

#include <QtCore/QString>

#include "ScriptValue.h"

class ScriptValueIterator {
public:
    virtual ~ScriptValueIterator() = default;
    virtual int flags() const = 0;
    virtual bool hasNext() const = 0;
    virtual QString name() const = 0;
    virtual void next() = 0;
    virtual ScriptValue value() const = 0;
};
