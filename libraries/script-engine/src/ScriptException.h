#pragma once

// Records of script errors that travel from an engine to its callers; handed out as clones.

#include <memory>

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "ScriptValue.h"

class QDebug;

class ScriptException {
public:
    ScriptException() = default;
    ScriptException(QString message, QString info, int line = 0, int column = 0, QStringList backtrace = QStringList())
        : errorMessage(std::move(message)), additionalInfo(std::move(info)), errorLine(line), errorColumn(column),
          backtrace(std::move(backtrace)) {}
    virtual ~ScriptException() = default;

    virtual std::shared_ptr<ScriptException> clone() const { return std::make_shared<ScriptException>(*this); }

    QString errorMessage;
    QString additionalInfo;
    int errorLine{0};
    int errorColumn{0};
    QStringList backtrace;
};

// Raised by the engine itself: a program that does not compile or cannot be used.
class ScriptEngineException : public ScriptException {
public:
    using ScriptException::ScriptException;
    std::shared_ptr<ScriptException> clone() const override { return std::make_shared<ScriptEngineException>(*this); }
};

// Thrown by running script code; keeps what was thrown.
class ScriptRuntimeException : public ScriptException {
public:
    using ScriptException::ScriptException;
    std::shared_ptr<ScriptException> clone() const override { return std::make_shared<ScriptRuntimeException>(*this); }

    ScriptValue thrownValue;
};

QDebug operator<<(QDebug debug, const ScriptException& exception);

Q_DECLARE_METATYPE(ScriptException)
Q_DECLARE_METATYPE(ScriptEngineException)
Q_DECLARE_METATYPE(ScriptRuntimeException)
Q_DECLARE_METATYPE(std::shared_ptr<ScriptException>)
Q_DECLARE_METATYPE(std::shared_ptr<ScriptEngineException>)
Q_DECLARE_METATYPE(std::shared_ptr<ScriptRuntimeException>)
