#pragma once

// Registers the input event records' converters on an engine.

class ScriptEngine;

void registerEventTypes(ScriptEngine* engine);
