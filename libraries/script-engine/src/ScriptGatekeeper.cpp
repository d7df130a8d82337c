// Owns the settings of the entity-script allow-list; the decision is taken where entity scripts load.

#include "ScriptGatekeeper.h"

#include <SettingHandle.h>

void ScriptGatekeeper::initialize() {
    if (_initialized) {
        return;
    }
    // Reading binds the handles to what is stored; nothing is written.
    Setting::Handle<QVariant>(SCRIPT_ALLOWLIST_ENTRIES, QVariant()).get();
    Setting::Handle<bool>(ALLOWLIST_ENABLED, false).get();
    Setting::Handle<bool>(QStringLiteral("firstRun"), true).get();
    _initialized = true;
}
