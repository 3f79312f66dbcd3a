// The language table of the LANG chunk.
#pragma once

#include <string>
#include <vector>

class ChunkReader;

struct LanguageEntry
{
    const char* name = nullptr;  // texts point into the game data
    const char* region = nullptr;
    std::vector<const char*> texts;  // one per entry id
};

struct LanguageTable
{
    std::vector<const char*> entryIds;
    std::vector<LanguageEntry> languages;
    int current = -1;  // 0 after a load, -1 when the table is empty
};

extern LanguageTable g_Languages;

// False when the chunk is malformed (the reader holds the message).
bool Language_LoadChunk(ChunkReader& chunk);
void Language_Free();
