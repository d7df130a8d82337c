#include <sys/stat.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "CommandLine.h"
#include "PluginManager.h"
#include "TestHome.h"

namespace {
struct Run {
    int exitCode{-2};
    QString output;
};
} // namespace

// Runs the client as a child with its own runtime folder, so its single-instance lock and socket
// meet no other run.
class CommandLineTests : public QObject {
    Q_OBJECT

    QString _program;
    QTemporaryDir _runtime;

    Run run(const QStringList& arguments, const QByteArray& input = QByteArray(), int timeoutMsecs = 30000,
            const QStringList& unsetVariables = {}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", _runtime.path());
        environment.remove("ZORB_ALLOW_MULTIPLE_INSTANCES");
        for (const QString& name : unsetVariables) {
            environment.remove(name);
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(_program, arguments);
        process.write(input);
        process.closeWriteChannel();
        Run result;
        if (!process.waitForFinished(timeoutMsecs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
        result.output = process.readAll();
        return result;
    }

private Q_SLOTS:
    void initTestCase() {
        _program = qEnvironmentVariable("ZORB_INTERFACE_PROGRAM");
        if (_program.isEmpty()) {
            QSKIP("ZORB_INTERFACE_PROGRAM names no program");
        }
        QFile::setPermissions(_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void exitCodes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Interface 2025.05.1";
        QTest::newRow("help") << QStringList{"--help", "--getPlugins"} << 0
                              << "Vantre -- A free/libre and open-source virtual worlds client";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "Unknown option 'bogus'";
        QTest::newRow("option without its value") << QStringList{"--url"} << 1 << "Missing value after '--url'";
        QTest::newRow("abort after start-up comes before listings")
            << QStringList{"--abortAfterStartup", "--getPlugins"} << 99 << "";
        QTest::newRow("abort after init") << QStringList{"--abortAfterInit"} << 99 << "Created QT Application.";
        QTest::newRow("plug-in listing") << QStringList{"--getPlugins"} << 0 << "\"steamAvailable\": false";
        QTest::newRow("trace file without duration")
            << QStringList{"--traceFile", "t.json"} << 1 << "\"--traceDuration\" must be specified";
        QTest::newRow("rejected log options fail")
            << QStringList{"--logOptions", "color,bogus"} << 1 << "Unrecognized option in logOptions: 'bogus'";
        QTest::newRow("accepted log options")
            << QStringList{"--logOptions", "thread_id", "--abortAfterInit"} << 99 << "";
    }
    void exitCodes() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expectedText);
        const Run result = run(arguments);
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.output));
        QVERIFY2(result.output.contains(expectedText), qPrintable(result.output));
    }

    // Without a display there is no OpenGL at all: the refusal comes before any option is read.
    void refusesWithoutOpenGL() {
        const Run result = run({"--version"}, QByteArray(), 30000, {"DISPLAY", "WAYLAND_DISPLAY"});
        QCOMPARE(result.exitCode, 255);
        QVERIFY2(result.output.contains("Interface requires OpenGL 4.1 or higher"), qPrintable(result.output));
        QVERIFY2(!result.output.contains("Interface 2025.05.1"), qPrintable(result.output));
    }

