#pragma once

// Scripts create reverb settings with `AudioEffectOptions({...})` (with or without `new`) and hand
// them to methods that take them by value; the options never travel back into scripts.

class ScriptEngine;

// Adds the type and the global constructor to every script manager made afterwards; once per process.
void registerAudioEffectOptionsScripting();

// What the two initialisers do, on one engine.
void registerAudioEffectOptionsType(ScriptEngine* engine);
void registerAudioEffectOptionsConstructor(ScriptEngine* engine);
