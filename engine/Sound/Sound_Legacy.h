// The legacy sound table: the sound assets of games that do not use the newer
// audio engine, read from the SOND and AUDO chunks or added at run time from
// files, and loaded to the back end (Sound_Hardware.h) by preload or on first
// use. The index of a sound is its position in the table; deleting a sound
// leaves its slot empty and the count unchanged.
#pragma once

#include "Runner/Runner_Reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSound
{
public:
    int32_t kind = -1;            // 0 normal, 1 background music, 2 3D, 3 multimedia; -1 after clearing
    std::string extension;        // with its dot
    std::string fileName;         // decides whether the sound plays as music
    std::vector<uint8_t> stream;  // the whole file of a sound added from a file
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t slot = -1;                  // row in the back end, -1 while not loaded
    const uint8_t* waveData = nullptr;  // the AUDO entry (its count word first) in the game data
    int32_t waveIndex = 0;

    void Clear();
    bool LoadFromChunk(DataReader& reader, uint32_t record);
    bool LoadFromFile(const char* path, int32_t kind, bool preload);
    void Prepare();
    int32_t GetHardwareId();
    void LoadToHardware();
    void Discard();
};

// The table; names[i] is the name of slot i (empty for an empty slot).
struct SoundRegistry
{
    int32_t count = 0;
    std::vector<std::unique_ptr<CSound>> sounds;
    std::vector<std::string> names;
};
extern SoundRegistry Sound_Registry;

// Deletes every sound and name (also the part of Sound_FreeAll for this table).
void Sound_ClearTable();

CSound* Sound_Get(int32_t index);
bool Sound_Exists(int32_t index);
int32_t Sound_Count();
const char* Sound_GetName(int32_t index);
int Sound_FindByName(const char* name);
int32_t Sound_Add(const char* path, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* path, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
// Plays the sound (loading it to the back end first when needed) at its stored volume.
void Sound_Play(CSound* sound, bool loop);