    void protocolListings() {
        const Run hash = run({"--getProtocolVersionHash", "--getProtocolVersionData"});
        QCOMPARE(hash.exitCode, 0);
        // Log lines share standard output with the listing.
        const QString hex =
            QRegularExpression("^([0-9a-f]{32})$", QRegularExpression::MultilineOption).match(hash.output).captured(1);
        QVERIFY2(!hex.isEmpty(), qPrintable(hash.output));

        // The file wins over the hash, holds Base64 with no newline, and decodes to the same digest.
        QTemporaryDir folder;
        const QString path = folder.filePath("signature.txt");
        const Run file = run({"--protocolVersion", path, "--getProtocolVersionHash"});
        QCOMPARE(file.exitCode, 0);
        QVERIFY(!file.output.contains(hex));
        QFile signature(path);
        QVERIFY(signature.open(QIODevice::ReadOnly));
        const QByteArray base64 = signature.readAll();
        QCOMPARE(base64.size(), 24);
        QCOMPARE(QByteArray::fromBase64(base64).toHex(), hex.toLatin1());

        QCOMPARE(run({"--protocolVersion", folder.filePath("missing/signature.txt")}).exitCode, 1);

        // The digest is the MD5 of the count and every version byte, recomputed here by Python.
        const Run data = run({"--getProtocolVersionData"});
        QCOMPARE(data.exitCode, 0);
        QProcess check;
        check.start("/usr/bin/python3", {"-c", "import hashlib, json, sys\n"
                                               "lines = sys.stdin.read().split('\\n')\n"
                                               "start, end = lines.index('['), len(lines) - lines[::-1].index(']')\n"
                                               "types = json.loads('\\n'.join(lines[start:end]))\n"
                                               "assert [t['value'] for t in types] == list(range(len(types)))\n"
                                               "versions = bytes([len(types)] + [t['version'] for t in types])\n"
                                               "print(len(types), hashlib.md5(versions).hexdigest())"});
        check.write(data.output.toUtf8());
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(10000));
        QCOMPARE(QString(check.readAllStandardOutput()).trimmed(), "106 " + hex);
    }

    void pluginListing() {
        PluginManager manager;
        DisplayPluginRecord desktop{"Desktop", false, false, 60.0f, false, true, true, 1};
        DisplayPluginRecord hmd{"OpenVR (Vive)", true, true, 90.0f, true, false, true, 2};
        InputPluginRecord keyboard{"Keyboard", {}, "first", false, false, false, true, true};
        InputPluginRecord laterKeyboard{"Keyboard", {"Keys"}, "second", true, false, false, true, true};
        manager.addLibrary({"libdesktop.so", {{"name", "Desktop"}}, false, false, {desktop}, {keyboard}, {}});
        manager.addLibrary({"libopenvr.so", {{"name", "OpenVR (Vive)"}}, false, false, {hmd}, {}, {}});
        manager.addLibrary({"libold.so", {{"name", "Old"}}, false, true, {}, {}, {{"old codec", true, true}}});
        manager.addLibrary({"scripting/libfiltered.so", {{"name", "Filtered"}}, true, false, {}, {}, {}});
        manager.addLibrary({"libkeys.so", {{"name", "Keys"}}, false, false, {}, {laterKeyboard}, {}});
        manager.disableDisplays({"OpenVR (Vive)"});

        const QJsonObject listing = QJsonDocument::fromJson(commandline::pluginListing(manager)).object();
        const QJsonObject plugins = listing["plugins"].toObject();
        auto flags = [&](const QString& file) {
            const QJsonObject entry = plugins[file].toObject();
            return QString("%1%2%3%4")
                .arg(entry["loaded"].toBool())
                .arg(entry["disabled"].toBool())
                .arg(entry["filteredOut"].toBool())
                .arg(entry["wrongVersion"].toBool());
        };
        QCOMPARE(plugins.size(), 5);
        QCOMPARE(flags("libdesktop.so"), QString("1000"));
        QCOMPARE(flags("libopenvr.so"), QString("0100"));
        QCOMPARE(flags("libold.so"), QString("0001"));
        QCOMPARE(flags("scripting/libfiltered.so"), QString("0010"));
        QCOMPARE(plugins["libdesktop.so"].toObject()["data"].toObject()["name"].toString(), QString("Desktop"));

        // Unloaded libraries bring no plug-ins; of two inputs with one name the later stays.
        QCOMPARE(listing["displays"].toObject().keys(), QStringList{"Desktop"});
        QCOMPARE(listing["displays"].toObject()["Desktop"].toObject()["targetFramerate"].toDouble(), 60.0);
        QCOMPARE(listing["codecs"].toObject().size(), 0);
        const QJsonObject keys = listing["inputs"].toObject()["Keyboard"].toObject();
        QCOMPARE(keys["deviceName"].toString(), QString("second"));
        QCOMPARE(keys["subdeviceNames"].toArray(), QJsonArray{"Keys"});
        QCOMPARE(listing["platforms"].toObject(),
                 QJsonObject({{"steamAvailable", false}, {"oculusAvailable", false}}));
        QCOMPARE(manager.activeDisplayReservedThreads(), 1);
    }

    void runMarkerAndTrace() {
        const QString marker =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath("Interface.running");
        QVERIFY(!QFile::exists(marker));
        // Quits by itself after the trace duration and leaves a compressed Chrome trace.
        Run result = run({"--traceFile", "start.json.gz", "--traceDuration", "1"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        QVERIFY2(result.output.contains("Normal exit."), qPrintable(result.output));
        QVERIFY(!QFile::exists(marker));
        const QString trace =
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("start.json.gz");
        QProcess check;
        check.start("/usr/bin/python3", {"-c",
                                         "import gzip, json, sys\n"
                                         "events = json.load(gzip.open(sys.argv[1]))\n"
                                         "events = events['traceEvents'] if isinstance(events, dict) else events\n"
                                         "print(' '.join(sorted({e['name'].replace(' ', '_') for e in events})))",
                                         trace});
        QVERIFY(check.waitForFinished(10000));
        const QString names = check.readAllStandardOutput();
        QVERIFY2(names.contains("main_startup") && names.contains("app_full_ctor"), qPrintable(names));
    }

    void forcedCrashReportingPersists() {
        // Settings of their own, so the choice stays out of the other runs.
        QTemporaryDir config;
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const Run forced = run({"--forceCrashReporting", "--abortAfterInit"});
        const Run next = run({"--abortAfterInit"});
        qputenv("XDG_CONFIG_HOME", previous);
        QCOMPARE(forced.exitCode, 99);
        QVERIFY2(forced.output.contains("Crash reporting enabled on the command-line"), qPrintable(forced.output));
        QCOMPARE(next.exitCode, 99);
        QVERIFY2(!next.output.contains("Crash reporting enabled on the command-line"), qPrintable(next.output));
        QVERIFY2(next.output.contains("Crashpad uploads enabled"), qPrintable(next.output));
    }

    void handOffToTheRunningInstance() {
        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", _runtime.path());
        environment.remove("ZORB_ALLOW_MULTIPLE_INSTANCES");
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::MergedChannels);
        // Long enough for three more starts on a loaded machine under sanitizers.
        first.start(_program, {"--traceFile", "first.json", "--traceDuration", "20"});
        QString firstOutput;
        QTRY_VERIFY_WITH_TIMEOUT((firstOutput += first.readAll()).contains("Created QT Application."), 20000);

        const Run second = run({"--url", "zorb://place/1,2,3/0,0,0,1"});
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.output.contains("Interface instance appears to be running, exiting"),
                 qPrintable(second.output));

        // A scheme outside the list is not sent, but the running client is still raised.
        const Run third = run({"--url", "ftp://example.invalid/x"});
        QCOMPARE(third.exitCode, 0);
        QVERIFY(!third.output.contains("Writing URL to local socket"));

        // Allowed beside it, a second client starts and leaves the first one's socket alone.
        const Run beside = run({"--allowMultipleInstances", "--abortAfterInit"});
        QCOMPARE(beside.exitCode, 99);

        QVERIFY(first.waitForFinished(60000));
        firstOutput += first.readAll();
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(firstOutput.contains("Read from connection:  \"zorb://place/1,2,3/0,0,0,1\""),
                 qPrintable(firstOutput));
        QCOMPARE(firstOutput.count("Got connection on local server from additional instance"), 2);
    }

    void tokens_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("owner only") << 0600 << true;
        QTest::newRow("group readable") << 0640 << false;
        QTest::newRow("world readable") << 0644 << false;
    }
    void tokens() {
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        QTemporaryDir folder;
        const QString path = folder.filePath("tokens.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"access_token\":\"secret-value\"}\n");
        file.close();
        QCOMPARE(chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        QString tokens;
        QCOMPARE(commandline::readTokens("@" + path, tokens), accepted);
        QCOMPARE(tokens, accepted ? QString("{\"access_token\":\"secret-value\"}") : QString());
    }

    void tokensNeverReachTheLog_data() {
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("not JSON") << "{\"access_token\":\"secret-value\""
                                  << "Ignored access tokens that are not JSON";
        // Reaches the account manager, which refuses it without a request.
        QTest::newRow("incomplete grant") << "{\"access_token\":\"secret-value\"}"
                                          << "Error setting access token. Received a response for password grant";
    }
    void tokensNeverReachTheLog() {
        QFETCH(QString, tokens);
        QFETCH(QString, refusal);
        const Run result = run({"--tokens", tokens, "--abortAfterInit"});
        QCOMPARE(result.exitCode, 99);
        QVERIFY(result.output.contains("can be read by other local users"));
        QVERIFY2(result.output.contains(refusal), qPrintable(result.output));
        QVERIFY(!result.output.contains("secret-value"));
    }

    void launcherConfig_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("asFolder");
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QString>("warning");
        QTest::newRow("missing") << QByteArray() << false << ""
                                 << "";
        QTest::newRow("launcher") << QByteArray("{\"launcherPath\": \"/opt/launcher\"}") << false << "/opt/launcher"
                                  << "";
        QTest::newRow("no launcher") << QByteArray("{\"other\": 1}") << false << ""
                                     << "";
        QTest::newRow("not JSON") << QByteArray("{launcherPath") << false << ""
                                  << "Found application config, but could not parse it";
        QTest::newRow("not a string") << QByteArray("{\"launcherPath\": 7}") << false << ""
                                      << "its launcherPath is not a string";
        QTest::newRow("a folder") << QByteArray() << true << ""
                                  << "Found application config, but could not open it";
    }
    void launcherConfig() {
        QFETCH(QByteArray, content);
        QFETCH(bool, asFolder);
        QFETCH(QString, launcher);
        QFETCH(QString, warning);
        QTemporaryDir folder;
        if (asFolder) {
            QVERIFY(QDir(folder.path()).mkdir("config.json"));
        } else if (!content.isEmpty()) {
            QFile file(folder.filePath("config.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        }
        QCOMPARE(commandline::launcherPathFromConfig(folder.path()), launcher);
    }

    void numbers() {
        QCOMPARE(commandline::parseClockSkew("5000"), qint64(5000));
        QCOMPARE(commandline::parseClockSkew("-12"), qint64(-12));
        QCOMPARE(commandline::parseClockSkew("x5000"), qint64(0));
        QCOMPARE(commandline::parseConcurrentDownloads("4"), 4);
        QCOMPARE(commandline::parseConcurrentDownloads("-4"), 16);
        QCOMPARE(commandline::parseConcurrentDownloads("many"), 16);
    }

    void optionTable() {
        QCommandLineParser parser;
        commandline::addOptions(parser);
        QVERIFY(parser.parse({"interface", "--url", "zorb://a", "--no-updater", "--display", "Desktop"}));
        QCOMPARE(parser.value("url"), QString("zorb://a"));
        QVERIFY(parser.isSet("no-updater"));
        QVERIFY(!parser.parse({"interface", "--no-updater=1"}));
    }
};

ZORB_TEST_MAIN(CommandLineTests)
#include "CommandLineTests.moc"
