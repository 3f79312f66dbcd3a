// The SOND, AGRP and AUDO chunks, kept until the audio modules read them.
#include "Sound/Sound_Load.h"

#include "Sound/Audio.h"
#include "Sound/Sound_Legacy.h"

KeptChunk g_SoundChunk;
KeptChunk g_AudioGroupChunk;
KeptChunk g_AudioDataChunk;

void Sound_FreeAll()
{
    g_SoundChunk = KeptChunk();
    g_AudioGroupChunk = KeptChunk();
    g_AudioDataChunk = KeptChunk();
    Sound_ClearTable();
}

bool Audio_WAVs(ChunkReader& chunk) { return Audio_WAVs(chunk, 0); }
