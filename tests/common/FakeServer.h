#pragma once

// Starts one of the Python fakes under tests/fakes/, reads the port it prints, and stops it when
// it goes out of scope.

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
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

    // Further lines the fake prints, kept in order; waits (processing events) for one that starts
    // with the prefix and is not yet taken.
    QString waitForLine(const QString& prefix, int timeoutMsecs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            while (_process.canReadLine()) {
                _lines << QString::fromUtf8(_process.readLine()).trimmed();
            }
            for (int i = 0; i < _lines.size(); ++i) {
                if (_lines[i].startsWith(prefix)) {
                    return _lines.takeAt(i);
                }
            }
            if (timer.elapsed() > timeoutMsecs) {
                return QString();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            _process.waitForReadyRead(20);
        }
    }
    // Lines printed so far that start with the prefix, taken.
    QStringList takeLines(const QString& prefix) {
        while (_process.canReadLine()) {
            _lines << QString::fromUtf8(_process.readLine()).trimmed();
        }
        QStringList taken;
        for (int i = 0; i < _lines.size();) {
            if (_lines[i].startsWith(prefix)) {
                taken << _lines.takeAt(i);
            } else {
                ++i;
            }
        }
        return taken;
    }
    void command(const QString& line) { _process.write((line + "\n").toUtf8()); }
    bool isRunning() const { return _port != 0 && _process.state() == QProcess::Running; }
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(_port).arg(path); }

private:
    QProcess _process;
    quint16 _port{0};
    QStringList _lines;
};

} // namespace zorb::test
