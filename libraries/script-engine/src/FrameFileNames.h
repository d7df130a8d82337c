#pragma once

// The file names an engine's context frames report, innermost first, each read at most once.

#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

#include "ScriptContext.h"
#include "ScriptEngine.h"

// Reading a frame's file name captures a stack trace: the look-ups of one call (its module, the
// base of a relative path) share one walk instead of walking the frames each.
class FrameFileNames {
public:
    explicit FrameFileNames(ScriptEngine* engine) : _next(engine ? engine->currentContext() : nullptr) {}

    // The name of the index-th frame that has a function, or null past the outermost frame.
    const QString* at(int index) {
        while (_names.size() <= index && _next) {
            if (_named && _next->sharesScopeWith(*_named)) {
                _names.append(_names.last());
            } else if (ScriptFunctionContextPointer function = _next->functionContext()) {
                _names.append(function->fileName());
                _named = _next;
                _namedHeld = _held;
            }
            _held = _next->parentContext();
            _next = _held.get();
        }
        return index < _names.size() ? &_names[index] : nullptr;
    }

private:
    ScriptContext* _next;
    ScriptContextPointer _held;
    // The last frame read, kept alive while later frames are compared with it.
    const ScriptContext* _named{nullptr};
    ScriptContextPointer _namedHeld;
    QVarLengthArray<QString, 4> _names;
};
