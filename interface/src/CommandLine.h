#pragma once

// The client's command-line options and the start-up steps that read them before the
// application object runs.

#include <QtCore/QString>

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

} // namespace commandline
