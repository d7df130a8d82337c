#pragma once

// Runs one test function again inside a fresh network namespace (`unshare -rn`) that a shell
// command sets up first, so tests can shape or populate a network no other process sees.

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QString>

namespace zorb::test {

class NetworkNamespace {
public:
    // The variable the child finds set: the test function then does its work instead of forking.
    explicit NetworkNamespace(const char* childVariable, QString setup)
        : _childVariable(childVariable), _setup(std::move(setup)) {}

    bool isChild() const { return qEnvironmentVariableIsSet(_childVariable); }

    // False, with the reason, where no such namespace can be made here.
    bool available(QString* reason) const {
        QProcess probe;
        probe.start("unshare", {"-rn", "sh", "-c", _setup});
        if (probe.waitForFinished(10000) && probe.exitCode() == 0) {
            return true;
        }
        *reason = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        if (reason->isEmpty()) {
            *reason = probe.errorString();
        }
        return false;
    }

    // The child's exit code, or -1 when it did not end within the time.
    int runChild(const QString& testFunction, int timeoutMsecs) const {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(_childVariable, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start("unshare", {"-rn", "sh", "-c", _setup + " && exec \"$0\" \"$1\"",
                                QCoreApplication::applicationFilePath(), testFunction});
        if (!child.waitForFinished(timeoutMsecs)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

private:
    const char* _childVariable;
    QString _setup;
};

} // namespace zorb::test
