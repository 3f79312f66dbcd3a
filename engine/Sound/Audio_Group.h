// Audio groups: the AGRP table, the audiogroup%d.dat files beside the game
// data file that hold the sample data of every group but 0, the load thread
// that prepares a group's sounds while the game runs on, and unloading.
//
// Group 0 is loaded from the start. Every other group goes unloaded (0) ->
// loading (1) -> loaded (2, one asynchronous event) -> unloading (3, waiting
// for its voices) -> unloaded. All state changes happen on the main thread;
// the load thread only prepares sounds and writes the progress under its lock.
#pragma once

#include "Platform/Thread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CAudioSound;

struct CAudioGroup
{
    int32_t state = 0;  // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t filledCount = 0;
    int32_t loadedCount = 0;
    int32_t progress = 0;           // percent, under the load thread's lock
    std::vector<uint8_t> contents;  // the whole group file while loading or loaded
    std::string name;
    std::unique_ptr<CThread> loadThread;
    std::vector<CAudioSound*> sounds;
};

struct AudioGroupState
{
    std::vector<std::unique_ptr<CAudioGroup>> groups;  // by group index; a slot may be empty
};
extern AudioGroupState AudioGroup_State;

// Gives every sound of the sound table to its group's list (Audio_Prepare).
void AudioGroup_AssignSounds();
bool AudioGroup_StartLoad(int32_t group);
// Checks the whole AUDO table of a group file ("audiogroupN.dat") against the
// file: the chunk, the offset table and every entry (its length word and its
// bytes) must lie inside it. A file that fails is refused as a whole, so
// nothing is ever read past its end.
bool AudioGroup_FileIsWhole(const std::vector<uint8_t>& file);
bool AudioGroup_Unload(int32_t group);
double AudioGroup_GetLoadProgress(int32_t group);
const char* AudioGroup_GetName(int32_t group);
void Audio_GroupStopAll(int32_t group);
void Audio_GroupSetGain(int32_t group, float gain, int32_t ms);
// The frame's step: ends loads (posting their event) and finishes unloads.
void AudioGroup_Tick();
// Waits for the load threads and frees every group (shutdown).
void AudioGroup_Destroy();
// The state's printed name: "Unloaded", "Loading...", "Loaded", "Unloading...".
const char* AudioGroup_StateName(int32_t state);
