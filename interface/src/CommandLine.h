#pragma once

// The client's command-line options and the start-up steps that read them before the
// application object runs.

#include <QtCore/QString>

class PluginManager;
class QCommandLineParser;

namespace commandline {

// The description, help, version and every option, in the order of the help text.
void addOptions(QCommandLineParser& parser);

// "tokens": inline JSON (readable by other local users, so warned about once), "@<file>" (the
// user's own file, not readable by others) or "-" (standard input). False, with a warning that
// never shows the tokens, when they can't be read.
bool readTokens(const QString& value, QString& tokens);

// "config.json" beside the program: the launcher it names, or empty. An unreadable or malformed
// file warns once and counts as none.
QString launcherPathFromConfig(const QString& programFolder);

// `clockSkew`: a signed decimal, anything else 0.
qint64 parseClockSkew(const QString& value);
// `concurrent-downloads`: an unsigned decimal, anything else 16.
int parseConcurrentDownloads(const QString& value);

// The protocol listings: the signature as Base64 into a file (false when it can't be opened),
// as hexadecimal text, and every packet type's name, number and version as a JSON array.
bool writeProtocolVersionFile(const QString& path);
QByteArray protocolVersionHash();
QByteArray protocolVersionData();
// Every examined plug-in library and the plug-ins of the loaded ones, as indented JSON.
QByteArray pluginListing(const PluginManager& manager);

} // namespace commandline
