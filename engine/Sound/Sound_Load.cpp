// The SOND, AGRP and AUDO chunks, kept until the audio modules read them.
#include "Sound/Sound_Load.h"

#include "Sound/Audio.h"

KeptChunk g_SoundChunk;
KeptChunk g_AudioGroupChunk;
KeptChunk g_AudioDataChunk;

void Sound_FreeAll()
{
    g_SoundChunk = KeptChunk();
    g_AudioGroupChunk = KeptChunk();
    g_AudioDataChunk = KeptChunk();
}

namespace {

// Each SOND entry has 36 bytes of fields.
bool KeepSounds(ChunkReader& chunk) { return KeepAssetChunk(chunk, g_SoundChunk, 36); }

// Each AUDO entry is a byte length and the bytes.
bool KeepWaves(ChunkReader& chunk)
{
    if (!KeepAssetChunk(chunk, g_AudioDataChunk, 4)) return false;
    for (uint32_t i = 0; i < g_AudioDataChunk.table.count; ++i) {
        uint32_t entry = g_AudioDataChunk.table.offsets[i];
        if (entry == 0) continue;
        uint32_t size = chunk.U32(entry);
        if (!chunk.Bytes(entry + 4, size)) return false;
    }
    return true;
}

}  // namespace

bool Audio_WAVs(ChunkReader& chunk) { return Audio_WAVs(chunk, 0); }
bool Sound_Init(ChunkReader& chunk) { return KeepSounds(chunk); }
bool Wave_Init(ChunkReader& chunk) { return KeepWaves(chunk); }
