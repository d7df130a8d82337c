#pragma once

// The globals through which scripts reach the network, the resource caches and the process-wide
// services; networkless test managers get none of them.

class ScriptManager;

// `XMLHttpRequest` and `WebSocket`.
void registerNetworkConstructors(ScriptManager* manager);
// `Messages`.
void registerMessagesGlobal(ScriptManager* manager);
// `Resource`, `Assets`, `Resources`, `DebugDraw` and `UserActivityLogger`.
void registerServiceGlobals(ScriptManager* manager);
