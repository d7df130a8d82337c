#pragma once

// May the script being served on this thread use a sensitive operation? Decided by where the script
// was fetched from, never by file names its own code can set.

#include <QtCore/QString>
#include <QtCore/QStringList>

class QUrl;

class ScriptPermissions {
public:
    enum class Permission { SCRIPT_PERMISSION_GET_AVATAR_URL = 0, NUM_PERMISSIONS };

    static bool isCurrentScriptAllowed(Permission permission);
    // The URL prefixes every script of these origins may be loaded from, before the user's own.
    static QStringList builtInPrefixes();
    // Scheme and host exact (host without case), path at a "/" boundary; an empty prefix never matches.
    static bool urlMatchesPrefix(const QUrl& url, const QString& prefix);
};
