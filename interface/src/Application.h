#pragma once

// The client's application object. For now it holds what the process entry, the watchdog, the
// instance hand-off and the load services touch; the rest of the client joins it later.

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include "MyAvatar.h"

class QCommandLineParser;
class QMainWindow;
class QTimer;
class DeadlockWatchdogThread;

namespace instance {
class Listener;
}

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv, const QCommandLineParser& parser, const QElapsedTimer& startupTimer);
    ~Application() override;

    void initialize(const QCommandLineParser& parser);
    // The display and input choices of the command line, applied to the plug-in manager.
    void choosePluginsFromCommandLine(const QCommandLineParser& parser);

    // Starts listening for later instances; only the holder of the single-instance lock does.
    void listenForOtherInstances(const QString& socketPath);
    void closeInstanceListener();

    void setUrlGivenOnCommandLine(bool given) { _urlGivenOnCommandLine = given; }
    bool isUrlGivenOnCommandLine() const { return _urlGivenOnCommandLine; }
    void setLastRunCrashed(bool crashed) { _lastRunCrashed = crashed; }
    bool lastRunCrashed() const { return _lastRunCrashed; }
    bool isWatchdogDisabled() const { return _watchdogDisabled; }
    QMainWindow* getWindow() const { return _window; }
    qint64 runTimeMsecs() const { return _runTimer.elapsed(); }

    // Access tokens a launcher handed over, as JSON; never logged.
    void loginWithTokens(const QString& tokens);

    MyAvatar& getMyAvatar() { return _myAvatar; }
    // Stops the own avatar's scripts when its model changes; other scripts run on.
    void unloadAvatarScripts();

Q_SIGNALS:
    // A location to go to, typed or handed over; the address manager follows it.
    void lookupStringRequested(const QString& lookupString);

public Q_SLOTS:
    static void updateHeartbeat();
    void updateThreadPoolCount();

    void rotationModeChanged();
    void runTests();

    void crashOnShutdown();
    void deadlockApplication();
    void unresponsiveApplication();

private:
    void startDeadlockWatchdog();
    void raiseWindow();

    QElapsedTimer _runTimer;
    bool _urlGivenOnCommandLine{false};
    bool _lastRunCrashed{false};
    bool _watchdogDisabled{false};
    bool _crashOnShutdownRequested{false};
    QMainWindow* _window{nullptr};
    MyAvatar _myAvatar;
    DeadlockWatchdogThread* _watchdog{nullptr};
    instance::Listener* _instanceListener{nullptr};
};
