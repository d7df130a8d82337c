#pragma once

// The own avatar's scripts are marked as such when they load, so a change of model stops exactly
// those.

class ScriptEngines;

void unloadAvatarScripts(ScriptEngines& scriptEngines);
