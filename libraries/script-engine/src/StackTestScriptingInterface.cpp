// Lets a test script report passes and failures to the log and end the program with its verdict.

#include "StackTestScriptingInterface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(stackTest, "zorb.tools.stack-test")

void StackTestScriptingInterface::pass(const QString& message) {
    qCInfo(stackTest) << "PASS" << message.toLocal8Bit().constData();
}

void StackTestScriptingInterface::fail(const QString& message) {
    _failed = true;
    qCInfo(stackTest) << "FAIL" << message.toLocal8Bit().constData();
}

void StackTestScriptingInterface::exit(const QString& message) {
    qCInfo(stackTest) << "COMPLETE" << message.toLocal8Bit().constData();
    QCoreApplication::exit(_failed ? 1 : 0);
}
