// Saving the whole running game and loading it back: the engine state, the
// globals, the cameras, every stored room with its layers and instances, and
// the on-screen virtual keys, as one stream that begins with the mark 852.
//
// A save is written at once. A load is queued and carried out at the start of
// the next frame, so it never replaces rooms while game code runs; it reads
// and checks the whole stream into a staging copy first, and only a stream
// that reads whole replaces anything: a damaged file changes nothing.
#pragma once

#include <cstdint>

class IBuffer;
class CInstance;
struct RValue;

constexpr int32_t kSavedGameMark = 852;

// Writes the five blocks at the buffer's position; false when a value could
// not be written (one without a saved form).
bool Game_SaveToBuffer(IBuffer* buffer);
// Saves into the save area under name: written to a temporary name, flushed
// and renamed, so a crash mid-save leaves the previous save whole.
bool Game_SaveToFile(const char* name);
// Reads the file (save area first, then the game's folder) and queues it.
bool Game_LoadFromFile(const char* name);
// Queues the buffer of that id for the next frame; the load reads from its
// position. False (with a warning) for an id that names no buffer, or while a
// file load waits.
bool Game_QueueLoadBuffer(int bufferId);
// Called at the start of each frame: applies a queued load; false when there
// was none or it did not read whole (then nothing changed).
bool Game_ProcessQueuedLoad();
// Reads the stream at the buffer's position and applies it when it reads
// whole; false (nothing changed, a warning on the debug console) otherwise.
bool Game_LoadFromBuffer(IBuffer* buffer);
// The file named when game_load was called (null when none).
const char* Game_PendingLoadFileName();
// Forgets a queued load and frees a buffer a file load made.
void Game_ResetSaveState();

// The game's save and load built-ins, rows of the game family: its registrar
// enters them at their place (game_load, game_save, game_save_buffer,
// game_load_buffer); until that family
// exists, Game_RegisterSaveBuiltins enters them in its stead.
void F_GameSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameSaveBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoadBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Game_RegisterSaveBuiltins();
