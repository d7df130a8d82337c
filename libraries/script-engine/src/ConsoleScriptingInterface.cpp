// The "console" global: messages at four levels, assertions, groups, named timers and stack traces.

#include "ConsoleScriptingInterface.h"

#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptManager.h"

namespace {

const QString INDENT = QStringLiteral("    ");
const QString STACK_SEPARATOR = QStringLiteral("\n    ");

QString joinedArguments(ScriptContext* context, int first = 0) {
    QStringList parts;
    for (int i = first; i < context->argumentCount(); ++i) {
        parts.append(context->argument(i).toString());
    }
    return parts.join(' ');
}

enum class Level { Printed, Info, Warning, Error };

void output(ScriptManager* manager, ScriptContext* context, Level level, const QString& message) {
    const QString fileName = context ? context->currentFileName() : QString();
    const int line = context ? context->currentLineNumber() : -1;
    switch (level) {
    case Level::Printed:
        manager->logScriptPrinted(message, fileName, line);
        break;
    case Level::Info:
        manager->logScriptInfo(message, fileName, line);
        break;
    case Level::Warning:
        manager->logScriptWarning(message, fileName, line);
        break;
    case Level::Error:
        manager->logScriptError(message, fileName, line);
        break;
    }
}

ScriptValue report(ScriptContext* context, ScriptEngine* engine, Level level) {
    if (ScriptManager* manager = ScriptManager::fromEngine(engine)) {
        output(manager, context, level, joinedArguments(context));
    }
    return engine->nullValue();
}

} // namespace

ConsoleScriptingInterface* ConsoleScriptingInterface::of(ScriptEngine* engine) {
    ScriptManager* manager = ScriptManager::fromEngine(engine);
    return manager ? manager->console() : nullptr;
}

QString ConsoleScriptingInterface::indented(const QString& message) const {
    return INDENT.repeated(_groups.size()) + message;
}

ScriptValue ConsoleScriptingInterface::info(ScriptContext* context, ScriptEngine* engine) {
    return report(context, engine, Level::Info);
}

ScriptValue ConsoleScriptingInterface::log(ScriptContext* context, ScriptEngine* engine) {
    ConsoleScriptingInterface* console = of(engine);
    if (console) {
        output(ScriptManager::fromEngine(engine), context, Level::Printed, console->indented(joinedArguments(context)));
    }
    return engine->nullValue();
}

ScriptValue ConsoleScriptingInterface::debug(ScriptContext* context, ScriptEngine* engine) {
    return report(context, engine, Level::Printed);
}

ScriptValue ConsoleScriptingInterface::warn(ScriptContext* context, ScriptEngine* engine) {
    return report(context, engine, Level::Warning);
}

ScriptValue ConsoleScriptingInterface::error(ScriptContext* context, ScriptEngine* engine) {
    return report(context, engine, Level::Error);
}

ScriptValue ConsoleScriptingInterface::exception(ScriptContext* context, ScriptEngine* engine) {
    return report(context, engine, Level::Error);
}

ScriptValue ConsoleScriptingInterface::assertion(ScriptContext* context, ScriptEngine* engine) {
    const bool condition = context->argumentCount() > 0 && context->argument(0).toBool();
    if (condition) {
        return engine->nullValue();
    }
    QString message;
    for (int i = 1; i < context->argumentCount(); ++i) {
        message += ' ' + context->argument(i).toString();
    }
    if (ScriptManager* manager = ScriptManager::fromEngine(engine)) {
        output(manager, context, Level::Error,
               message.isEmpty() ? QStringLiteral("Assertion failed")
                                 : QStringLiteral("Assertion failed : %1").arg(message));
    }
    return engine->nullValue();
}

ScriptValue ConsoleScriptingInterface::group(ScriptContext* context, ScriptEngine* engine) {
    const QString label = context->argument(0).toString();
    if (ConsoleScriptingInterface* console = of(engine)) {
        output(ScriptManager::fromEngine(engine), context, Level::Printed, console->indented(label));
        console->_groups.append(label);
    }
    return engine->nullValue();
}

ScriptValue ConsoleScriptingInterface::groupCollapsed(ScriptContext* context, ScriptEngine* engine) {
    return group(context, engine);
}

ScriptValue ConsoleScriptingInterface::groupEnd(ScriptContext*, ScriptEngine* engine) {
    ConsoleScriptingInterface* console = of(engine);
    if (console && !console->_groups.isEmpty()) {
        console->_groups.removeLast();
    }
    return engine->nullValue();
}

void ConsoleScriptingInterface::time(const QString& labelName) {
    _timers[labelName] = QDateTime::currentDateTimeUtc();
    if (ScriptManager* manager = ScriptManager::fromEngine(engine().get())) {
        output(manager, context(), Level::Printed, QStringLiteral("%1: Timer started").arg(labelName));
    }
}

void ConsoleScriptingInterface::timeEnd(const QString& labelName) {
    ScriptManager* manager = ScriptManager::fromEngine(engine().get());
    if (!manager) {
        return;
    }
    auto found = _timers.find(labelName);
    if (found == _timers.end()) {
        output(manager, context(), Level::Error, QStringLiteral("No such label found ") + labelName);
        return;
    }
    const qint64 elapsed = found.value().msecsTo(QDateTime::currentDateTimeUtc());
    _timers.erase(found);
    output(manager, context(), Level::Printed, QStringLiteral("%1: %2ms").arg(labelName).arg(elapsed));
}

void ConsoleScriptingInterface::trace() {
    ScriptEnginePointer scriptEngine = engine();
    ScriptManager* manager = ScriptManager::fromEngine(scriptEngine.get());
    if (!manager) {
        return;
    }
    ScriptContext* current = scriptEngine->currentContext();
    const QStringList frames = current ? current->backtrace() : QStringList();
    output(manager, context(), Level::Printed,
           QStringLiteral("\n[Stacktrace]%1%2").arg(STACK_SEPARATOR, frames.join(STACK_SEPARATOR)));
}

void ConsoleScriptingInterface::clear() {
    if (ScriptManager* manager = ScriptManager::fromEngine(engine().get())) {
        manager->emitClearDebugWindow();
    }
}
