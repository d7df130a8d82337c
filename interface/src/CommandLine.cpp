// The client's command-line options and the start-up steps that read them.

#include "CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaEnum>

#include <PacketHeaders.h>

#include "InterfaceLogging.h"
#include "PluginManager.h"

namespace commandline {

namespace {
struct Option {
    const char* name;
    const char* valueName; // null for switches
    const char* description;
};

// The help text lists them in this order.
const Option OPTIONS[] = {
    {"url", "string", "Start at specified URL location."},
    {"protocolVersion", "path", "Writes the protocol version base64 signature to a file"},
    {"no-updater", nullptr, "Do not show auto-updater."},
    {"checkMinSpec", nullptr, "Check if machine meets minimum specifications. The program will run if check passes."},
    {"runServer", nullptr, "Run the server."},
    {"listenPort", "port_number", "Port to listen on."},
    {"serverContentPath", "path", "Path to find server content."},
    {"cache", "dir", "Set test cache."},
    {"scripts", "dir",
     "Set path for defaultScripts. These are probably scripts that run automatically. This parameter does not "
     "seem to work."},
    {"allowMultipleInstances", nullptr, "Allow multiple instances to run."},
    {"display", "displays", "Preferred display."},
    {"disableDisplayPlugins", "string",
     "Displays to disable. Valid options include \"OpenVR (Vive)\" and \"Oculus Rift\""},
    {"disableInputPlugins", "string", "Inputs to disable. Valid options include \"OpenVR (Vive)\" and \"Oculus Rift\""},
    {"suppress-settings-reset", nullptr, "Suppress the prompt to reset interface settings."},
    {"oculus-store", nullptr, "Let the Oculus plugin know if interface was run from the Oculus Store."},
    {"standalone", nullptr, "Emulate a standalone device."},
    {"disableWatchdog", nullptr, "Disable the watchdog thread. The interface will crash on deadlocks."},
    {"system-cursor", nullptr, "Use the default system cursor."},
    {"concurrent-downloads", "integer",
     "Maximum concurrent resource downloads. Default is 16, except for Android where it is 4."},
    {"avatarURL", "url", "Override the avatar U.R.L."},
    {"replaceAvatarURL", "url", "Replaces the avatar U.R.L. When used with --avatarURL, this takes precedence."},
    {"setBookmark", "string",
     "Set bookmark as key=value pair. Including the '=' symbol in either string is unsupported."},
    {"forceCrashReporting", nullptr, "Force crash reporting to initialize."},
    {"no-launcher", nullptr,
     "Supposedly does something for the server, unrelated to the application launcher. The feature may never have "
     "been implemented."},
    {"tokens", "json", "Set response tokens <json>."},
    {"displayName", "string", "Set user display name <string>."},
    {"no-login-suggestion", nullptr, "Do not show log-in dialogue."},
    {"overrideScriptsPath", "string",
     "Specifies path to default directory where the application will look for scripts to load."},
    {"defaultScriptsOverride", "string",
     "Override default script to run automatically on start. Default is \"defaultsScripts.js\"."},
    {"traceFile", "path",
     "Writes a trace to a file in the documents folder. Only works if \"--traceDuration\" is specified."},
    {"traceDuration", "seconds",
     "Automatically quit interface after duration. Only works if \"--traceFile\" is specified."},
    {"clockSkew", "integer", "Forces client instance's clock to skew for demonstration purposes."},
    {"testScript", "string", "Undocumented. Accepts parameter as U.R.L."},
    {"testResultsLocation", "path", "Undocumented"},
    {"quitWhenFinished", nullptr, "Only works if \"--testScript\" is provided."},
    {"fast-heartbeat", nullptr, "Change stats polling interval from 10000ms to 1000ms."},
    {"logOptions", "options",
     "Logging options, comma separated: color,nocolor,process_id,thread_id,milliseconds,keep_repeats,journald,"
     "nojournald"},
    {"abortAfterStartup", nullptr, "Debug option. Aborts right after startup."},
    {"abortAfterInit", nullptr,
     "Debug option. Aborts after initialization, right before the program starts running the event loop."},
    {"getPlugins", nullptr, "Print out a list of plugins in JSON"},
    {"getProtocolVersionHash", nullptr, "Debug option. Returns the network protocol version MD5 hash."},
    {"getProtocolVersionData", nullptr, "Debug option. Returns the network protocol detailed data in JSON."},
    {"useExperimentalXR", nullptr,
     "Enables the experimental OpenXR plugin and disables the OpenVR plugin. Some features available in OpenVR "
     "aren't yet available in OpenXR."},
    {"xrNoHandTracking", nullptr,
     "Debug option. Disables OpenXR hand tracking, even if it's supported by the runtime."},
};

constexpr qint64 MAX_TOKENS_FILE_BYTES = 64 * 1024;
} // namespace

void addOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription("Vantre -- A free/libre and open-source virtual worlds client");
    parser.addHelpOption();
    parser.addVersionOption();
    for (const Option& option : OPTIONS) {
        parser.addOption(option.valueName ? QCommandLineOption(option.name, option.description, option.valueName)
                                          : QCommandLineOption(option.name, option.description));
    }
}

