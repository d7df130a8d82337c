// Logging categories of the script layer.

#include "ScriptEngineLogging.h"

Q_LOGGING_CATEGORY(scriptengine, "vantre.scriptengine")
Q_LOGGING_CATEGORY(scriptengine_module, "vantre.scriptengine.module")
Q_LOGGING_CATEGORY(scriptengine_script, "vantre.scriptengine.script")
Q_LOGGING_CATEGORY(scriptengine_v8, "vantre.scriptengine.v8")
