// The client's process entry: options, one instance per user, start-up and the event loop.

#include <unistd.h>

#include <memory>
#include <vector>

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLibrary>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <AccountManager.h>
#include <Clock.h>
#include <CrashHandler.h>
#include <DependencyManager.h>
#include <HostpanelLauncher.h>
#include <LogHandler.h>
#include <PathUtils.h>
#include <ProcessSetup.h>
#include <RunMarker.h>
#include <SettingHandle.h>
#include <SettingManager.h>
#include <SingleInstance.h>
#include <TraceCategories.h>
#include <Tracer.h>
#include <UserActivityLogger.h>
#include <gl/GLHelpers.h>

#include "Application.h"
#include "CommandLine.h"
#include "InstanceHandOff.h"
#include "InterfaceLogging.h"
#include "PluginManager.h"

namespace {
constexpr int EXIT_ABORTED_ON_REQUEST = 99;
constexpr int EXIT_UNSUPPORTED_MACHINE = -1;
const QStringList CRASH_REPORTING_SETTING{"Crash", "ReportingEnabled"};

// Nothing exists yet but the refusal: standard error always, so scripted starts see why, and a
// box when there is a display to show it on.
void refuseUnsupportedOpenGL(int argc, char* argv[]) {
    static const char* const text = "Interface requires OpenGL 4.1 or higher";
    fprintf(stderr, "%s\n", text);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return;
    }
    QApplication application(argc, argv);
    QMessageBox::warning(nullptr, QStringLiteral("Unsupported"), QString::fromLatin1(text), QMessageBox::Ok);
}

void traceSpan(const char* name, char phase) {
    if (auto tracer = DependencyManager::get<tracing::Tracer>()) {
        if (traceStartup().isDebugEnabled()) {
            tracer->traceEvent(traceStartup(), name, phase);
        }
    }
}

// The machine check of an optional plug-in library: only a present library whose
// check says no stops the start.
bool failsMinSpec(const QString& programFolder) {
    QLibrary library(programFolder + "/plugins/openvr");
    if (!library.load()) {
        return false;
    }
    using CheckMinSpec = int (*)();
    auto check = reinterpret_cast<CheckMinSpec>(library.resolve("CheckMinSpec"));
    return check && check() == 0;
}
// The crash-reporting choice persists from the first change on, whoever makes it.
void setUpCrashReporting(bool forced) {
    CrashHandler& crashHandler = CrashHandler::getInstance();
    UserActivityLogger& activityLogger = UserActivityLogger::getInstance();
    QObject::connect(
        &crashHandler, &CrashHandler::enabledChanged, &crashHandler,
        [](bool enabled) { Setting::Handle<bool>(CRASH_REPORTING_SETTING, false).set(enabled); }, Qt::DirectConnection);
    if (!activityLogger.isDisabledSettingSet()) {
        activityLogger.disable(false);
    }
    qCDebug(interfaceapp) << "UserActivityLogger is enabled:" << activityLogger.isEnabled();
    if (forced) {
        qCInfo(interfaceapp) << "Crash reporting enabled on the command-line";
        crashHandler.setEnabled(true);
    }
    if (Setting::Handle<bool>(CRASH_REPORTING_SETTING, false).get()) {
        crashHandler.setEnabled(true);
    }
    crashHandler.setAnnotation("program", "interface");
}
} // namespace