bool readTokens(const QString& value, QString& tokens) {
    if (value == "-") {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            qCWarning(interfaceapp) << "Could not read access tokens from standard input";
            return false;
        }
        tokens = QString::fromUtf8(input.read(MAX_TOKENS_FILE_BYTES)).trimmed();
        return true;
    }
    if (value.startsWith('@')) {
        const QString path = value.mid(1);
        QFile file(path);
        struct stat info {};
        if (!file.open(QIODevice::ReadOnly) || fstat(file.handle(), &info) != 0) {
            qCWarning(interfaceapp) << "Could not read the access tokens file" << path;
            return false;
        }
        if (info.st_uid != getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            qCWarning(interfaceapp) << "Refused the access tokens file" << path
                                    << "- it must be the user's own and readable by nobody else (mode 0600)";
            return false;
        }
        tokens = QString::fromUtf8(file.read(MAX_TOKENS_FILE_BYTES)).trimmed();
        return true;
    }
    static bool warned = false;
    if (!warned) {
        warned = true;
        qCWarning(interfaceapp) << "Access tokens given on the command line can be read by other local users; "
                                   "pass --tokens @<file> or --tokens - instead";
    }
    tokens = value;
    return true;
}

QString launcherPathFromConfig(const QString& programFolder) {
    QFile file(QDir(programFolder).filePath("config.json"));
    if (!file.exists()) {
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(interfaceapp) << "Found application config, but could not open it";
        return QString();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(interfaceapp) << "Found application config, but could not parse it: " << error.errorString();
        return QString();
    }
    const QJsonValue launcher = document.object().value("launcherPath");
    if (!launcher.isUndefined() && !launcher.isString()) {
        qCWarning(interfaceapp) << "Found application config, but its launcherPath is not a string";
        return QString();
    }
    return launcher.toString();
}

qint64 parseClockSkew(const QString& value) {
    bool ok = false;
    const qint64 skew = value.toLongLong(&ok);
    return ok ? skew : 0;
}

int parseConcurrentDownloads(const QString& value) {
    bool ok = false;
    const uint downloads = value.toUInt(&ok);
    return ok ? int(std::min<uint>(downloads, INT_MAX)) : 16;
}

bool writeProtocolVersionFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCWarning(interfaceapp) << "Failed to open file specified for --protocolVersion.";
        return false;
    }
    file.write(protocolVersionsSignatureBase64().toUtf8());
    return true;
}

QByteArray protocolVersionHash() {
    return protocolVersionsSignatureHex().toUtf8() + '\n';
}

QByteArray protocolVersionData() {
    const QMap<PacketType, PacketVersion> versions = protocolVersionsMap();
    const QMetaEnum names = QMetaEnum::fromType<PacketType>();
    QJsonArray listing;
    // QMap keeps its keys in ascending order.
    for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
        listing.append(QJsonObject{{"name", names.valueToKey(int(it.key()))},
                                   {"value", int(it.key())},
                                   {"version", int(versionForPacketType(it.key()))}});
    }
    return QJsonDocument(listing).toJson(QJsonDocument::Indented) + '\n';
}

QByteArray pluginListing(const PluginManager& manager) {
    QJsonObject plugins;
    for (const PluginInfo& info : manager.getPluginInfo()) {
        plugins[info.fileName] = QJsonObject{{"data", info.data},
                                             {"loaded", info.loaded},
                                             {"disabled", info.disabled},
                                             {"filteredOut", info.filteredOut},
                                             {"wrongVersion", info.wrongVersion}};
    }
    // Two plug-ins of one kind with one name leave the later one.
    QJsonObject inputs;
    for (const InputPluginRecord& input : manager.getInputPlugins()) {
        inputs[input.name] = QJsonObject{{"subdeviceNames", QJsonArray::fromStringList(input.subdeviceNames)},
                                         {"deviceName", input.deviceName},
                                         {"configurable", input.configurable},
                                         {"isHandController", input.isHandController},
                                         {"isHeadController", input.isHeadController},
                                         {"isActive", input.isActive},
                                         {"isSupported", input.isSupported}};
    }
    QJsonObject displays;
    for (const DisplayPluginRecord& display : manager.getDisplayPlugins()) {
        displays[display.name] = QJsonObject{{"isHmd", display.isHmd},
                                             {"isStereo", display.isStereo},
                                             {"targetFramerate", double(display.targetFramerate)},
                                             {"hasAsyncReprojection", display.hasAsyncReprojection},
                                             {"isActive", display.isActive},
                                             {"isSupported", display.isSupported}};
    }
    QJsonObject codecs;
    for (const CodecPluginRecord& codec : manager.getCodecPlugins()) {
        codecs[codec.name] = QJsonObject{{"isActive", codec.isActive}, {"isSupported", codec.isSupported}};
    }
    const QJsonObject listing{{"plugins", plugins},
                              {"inputs", inputs},
                              {"displays", displays},
                              {"codecs", codecs},
                              {"platforms", QJsonObject{{"steamAvailable", manager.hasSteamClientPlugin()},
                                                        {"oculusAvailable", manager.hasOculusPlatformPlugin()}}}};
    return QJsonDocument(listing).toJson(QJsonDocument::Indented) + '\n';
}

} // namespace commandline
