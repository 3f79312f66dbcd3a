// The language table of the LANG chunk.
#include "Base/Language.h"

#include "Runner/Runner_Reader.h"

LanguageTable g_Languages;

void Language_Free() { g_Languages = LanguageTable(); }

bool Language_LoadChunk(ChunkReader& chunk)
{
    Language_Free();
    int32_t languageCount = chunk.PI32(4);
    int32_t entryCount = chunk.PI32(8);
    if (!chunk.Ok()) return false;
    if (languageCount < 1 || entryCount < 1) return true;
    // E ids, then per language a name, a region and E texts: every word must be in the chunk.
    uint64_t words = uint64_t(entryCount) + uint64_t(languageCount) * (2 + uint64_t(entryCount));
    if (!chunk.CheckPayloadRange(12, words, 4)) return false;

    LanguageTable table;
    uint32_t pos = 12;
    table.entryIds.reserve(entryCount);
    for (int32_t e = 0; e < entryCount; ++e, pos += 4)
        table.entryIds.push_back(chunk.String(chunk.PU32(pos)));
    table.languages.resize(languageCount);
    for (auto& language : table.languages) {
        language.name = chunk.String(chunk.PU32(pos));
        language.region = chunk.String(chunk.PU32(pos + 4));
        pos += 8;
        language.texts.reserve(entryCount);
        for (int32_t e = 0; e < entryCount; ++e, pos += 4)
            language.texts.push_back(chunk.String(chunk.PU32(pos)));
        if (!chunk.Ok()) return false;
    }
    if (!chunk.Ok()) return false;
    table.current = 0;
    g_Languages = std::move(table);
    return true;
}
