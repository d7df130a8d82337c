#pragma once

// A sound server of the test's own, reached through a socket in a temporary folder, so device tests
// never touch the machine's sound. Its devices are null sinks, paced by a timer; the microphone is the
// monitor of one that a 440 Hz tone plays into (the server's own sine source hands over two-second
// blocks, not a live stream).

#include <optional>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

namespace zorb::test {

class PrivateSoundServer {
public:
    // Sinks "speakers_a" (the default) and "speakers_b", source "room.monitor" (440 Hz, the default).
    // Points this process's sound clients at the server: call before any audio device is touched.
    PrivateSoundServer() {
        const QString daemon = QStandardPaths::findExecutable("pulseaudio");
        if (daemon.isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty()) {
            _error = "the pulseaudio and pactl programs are not installed";
            return;
        }
        if (!_dir.isValid()) {
            _error = "no temporary folder";
            return;
        }
        const QString root = _dir.path();
        QDir(root).mkpath("runtime");
        QFile conf(root + "/client.conf");
        if (!conf.open(QIODevice::WriteOnly) || conf.write("autospawn = no\n") <= 0) {
            _error = "cannot write the client configuration";
            return;
        }
        conf.close();
        _socket = root + "/native";

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("PULSE_RUNTIME_PATH", root + "/runtime/pulse");
        env.insert("PULSE_STATE_PATH", root + "/state");
        env.insert("PULSE_CLIENTCONFIG", root + "/client.conf");
        // No session bus, and no display to start one through: nothing outlives the test.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("PULSE_SERVER");
        _daemon.setProcessEnvironment(env);
        _daemon.setProcessChannelMode(QProcess::MergedChannels);
        // Root runs it as a per-user server too; it only warns. No default script: only what is listed.
        _daemon.start(daemon,
                      {"-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--realtime=no", "--high-priority=no", "--log-target=stderr", "--log-level=error", "-L",
                       "module-native-protocol-unix auth-anonymous=1 socket=" + _socket, "-L",
                       "module-null-sink sink_name=speakers_a rate=48000", "-L",
                       "module-null-sink sink_name=speakers_b rate=48000", "-L",
                       "module-null-sink sink_name=room rate=48000", "-L", "module-sine sink=room frequency=440", "-L",
                       // Keeps the room running in 10 ms blocks like a live microphone; idle,
                       // the server would render it two seconds at a time.
                       "module-loopback source=speakers_b.monitor sink=room latency_msec=10"});
        if (!_daemon.waitForStarted(5000)) {
            _error = "pulseaudio did not start: " + _daemon.errorString();
            return;
        }
        qputenv("PULSE_SERVER", ("unix:" + _socket).toLocal8Bit());
        qputenv("PULSE_CLIENTCONFIG", (root + "/client.conf").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());

        const QDeadlineTimer deadline(10000);
        while (!pactl({"info"}).has_value()) {
            if (_daemon.state() != QProcess::Running || deadline.hasExpired()) {
                _error = "pulseaudio did not answer: " + QString::fromLocal8Bit(_daemon.readAll()).trimmed();
                stopDaemon();
                return;
            }
            QThread::msleep(50);
        }
        _running = pactl({"set-default-sink", "speakers_a"}).has_value() &&
                   pactl({"set-default-source", "room.monitor"}).has_value();
        if (!_running) {
            _error = "pulseaudio refused the default devices";
        }
    }
    ~PrivateSoundServer() { stopDaemon(); }

    bool isRunning() const { return _running; }
    const QString& error() const { return _error; }

    // pactl's output, or nothing when it failed.
    std::optional<QString> pactl(const QStringList& args) const {
        QProcess tool;
        tool.start("pactl", QStringList{"--server=unix:" + _socket} + args);
        if (!tool.waitForFinished(5000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            tool.kill();
            tool.waitForFinished(1000);
            return std::nullopt;
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput());
    }

    // The index of the module loaded, -1 on failure.
    int loadModule(const QString& name, const QString& arguments) const {
        const auto out = pactl({"load-module", name, arguments});
        bool ok = false;
        const int index = out ? out->trimmed().toInt(&ok) : -1;
        return ok ? index : -1;
    }
    bool unloadModule(int index) const { return pactl({"unload-module", QString::number(index)}).has_value(); }

    // The device each client stream of `kind` ("sink-inputs" or "source-outputs") is attached to; the
    // server's own tone is not a client.
    QStringList streamDevices(const QString& kind) const {
        const bool playback = kind == "sink-inputs";
        QHash<QString, QString> names;
        if (const auto devices = pactl({"list", "short", playback ? "sinks" : "sources"})) {
            for (const QString& line : devices->split('\n', Qt::SkipEmptyParts)) {
                const QStringList fields = line.split('\t');
                if (fields.size() > 1) {
                    names.insert(fields[0], fields[1]);
                }
            }
        }
        QStringList attached;
        if (const auto streams = pactl({"list", "short", kind})) {
            for (const QString& line : streams->split('\n', Qt::SkipEmptyParts)) {
                const QStringList fields = line.split('\t');
                if (fields.size() > 3 && fields[3] == "protocol-native.c") {
                    attached << names.value(fields[1], fields[1]);
                }
            }
        }
        return attached;
    }

    // The latency the server runs a source at for its clients' requests (microseconds), -1 when unknown.
    qint64 configuredSourceLatencyUs(const QString& source) const {
        const auto out = pactl({"list", "sources"});
        if (!out) {
            return -1;
        }
        bool inSource = false;
        for (const QString& line : out->split('\n')) {
            const QString text = line.trimmed();
            if (text.startsWith("Name: ")) {
                inSource = text.mid(6) == source;
            } else if (inSource && text.startsWith("Latency: ")) {
                const int at = text.indexOf("configured ");
                bool ok = false;
                const qint64 us = at < 0 ? -1 : text.mid(at + 11).section(' ', 0, 0).toLongLong(&ok);
                return ok ? us : -1;
            }
        }
        return -1;
    }

private:
    void stopDaemon() {
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.terminate();
            if (!_daemon.waitForFinished(5000)) {
                _daemon.kill();
                _daemon.waitForFinished(2000);
            }
        }
        _running = false;
    }

    QTemporaryDir _dir;
    QProcess _daemon;
    QString _socket;
    QString _error;
    bool _running{false};
};

} // namespace zorb::test
