#pragma once

// The "console" global: messages at four levels, assertions, groups, named timers and stack traces.

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include "ScriptValue.h"
#include "Scriptable.h"

class ScriptContext;
class ScriptEngine;

class ConsoleScriptingInterface : public QObject, protected Scriptable {
    Q_OBJECT
public:
    // The natives the engine set-up hangs on "console"; each returns null.
    static ScriptValue info(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue log(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue debug(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue warn(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue error(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue exception(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue assertion(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue group(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue groupCollapsed(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue groupEnd(ScriptContext* context, ScriptEngine* engine);

public Q_SLOTS:
    void time(const QString& labelName);
    void timeEnd(const QString& labelName);
    void trace();
    void clear();

private:
    static ConsoleScriptingInterface* of(ScriptEngine* engine);
    QString indented(const QString& message) const;

    QHash<QString, QDateTime> _timers;
    // Per console: a script's open groups indent only its own lines, and only its thread touches them.
    QStringList _groups;
};
