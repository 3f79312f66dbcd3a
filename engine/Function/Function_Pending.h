// Built-in family services used before those families exist; each family
// replaces these definitions when it lands.
#pragma once

class CInstance;
struct RValue;

// Destroys the instances that id selects (instance id or object index),
// performing their destroy and clean-up events when asked.
void Instance_DestroyMatching(CInstance* self, CInstance* other, int id, bool performEvents);

// Adds the operating-system constants (after the other built-in constants).
void OS_RegisterConstants(bool newModel);

// game_end: with an argument its integer value becomes the exit code; runs the
// game-end code and asks for the game's end.
void Run_EndGameWithCode(int argc, RValue* args);
