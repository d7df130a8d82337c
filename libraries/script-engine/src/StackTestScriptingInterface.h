#pragma once

// Lets a test script report passes and failures to the log and end the program with its verdict.

#include <atomic>

#include <QtCore/QObject>
#include <QtCore/QString>

class StackTestScriptingInterface : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void pass(const QString& message = QString());
    Q_INVOKABLE void fail(const QString& message = QString());
    // Ends the event loop: code 1 once any failure was reported, else 0.
    Q_INVOKABLE void exit(const QString& message = QString());

    bool hasFailed() const { return _failed; }

private:
    std::atomic<bool> _failed{false};
};
