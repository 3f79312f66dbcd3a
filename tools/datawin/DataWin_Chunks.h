// Builders for the header, options, language, string, variable, function,
// code, script and code-list chunks, and the empty forms of every other chunk.
#pragma once

#include "tools/datawin/DataWin.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datawin {

// GEN8 (or GEN7, GENL). Fields a format version v does not have are not written.
struct Header
{
    std::string tag = "GEN8";
    uint8_t noDebug = 1;
    uint8_t version = 15;
    std::string displayName = "Sample";
    std::string configName = "Default";
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    int32_t gameId = 0;
    std::array<uint8_t, 16> identity{};
    std::string gameName = "Sample";
    int32_t model = 2;
    int32_t width = 800;
    int32_t height = 480;
    uint32_t infoFlags = 0;
    std::string caption = "Sample";
    uint64_t value104 = 0;
    uint64_t featureMask = ~uint64_t(0);
    uint32_t storeAppId = 0;
    std::vector<int32_t> roomOrder;
    float gameSpeed = 60.0f;  // written with v >= 14 and model >= 2
};
// Payload position of the room order's count word for format version v.
uint32_t HeaderRoomOrderPosition(uint8_t version);
Chunk& AddHeader(DataWin& w, const Header& header);

// OPTN. The newer layout writes the 64-bit flags word; the older layout writes
// one word per option as the runner maps them.
struct Options
{
    bool olderLayout = false;
    int32_t layoutVersion = 2;  // newer layout only
    uint64_t flags = 0x10 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x10000 | 0x40000;
    int32_t scale = 100;
    uint32_t windowColour = 0xFFFFFF;
    int32_t colourDepth = 0, resolution = 0, frequency = 0;
    int32_t value36 = 0, value40 = 0;
    std::string text52;
    int32_t value56 = 255;
    std::vector<std::pair<std::string, std::string>> constants;
};
Chunk& AddOptions(DataWin& w, const Options& options);

// LANG.
struct Language
{
    std::string name, region;
    std::vector<std::string> texts;  // one per entry id
};
Chunk& AddLanguages(DataWin& w, const std::vector<std::string>& entryIds, const std::vector<Language>& languages);

// VARI (format 15 and later): counts, then one record per variable. An
// occurrence chain is written by the code's author; firstOccurrence marks the
// word before the first operand.
struct Variable
{
    std::string name;
    int32_t scope = -1;
    int32_t id = 0;
    uint32_t occurrences = 0;
    Mark firstOccurrence;
};
struct Variables
{
    int32_t globalCount = 0;
    int32_t instanceCount = 0;
    int32_t localCount = 0;
    std::vector<Variable> variables;
};
// Counts, records, and zeros up to 32 bytes (the shortest table the runner reads).
Chunk& AddVariables(DataWin& w, const Variables& vars);

// FUNC (format 15 and later): built-in references, then the code-local records.
struct FunctionRef
{
    std::string name;
    uint32_t occurrences = 0;
    Mark firstOccurrence;
};
struct CodeLocals
{
    std::string codeName;
    std::vector<std::string> locals;
};
Chunk& AddFunctions(DataWin& w, const std::vector<FunctionRef>& functions, const std::vector<CodeLocals>& locals = {});

// CODE (format 15 and later): the offset table, then the entries, then the
// bytecode blocks. Marks of the written bytecode words come back in codeStart.
struct CodeEntry
{
    std::string name;
    std::vector<uint32_t> words;  // bytecode instruction words
    uint16_t locals = 0;
    uint16_t arguments = 0;
};
Chunk& AddCode(DataWin& w, const std::vector<CodeEntry>& entries, std::vector<Mark>* codeStart = nullptr);

// SCPT: one slot per script; an empty name with codeIndex < 0 is an empty slot.
struct Script
{
    std::string name;
    int32_t codeIndex = -1;
};
Chunk& AddScripts(DataWin& w, const std::vector<Script>& scripts);
// The oldest games, without code, store each script's source text where the
// code index would be.
struct ScriptText
{
    std::string name;
    std::string source;
};
Chunk& AddScriptTexts(DataWin& w, const std::vector<ScriptText>& scripts);

// GLOB and TSEN: a count and the code indexes.
Chunk& AddCodeList(DataWin& w, std::string_view tag, const std::vector<int32_t>& codeIndexes);

// The empty form of a chunk: an asset offset table of count 0 for the asset
// chunks, version and count 0 for EMBI and TGIN, the zero counts for LANG,
// VARI, FUNC, GLOB and TSEN, and no payload for the skipped chunks.
Chunk& AddEmpty(DataWin& w, std::string_view tag);
// The tags the loader knows, in the order a file usually has them.
const std::vector<std::string>& KnownTags();

}  // namespace datawin
