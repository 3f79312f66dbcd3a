// The SOND, AGRP and AUDO chunks, kept until the audio modules read them.
#pragma once

#include "Runner/Runner_Reader.h"

extern KeptChunk g_SoundChunk;       // SOND
extern KeptChunk g_AudioGroupChunk;  // AGRP
extern KeptChunk g_AudioDataChunk;   // AUDO

// Empties the legacy sound table (and the kept chunks) before a load.
void Sound_FreeAll();
// Newer audio engine: the sound records (Audio_Sound.cpp) and the game data file's AUDO table (group 0).
bool Audio_Load(ChunkReader& chunk);
bool AudioGroup_Load(ChunkReader& chunk);
bool Audio_WAVs(ChunkReader& chunk);
// Legacy sound functions.
bool Sound_Init(ChunkReader& chunk);
bool Wave_Init(ChunkReader& chunk);