int main(int argc, char* argv[]) {
    if (gl::getAvailableVersion() < gl::getRequiredVersion()) {
        refuseUnsupportedOpenGL(argc, argv);
        return EXIT_UNSUPPORTED_MACHINE;
    }
    setupApplication(QStringLiteral("Interface"));
    LogHandler::instance().enableJournald(false);

    // The embedded web engine's switch reaches the application object, never the option parser.
    std::vector<char*> extendedArgv(argv, argv + argc);
    static char ignoreGpuBlocklist[] = "--ignore-gpu-blocklist";
    extendedArgv.push_back(ignoreGpuBlocklist);
    extendedArgv.push_back(nullptr);
    int extendedArgc = argc + 1;
    QElapsedTimer startupTimer;
    startupTimer.start();

    QCommandLineParser parser;
    commandline::addOptions(parser);
    QString programFolder;
    {
        QCoreApplication parsing(argc, argv);
        // Answers help and version, and refuses unknown options or missing values, by exiting.
        parser.process(parsing);
        programFolder = parsing.applicationDirPath();
    }

    prepareSettingsFile();
    Application app(extendedArgc, extendedArgv.data(), parser, startupTimer);
    if (parser.isSet("abortAfterStartup")) {
        return EXIT_ABORTED_ON_REQUEST;
    }

    if (parser.isSet("logOptions") && !LogHandler::instance().parseOptions(parser.value("logOptions"), "logOptions")) {
        // A list the handler rejects is a failed start, not a success.
        parser.showHelp(1);
    }

    app.choosePluginsFromCommandLine(parser);

    if (parser.isSet("getPlugins")) {
        fputs(commandline::pluginListing(PluginManager::getInstance()).constData(), stdout);
        return 0;
    }
    if (parser.isSet("protocolVersion")) {
        return commandline::writeProtocolVersionFile(parser.value("protocolVersion")) ? 0 : 1;
    }
    if (parser.isSet("getProtocolVersionHash")) {
        fputs(commandline::protocolVersionHash().constData(), stdout);
        return 0;
    }
    if (parser.isSet("getProtocolVersionData")) {
        fputs(commandline::protocolVersionData().constData(), stdout);
        return 0;
    }

    const QString launcherPath = commandline::launcherPathFromConfig(programFolder);
    const bool launcherSuppressed = !launcherPath.isEmpty() && parser.isSet("no-launcher");
    if (!launcherPath.isEmpty()) {
        if (!parser.isSet("no-launcher")) {
            qCDebug(interfaceapp) << "Found a launcherPath in application config. Starting launcher.";
            QProcess::startDetached(launcherPath, {});
            return 0;
        }
        qCDebug(interfaceapp) << "Found a launcherPath in application config, but the launcher has been suppressed. "
                                 "Continuing normal execution.";
    }

    DependencyManager::set<tracing::Tracer>();
    QString traceFile;
    if (parser.isSet("traceFile")) {
        traceFile = parser.value("traceFile");
        if (!parser.isSet("traceDuration")) {
            qCWarning(interfaceapp) << "\"--traceDuration\" must be specified along with \"--traceFile\"...";
            return 1;
        }
        DependencyManager::get<tracing::Tracer>()->startTracing();
    }
    const double traceDuration = traceFile.isEmpty() ? 0.0 : parser.value("traceDuration").toDouble();
    traceSpan("main startup", 'B');

    setUpCrashReporting(parser.isSet("forceCrashReporting"));

    const QString instanceKey = singleInstanceKey();
    SingleInstance instanceLock(instanceKey);
    const bool running = !instanceLock.claim();
    const bool multipleAllowed =
        parser.isSet("allowMultipleInstances") || qEnvironmentVariableIsSet("ZORB_ALLOW_MULTIPLE_INSTANCES");

    if (parser.isSet("overrideScriptsPath")) {
        const QDir folder(parser.value("overrideScriptsPath"));
        if (folder.exists()) {
            PathUtils::defaultScriptsLocation(folder.absolutePath());
        }
    }

    const QString socketPath = instance::socketPath(instanceKey);
    if (running && !multipleAllowed) {
        instance::handOffToRunningInstance(socketPath, parser.value("url"));
        return 0;
    }

    if (parser.isSet("clockSkew")) {
        const qint64 skew = commandline::parseClockSkew(parser.value("clockSkew"));
        setMicrosecondClockOffset(skew);
        qCDebug(interfaceapp) << "clockSkewOption=" << parser.value("clockSkew") << "clockSkew=" << skew;
    }
    if (parser.isSet("checkMinSpec") && failsMinSpec(programFolder)) {
        return EXIT_UNSUPPORTED_MACHINE;
    }

    auto runMarker = std::make_unique<RunMarker>("Interface.running");
    app.setLastRunCrashed(runMarker->markerExists());
    runMarker->writeMarker();
    if (parser.isSet("runServer")) {
        launchHostpanel(parser.value("serverContentPath"), true, parser.isSet("no-updater"));
    }

    traceSpan("main startup", 'E');
    traceSpan("app full ctor", 'B');
    app.initialize(parser);
    traceSpan("app full ctor", 'E');
    CrashHandler::getInstance().startMonitor(&app);

    QTimer quitTimer;
    if (traceDuration > 0.0) {
        quitTimer.setSingleShot(true);
        QObject::connect(&quitTimer, &QTimer::timeout, &app, &QCoreApplication::quit);
        quitTimer.start(int(traceDuration * 1000.0));
    }

    // A second instance allowed beside the first must not take its socket away.
    if (!running) {
        app.listenForOtherInstances(socketPath);
    }
    logSystemInformation();
    if (parser.isSet("url")) {
        app.setUrlGivenOnCommandLine(true);
    }
    if (parser.isSet("displayName")) {
        app.getMyAvatar().setDisplayName(parser.value("displayName"));
    }
    if (launcherSuppressed) {
        DependencyManager::get<AccountManager>()->setConfigFileURL(QDir(programFolder).filePath("config.json"));
    }
    if (parser.isSet("tokens")) {
        QString tokens;
        if (commandline::readTokens(parser.value("tokens"), tokens)) {
            app.loginWithTokens(tokens);
        }
    }

    QTranslator translator;
    if (translator.load("i18n/interface_en")) {
        app.installTranslator(&translator);
    }
    qCDebug(interfaceapp) << "Created QT Application.";

    if (parser.isSet("abortAfterInit")) {
        runMarker.reset();
        return EXIT_ABORTED_ON_REQUEST;
    }

    const int exitCode = app.exec();
    app.closeInstanceListener();
    if (!traceFile.isEmpty()) {
        auto tracer = DependencyManager::get<tracing::Tracer>();
        tracer->stopTracing();
        // Relative to the documents folder, which the tracer keeps it inside.
        tracer->writeTrace(traceFile);
    }
    runMarker.reset();
    qCDebug(interfaceapp) << "Normal exit.";
    // The orderly shutdown has run while the event loop ended; what the settings writer still
    // holds is written before the process ends without further destructors.
    settingsShutdown();
    fflush(stdout);
    fflush(stderr);
    _exit(exitCode);
}
