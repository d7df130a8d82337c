// The client's application object.

#include "Application.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QJsonDocument>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <AccountManager.h>
#include <Clock.h>
#include <CrashHelpers.h>
#include <DependencyManager.h>
#include <PlatformHelper.h>
#include <ScriptEngines.h>
#include <SettingHandle.h>

#include "AvatarScripts.h"
#include "CpuMonitor.h"
#include "DeadlockWatchdog.h"
#include "InstanceHandOff.h"
#include "InterfaceLogging.h"
#include "Menu.h"
#include "PluginManager.h"
#include "SelfTests.h"

namespace {
constexpr int HEARTBEAT_INTERVAL_MSECS = 100;
constexpr int UNRESPONSIVE_SECONDS = 35;
} // namespace

Application::Application(int& argc, char** argv, const QCommandLineParser& parser, const QElapsedTimer& startupTimer)
    : QApplication(argc, argv), _runTimer(startupTimer) {
    PlatformHelper::setup();
    _watchdogDisabled = parser.isSet("disableWatchdog");
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        if (_crashOnShutdownRequested) {
            crashNullDereference();
        }
    });
}

Application::~Application() {
    if (_watchdog) {
        _watchdog->requestQuit();
        _watchdog->wait();
        delete _watchdog;
    }
    DependencyManager::destroy<AccountManager>();
    PlatformHelper::shutdown();
}

void Application::initialize(const QCommandLineParser& parser) {
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    DependencyManager::set<AccountManager>(true);
    if (!_watchdogDisabled) {
        startDeadlockWatchdog();
    }
    updateHeartbeat();

    _window = new QMainWindow();
    _window->setAttribute(Qt::WA_DeleteOnClose, false);
    _window->setWindowTitle("Vantre");
    _window->resize(1280, 720);
    _window->show();
    connect(this, &QCoreApplication::aboutToQuit, _window, &QObject::deleteLater);
    updateHeartbeat();
}

void Application::choosePluginsFromCommandLine(const QCommandLineParser& parser) {
    PluginManager& plugins = PluginManager::getInstance();
    auto listOption = [&parser](const char* name) { return parser.value(name).split(',', Qt::SkipEmptyParts); };
    if (parser.isSet("display")) {
        const QStringList preferred = listOption("display");
        qCDebug(interfaceapp) << "Setting prefered display plugins:" << preferred;
        plugins.setPreferredDisplayPlugins(preferred);
    }
    if (parser.isSet("disableDisplayPlugins")) {
        const QStringList disabled = listOption("disableDisplayPlugins");
        qCDebug(interfaceapp) << "Disabling following display plugins:" << disabled;
        plugins.disableDisplays(disabled);
    }
    if (parser.isSet("disableInputPlugins")) {
        const QStringList disabled = listOption("disableInputPlugins");
        qCDebug(interfaceapp) << "Disabling following input plugins:" << disabled;
        plugins.disableInputs(disabled);
    }
    const QString notChosenXR = parser.isSet("useExperimentalXR") ? "OpenVR (Vive)" : "OpenXR";
    plugins.disableDisplays({notChosenXR});
    plugins.disableInputs({notChosenXR});
}

void Application::startDeadlockWatchdog() {
    auto& state = DeadlockWatchdogState::instance();
    _watchdog = new DeadlockWatchdogThread(state);
    state.updateHeartbeat();
    state.setPaused(false);
    connect(
        this, &QCoreApplication::aboutToQuit, _watchdog, [this] { _watchdog->requestQuit(); }, Qt::DirectConnection);
    _watchdog->setMainThreadId(QThread::currentThreadId());
    _watchdog->start(QThread::InheritPriority);

    if (auto* platform = PlatformHelper::instance()) {
        connect(
            platform, &PlatformHelper::systemWillSleep, _watchdog, [&state] { state.setPaused(true); },
            Qt::DirectConnection);
        connect(
            platform, &PlatformHelper::systemWillWake, _watchdog,
            [&state] {
                state.updateHeartbeat();
                state.setPaused(false);
            },
            Qt::DirectConnection);
    }

    auto* heartbeat = new QTimer(this);
    heartbeat->setInterval(HEARTBEAT_INTERVAL_MSECS);
    connect(heartbeat, &QTimer::timeout, this, &Application::updateHeartbeat, Qt::DirectConnection);
    connect(this, &QCoreApplication::aboutToQuit, heartbeat, [heartbeat] {
        heartbeat->stop();
        heartbeat->deleteLater();
    });
    heartbeat->start();
}

void Application::updateHeartbeat() {
    DeadlockWatchdogState::instance().updateHeartbeat();
}

void Application::updateThreadPoolCount() {
    ::updateThreadPoolCount(PluginManager::getInstance().activeDisplayReservedThreads());
}

void Application::listenForOtherInstances(const QString& socketPath) {
    _instanceListener = new instance::Listener(this);
    connect(_instanceListener, &instance::Listener::raiseRequested, this, &Application::raiseWindow);
    connect(_instanceListener, &instance::Listener::urlReceived, this, &Application::lookupStringRequested);
    _instanceListener->listen(socketPath);
}

void Application::closeInstanceListener() {
    if (_instanceListener) {
        _instanceListener->close();
    }
}

void Application::raiseWindow() {
    if (_window) {
        _window->raise();
        _window->activateWindow();
    }
}

void Application::loginWithTokens(const QString& tokens) {
    QJsonParseError error;
    QJsonDocument::fromJson(tokens.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // The text is a secret: name the fault, never the content.
        qCWarning(interfaceapp) << "Ignored access tokens that are not JSON:" << error.errorString();
        return;
    }
    DependencyManager::get<AccountManager>()->applyTokenResponse(tokens);
    Setting::Handle<bool>("keepMeLoggedIn", false).set(true);
}

void Application::unloadAvatarScripts() {
    if (auto scriptEngines = DependencyManager::get<ScriptEngines>()) {
        ::unloadAvatarScripts(*scriptEngines);
    }
}

void Application::rotationModeChanged() {
    if (!Menu::getInstance().isOptionChecked(MenuOption::CenterPlayerInView)) {
        _myAvatar.setHeadPitch(0.0f);
    }
}

void Application::runTests() {
    runTimingTests();
    runUnitTests();
}

void Application::crashOnShutdown() {
    qDebug() << "crashOnShutdown(), ON PURPOSE!";
    _crashOnShutdownRequested = true;
    quit();
}

void Application::deadlockApplication() {
    qCDebug(interfaceapp) << "Intentionally deadlocked Interface";
    // Never returns to the event loop, so the watchdog sees the heartbeat stop.
    for (;;) {
        QThread::sleep(1);
    }
}

void Application::unresponsiveApplication() {
    qCDebug(interfaceapp) << "Intentionally cause Interface to be unresponsive for " << UNRESPONSIVE_SECONDS
                          << " seconds";
    const uint64_t start = monotonicMicroseconds();
    while (monotonicMicroseconds() - start < uint64_t(UNRESPONSIVE_SECONDS) * 1000000u) {
        QThread::sleep(1);
    }
}
