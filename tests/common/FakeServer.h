#pragma once

// Starts one of the Python fakes under tests/fakes/, reads the port it prints, and stops it when
// it goes out of scope.

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

namespace zorb::test {

class FakeServer {
public:
    explicit FakeServer(const QString& script, const QStringList& arguments = QStringList()) {
        const QString fakes = QDir(qEnvironmentVariable("ZORB_TEST_DATA")).absoluteFilePath("../../fakes");
        _process.setProgram("/usr/bin/python3");
        _process.setArguments(QStringList{QDir(fakes).absoluteFilePath(script)} + arguments);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        if (!_process.waitForStarted(5000)) {
            return;
        }
        while (!_process.canReadLine() && _process.waitForReadyRead(10000)) {
        }
        _port = _process.readLine().trimmed().toUShort();
    }
    ~FakeServer() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }
    quint16 port() const { return _port; }
    bool isRunning() const { return _port != 0 && _process.state() == QProcess::Running; }
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(_port).arg(path); }

private:
    QProcess _process;
    quint16 _port{0};
};

} // namespace zorb::test
