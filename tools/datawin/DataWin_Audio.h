// Builders for the audio chunks (SOND, AGRP, AUDO) and for the audio group
// files that lie beside a game data file ("audiogroup%d.dat": a FORM holding
// one AUDO chunk whose entry offsets count from the start of that file).
#pragma once

#include "tools/datawin/DataWin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

struct SoundEntry
{
    std::string name;
    int32_t kind = 0;  // 0 an uncompressed WAV image
    std::string file;
    float volume = 1.0f;
    int32_t group = 0;
    int32_t audioIndex = -1;  // entry of its group's AUDO table
};

Chunk& AddSounds(DataWin& w, const std::vector<SoundEntry>& sounds);
Chunk& AddAudioGroups(DataWin& w, const std::vector<std::string>& names);
// Each entry: a 32-bit byte length, then the bytes.
Chunk& AddAudioData(DataWin& w, const std::vector<std::vector<uint8_t>>& entries);
// The bytes of an audio group file holding these entries.
std::vector<uint8_t> AudioGroupFile(const std::vector<std::vector<uint8_t>>& entries);

}  // namespace datawin
