#pragma once

// Stands in for the script manager: records what the engine reports to its owner.

#include <memory>

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <ScriptEngine.h>
#include <ScriptEngineOwner.h>
#include <ScriptException.h>

class FakeScriptOwner : public ScriptEngineOwner {
public:
    struct Error {
        QString message;
        QString fileName;
        int line;
    };
    void logScriptError(const QString& message, const QString& fileName, int lineNumber) override {
        errors.append(Error{message, fileName, lineNumber});
    }
    void unhandledException(const std::shared_ptr<ScriptException>& exception) override { unhandled.append(exception); }
    QObject* newClosureScriptObject(ScriptEngine*) override {
        return closureScriptObject ? closureScriptObject() : nullptr;
    }

    QList<Error> errors;
    QList<std::shared_ptr<ScriptException>> unhandled;
    std::function<QObject*()> closureScriptObject;
};
