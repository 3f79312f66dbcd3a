// The EXTN chunk, kept until the extension module reads its records.
#include "Extension/Extension_Load.h"

KeptChunk g_ExtensionChunk;

bool Extension_LoadChunk(ChunkReader& chunk) { return KeepAssetChunk(chunk, g_ExtensionChunk); }
