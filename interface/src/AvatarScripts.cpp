// Stopping the own avatar's scripts when its model changes.

#include "AvatarScripts.h"

#include <QtCore/QUrl>

#include <ScriptEngines.h>

void unloadAvatarScripts(ScriptEngines& scriptEngines) {
    for (const QString& name : scriptEngines.getRunningScripts()) {
        const ScriptManagerPointer manager = scriptEngines.getScriptEngine(QUrl(name));
        if (manager && manager->type() == ScriptManager::AVATAR) {
            scriptEngines.stopScript(name, false);
        }
    }
}
