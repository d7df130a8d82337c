// May the script being served on this thread use a sensitive operation? Decided by where the script
// was fetched from, never by file names its own code can set.

#include "ScriptPermissions.h"

#include <QtCore/QUrl>

#include <SettingHandle.h>

#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptManager.h"
#include "Scriptable.h"

namespace {

struct PermissionInfo {
    const char* name;
    const char* enableKey;
    bool enabledByDefault;
    const char* prefixesKey;
};

const PermissionInfo PERMISSIONS[] = {
    {"Permission to get user's avatar URL", "private/scriptPermissionGetAvatarURLEnable", true,
     "private/scriptPermissionGetAvatarURLSafeURLs"},
};

} // namespace

QStringList ScriptPermissions::builtInPrefixes() {
    return QStringList{QStringLiteral("file:///"), QStringLiteral("qrc:/"),
                       QStringLiteral(ZORB_SCRIPT_CATALOGUE_PREFIX), QStringLiteral(ZORB_SCRIPT_TUTORIAL_PREFIX),
                       QStringLiteral("about:console")};
}

bool ScriptPermissions::urlMatchesPrefix(const QUrl& url, const QString& prefix) {
    if (prefix.isEmpty() || !url.isValid()) {
        return false;
    }
    const QUrl allowed(prefix, QUrl::StrictMode);
    if (!allowed.isValid() || allowed.scheme().isEmpty() ||
        url.scheme().compare(allowed.scheme(), Qt::CaseInsensitive) != 0) {
        return false;
    }
    if (url.host().compare(allowed.host(), Qt::CaseInsensitive) != 0 || url.port() != allowed.port() ||
        !url.userInfo().isEmpty()) {
        return false;
    }
    const QString allowedPath = allowed.path();
    const QString path = url.path();
    if (allowedPath.isEmpty() || allowedPath == QLatin1String("/")) {
        return true;
    }
    if (allowedPath.endsWith('/')) {
        return path.startsWith(allowedPath);
    }
    return path == allowedPath || path.startsWith(allowedPath + '/');
}

bool ScriptPermissions::isCurrentScriptAllowed(Permission permission) {
    const int index = static_cast<int>(permission);
    if (index < 0 || index >= static_cast<int>(Permission::NUM_PERMISSIONS)) {
        return false;
    }
    const PermissionInfo& info = PERMISSIONS[index];
    if (!Setting::Handle<bool>(QString(info.enableKey), info.enabledByDefault).get()) {
        return true;
    }
    ScriptContext* context = Scriptable::context();
    ScriptEnginePointer engine = context ? context->engine() : nullptr;
    if (!context || !engine) {
        return true;
    }
    ScriptManager* manager = ScriptManager::fromEngine(engine.get());
    if (!manager) {
        qDebug().noquote()
            << "ScriptPermissions::isCurrentScriptAllowed called from script engine with no script manager for "
               "permission: "
            << info.name;
        return false;
    }
    // Entity hosts run many entities' scripts: judge the one whose code runs now; none means no.
    QUrl origin;
    const bool entityHost = manager->isEntityClientScript() || manager->isEntityServerScript() ||
                            manager->getAbsoluteFilename().startsWith(QLatin1String("about:Entities"));
    if (entityHost) {
        origin = manager->currentEntityScriptURL();
        if (origin.isEmpty()) {
            return false;
        }
    } else {
        origin = QUrl(manager->getAbsoluteFilename());
    }
    QStringList prefixes = builtInPrefixes();
    prefixes += Setting::Handle<QString>(QString(info.prefixesKey), QString()).get().split('\n');
    for (const QString& prefix : prefixes) {
        if (urlMatchesPrefix(origin, prefix)) {
            return true;
        }
    }
    return false;
}
