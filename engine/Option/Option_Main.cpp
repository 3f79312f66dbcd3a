// The game header, the options chunk and "options.ini".
#include "Option/Option_Main.h"

#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Javascript/Javascript_Object.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Main.h"
#include "Runner/Runner_Reader.h"

#include "host/fs/Fs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

GameInfo g_GameInfo;
OptionsState g_Options;
uint32_t g_OptionsDrawColour = 0xFFFFFFFF;
IniSettings g_IniSettings;

namespace {

// Must be set before the header and the options are read, because the full-screen bits are cleared
// only while reading.
bool s_InAWindow = false;
IniCommandLineGiven s_Given;

std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

// The header fields both passes read: format, window size and flags.
void ReadWindowFields(ChunkReader& chunk, GameInfo& info)
{
    info.noDebug = chunk.PU8(0);
    info.version = chunk.PU8(1);
    // Formats before 8 keep the room order at 60, where these fields would be, so they get a fixed
    // size and no flags.
    if (info.version >= 8) {
        info.width = chunk.PI32(60);
        info.height = chunk.PI32(64);
        info.infoFlags = chunk.PU32(68);
        if (s_InAWindow) info.infoFlags &= ~INFO_FULLSCREEN;
    } else {
        info.width = 800;
        info.height = 480;
        info.infoFlags = 0;
    }
}

uint64_t Combine(ChunkReader& chunk, uint32_t pos)
{
    // Low word first; the low word is taken as signed when the two are combined.
    int64_t low = chunk.PI32(pos);
    uint64_t high = chunk.PU32(pos + 4);
    // A low word with its top bit set takes one from the high word: low 0x80000000 with high 1
    // gives 0x80000000.
    return (high << 32) + static_cast<uint64_t>(low);
}

// Decimal integer ("@@SleepMargin", "VersionMajor"); 0 for text that is not one.
int ParseDecimal(const char* text)
{
    if (!text) return 0;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // The range is checked apart from ERANGE because long may be wider than 32 bits. Text after
    // the digits is ignored, so "12abc" gives 12.
    if (end == text || errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return 0;
    return static_cast<int>(value);
}

// Integer with a base prefix: "0x" hexadecimal, a leading 0 octal, else decimal.
uint32_t ParseWithBase(const char* text)
{
    if (!text) return 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text) return 0;
    // Keeps the low 32 bits: "0x1FFFFFFFF" gives 0xFFFFFFFF. "010" is octal and gives 8.
    return static_cast<uint32_t>(value);
}

}  // namespace

// The room order follows the last header field, so it moves as versions add fields: version 10
// adds a word at 100, 11 eight bytes at 104, 12 eight bytes at 112 and 13 a word at 120. A field
// added to the first pass has to agree with this table.
uint32_t GameInfo_RoomOrderPosition(uint8_t version)
{
    if (version >= 14) return 128;
    if (version == 13) return 124;
    if (version == 12) return 120;
    if (version == 11) return 112;
    if (version == 10) return 104;
    if (version >= 8) return 100;
    return 60;
}

bool GameInfo_ReadFirstPass(ChunkReader& chunk)
{
    // Filled apart from g_GameInfo and moved there only once all reads have succeeded, so a
    // malformed chunk leaves the old values in place.
    GameInfo info;
    info.present = true;
    info.payload = chunk.Payload();
    info.length = chunk.Length();
    // Not part of the chunk, so it is carried over; the assignment at the end would otherwise
    // reset it to its default.
    info.runnerGeneration = g_GameInfo.runnerGeneration;
    ReadWindowFields(chunk, info);
    info.displayName = chunk.String(chunk.PU32(4));
    info.configName = CopyText(chunk.String(chunk.PU32(8)));
    info.gameId = chunk.PI32(20);
    info.gameName = CopyText(chunk.String(chunk.PU32(40)));
    info.model = chunk.PI32(44);
    info.newerModel = info.model >= 2;
    if (info.version >= 10) info.caption = CopyText(chunk.String(chunk.PU32(100)));
    if (info.version >= 11) info.value104 = static_cast<int64_t>(Combine(chunk, 104));
    // Headers without a mask count as having every feature bit set.
    info.featureMask = info.version >= 12 ? Combine(chunk, 112) : ~uint64_t(0);
    if (info.version >= 13) info.storeAppId = chunk.PU32(120);
    if (!chunk.Ok()) return false;
    g_GameInfo = std::move(info);
    return true;
}

bool GameInfo_Read(ChunkReader& chunk)
{
    // Works in place, which keeps the texts copied by the first pass. Fields stored before a
    // failure keep their new values.
    GameInfo& info = g_GameInfo;
    ReadWindowFields(chunk, info);
    info.lastInstanceId = chunk.PU32(12);
    info.lastTileId = chunk.PU32(16);
    info.gameId = chunk.PI32(20);
    for (int i = 0; i < 16; ++i)
        info.identity[i] = chunk.PU8(24 + i);
    info.model = chunk.PI32(44);
    info.newerModel = info.model >= 2;

    uint32_t order = GameInfo_RoomOrderPosition(info.version);
    uint32_t count = chunk.PU32(order);
    // The count comes from the file, so its 4-byte entries are checked against the payload before
    // the count is used for any position.
    if (!chunk.CheckPayloadRange(order + 4, count, 4)) return false;
    info.roomOrderCount = count;
    info.roomOrderOffset = chunk.Payload() + order;
    Room_SetLastInstanceId(static_cast<int>(info.lastInstanceId));
    Room_SetLastTileId(static_cast<int>(info.lastTileId));
    if (!RoomOrder_Read(chunk.PayloadBytes(), chunk.Length())) return chunk.Fail("the room order could not be read");

    // Cleared first, so a header without a speed does not keep that of an earlier read.
    info.hasGameSpeed = false;
    if (info.version >= 14 && info.newerModel) {
        // Skips the count word, the entries and 40 more bytes: with the order at 128 and 3 rooms
        // the speed is at 128 + 4 + 12 + 40 = 184.
        uint32_t speedPos = order + 4 + 4 * count + 40;
        info.gameSpeed = chunk.PF32(speedPos);
        if (!chunk.Ok()) return false;
        info.hasGameSpeed = true;
    }
    if (!chunk.Ok()) return false;
    // Games that use the object runtime get the standard library, built anew on every load.
    if (GameInfo_ObjectRuntime()) JS_InitStandardLibrary();
    return true;
}

bool GameInfo_ObjectRuntime() { return (g_GameInfo.infoFlags & INFO_OBJECT_RUNTIME) != 0; }

bool Options_Get(uint64_t flag) { return (g_Options.flags & flag) != 0; }

void Options_Reset()
{
    g_Options = OptionsState();
    g_Options.flags =
        OPT_SHOW_CURSOR | OPT_ALT_ENTER_FULLSCREEN | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x10000 | 0x40000;
    // Depends on the header, so the model must have been read before the reset.
    if (g_GameInfo.newerModel) g_Options.flags |= OPT_COLLISION_TREE | OPT_NEW_COLLISIONS;
    // The defaults show errors again, even after "-noerrors".
    Error_SetShowErrors(true);
    Error_SetAbortOnAllErrors(false);
}

// Reads either of two layouts, told apart by the sign of the first word, and then a list of named
// constants that both share. The header has to be read first, since its version and model affect
// the flags.
bool Options_LoadChunk(ChunkReader& chunk)
{
    int32_t first = chunk.PI32(0);
    if (!chunk.Ok()) return false;
    // All changes go to this copy, which replaces g_Options only at the end, so a false return
    // leaves the options as they were.
    OptionsState o = g_Options;
    uint32_t constantsPos;
    if (first < 0) {
        int32_t layout = chunk.PI32(4);
        if (!chunk.Ok()) return false;
        if (layout != 2) return false;
        o.flags = uint64_t(chunk.PU32(8)) | uint64_t(chunk.PU32(12)) << 32;
        o.scale = chunk.PI32(16);
        o.windowColour = chunk.PU32(20);
        o.colourDepth = chunk.PI32(24);
        o.resolution = chunk.PI32(28);
        o.frequency = chunk.PI32(32);
        o.value36 = chunk.PI32(36);
        o.value40 = chunk.PI32(40);
        o.text52 = chunk.String(chunk.PU32(52));
        o.value56 = chunk.PI32(56) != 0 ? 1 : 0;
        constantsPos = 60;
    } else {
        // One word per option; a non-zero word sets the option's bit.
        static const struct
        {
            uint32_t pos;
            uint64_t bit;
        } kWords[] = {{0, 0x1},       {4, 0x2},        {8, 0x4},        {12, 0x8},      {16, 0x10},    {24, 0x20},
                      {28, 0x40},     {36, 0x80},      {52, 0x100},     {60, 0x200},    {64, 0x400},   {68, 0x800},
                      {72, 0x1000},   {76, 0x2000},    {80, 0x4000},    {88, 0x8000},   {92, 0x10000}, {108, 0x20000},
                      {116, 0x40000}, {124, 0x100000}, {128, 0x200000}, {132, 0x400000}};
        // The older layout has no words for these three flags, so values set earlier are carried
        // over; the newer layout replaces the whole flag word.
        uint64_t kept = o.flags & (OPT_COLLISION_TREE | OPT_NEW_COLLISIONS | OPT_NO_SANDBOX);
        uint64_t flags = 0;
        for (const auto& w : kWords)
            if (chunk.PU32(w.pos) != 0) flags |= w.bit;
        // The word at 136 is read only for header version 5 or later.
        if (g_GameInfo.version >= 5 && chunk.PU32(136) != 0) flags |= 0x800000;
        o.flags = flags | kept;
        o.scale = chunk.PI32(20);
        o.windowColour = chunk.PU32(32);
        o.colourDepth = chunk.PI32(40);
        o.resolution = chunk.PI32(44);
        o.frequency = chunk.PI32(48);
        o.value36 = chunk.PI32(56);
        o.value40 = chunk.PI32(84);
        o.text52 = chunk.String(chunk.PU32(104));
        o.value56 = chunk.PI32(112) != 0 ? 1 : 0;
        constantsPos = 140;
    }
    if (s_InAWindow) o.flags &= ~uint64_t(OPT_FULLSCREEN);
    if (g_GameInfo.newerModel) o.flags |= OPT_COLLISION_TREE | OPT_NEW_COLLISIONS;

    uint32_t count = chunk.PU32(constantsPos);
    // Each constant takes 8 bytes, a name position and a value position. With the count at 60, the
    // second constant has its name word at 72 and its value word at 76.
    if (!chunk.CheckPayloadRange(constantsPos + 4, count, 8)) return false;
    // The copy still holds the constants of an earlier load, and the loop below only appends.
    o.constants.clear();
    o.hasSleepMargin = false;
    uint32_t drawColour = g_OptionsDrawColour;
    bool hasDrawColour = false;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = chunk.String(chunk.PU32(constantsPos + 4 + 8 * i));
        const char* value = chunk.String(chunk.PU32(constantsPos + 8 + 8 * i));
        if (!chunk.Ok()) return false;
        if (name && std::strcmp(name, "@@SleepMargin") == 0) {
            o.hasSleepMargin = true;
            o.sleepMargin = ParseDecimal(value);
        } else if (name && std::strcmp(name, "@@DrawColour") == 0) {
            hasDrawColour = true;
            drawColour = ParseWithBase(value);
        } else {
            // The version numbers also stay in the constant list, unlike the two "@@" names.
            if (name && std::strcmp(name, "VersionMajor") == 0) o.versionMajor = ParseDecimal(value);
            if (name && std::strcmp(name, "VersionMinor") == 0) o.versionMinor = ParseDecimal(value);
            o.constants.emplace_back(CopyText(name), CopyText(value));
        }
    }
    g_Options = std::move(o);
    // Has to follow the assignment above, as Options_Get reads g_Options.
    Error_SetAbortOnAllErrors(Options_Get(OPT_ERRORS_ABORT));
    if (hasDrawColour) g_OptionsDrawColour = drawColour;
    return true;
}

void Options_SetInAWindow(bool on) { s_InAWindow = on; }
void Options_SetCommandLineGiven(const IniCommandLineGiven& given) { s_Given = given; }

bool OptionsIni::Load(const std::string& path)
{
    // Cleared before the read, so a file that cannot be read leaves no entries of an earlier one.
    m_entries.clear();
    // An options file is a handful of lines; a huge one is read only in part.
    std::vector<uint8_t> bytes;
    if (host::Fs_Host().ReadFile(path, bytes, 1u << 20, host::FsOverLimit::Truncate) != host::FsReadStatus::Ok)
        return false;
    Parse(std::string(bytes.begin(), bytes.end()));
    return true;
}

// Splits the text into lines and stores each key with the section it stands under; keys before the
// first section line get an empty section name. Lines without "=" are skipped, and a comment is
// recognised only at the start of a line.
void OptionsIni::Parse(const std::string& text)
{
    m_entries.clear();
    std::string section;
    size_t at = 0;
    auto trim = [](std::string s) {
        // Trimming the carriage return as well lets files with Windows line ends parse alike.
        size_t b = s.find_first_not_of(" \t\r");
        size_t e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    // Position size() is still allowed and gives one last empty line; at then becomes size() + 1,
    // which ends the loop for empty text too.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name.
            section = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = trim(line.substr(eq + 1));
        // Quotes come off after trimming, so spaces inside them are kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        m_entries.push_back({section, trim(line.substr(0, eq)), value});
    }
}

const char* OptionsIni::Get(const char* section, const char* key) const
{
    // The first of several equal keys wins. The returned pointer belongs to the entry and lasts
    // until the next Load or Parse.
    for (const Entry& e : m_entries)
        if (strcasecmp(e.section.c_str(), section) == 0 && strcasecmp(e.key.c_str(), key) == 0) return e.value.c_str();
    return nullptr;
}

bool OptionsIni::HasSection(const char* section) const
{
    for (const Entry& e : m_entries)
        if (strcasecmp(e.section.c_str(), section) == 0) return true;
    return false;
}

namespace {

OptionsIni g_keptIni;

}  // namespace

// Keeps a copy, so the caller's object need not outlive the call.
void Options_KeepIni(const OptionsIni& ini) { g_keptIni = ini; }
const OptionsIni& Options_KeptIni() { return g_keptIni; }

namespace {

// "True", "False" or a number (non-zero is true); -1 when absent.
int ReadFlag(const OptionsIni& ini, const char* section, const char* key)
{
    const char* value = ini.Get(section, key);
    if (!value) return -1;
    if (strcasecmp(value, "True") == 0) return 1;
    if (strcasecmp(value, "False") == 0) return 0;
    // A present value that is neither word nor number counts as 0, not as absent: "yes" gives 0
    // and "2" gives 1.
    return ParseDecimal(value) != 0 ? 1 : 0;
}

}  // namespace

void Options_ReadIni(const OptionsIni& ini)
{
    // A key that is absent, or already fixed by the command line, leaves both the setting and its
    // "has" flag untouched.
    if (const char* v = ini.Get("Windows", "VertexBufferMethod"); v && !s_Given.vertexBufferMethod) {
        g_IniSettings.hasVertexBufferMethod = true;
        g_IniSettings.vertexBufferMethod = ParseDecimal(v);
    }
    if (const char* v = ini.Get("Windows", "AlternateSyncMethod"); v && !s_Given.alternateSync) {
        g_IniSettings.hasAlternateSync = true;
        g_IniSettings.alternateSync = ParseDecimal(v) != 0;
    }
    if (const char* v = ini.Get("Windows", "SleepMargin"); v && !s_Given.sleepMargin) {
        int margin = ParseDecimal(v);
        g_IniSettings.hasSleepMargin = true;
        g_IniSettings.sleepMargin = margin < 0 ? 0 : margin;
    }
}

void Runner_ReadDefaultIni(const OptionsIni& ini)
{
    Options_ReadIni(ini);
    static const char* const kOrient[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                           "OrientPortraitFlipped"};
    // The order of the names fixes the slot in orientation. A missing key writes -1 and so
    // replaces an earlier value.
    for (int i = 0; i < 4; ++i)
        g_IniSettings.orientation[i] = ReadFlag(ini, "DEFAULT", kOrient[i]);
    if (const char* v = ini.Get("DEFAULT", "Debug")) {
        g_IniSettings.hasDebug = true;
        g_IniSettings.debug = ParseDecimal(v) != 0;
    }
    if (const char* v = ini.Get("DEFAULT", "Trace")) {
        g_IniSettings.hasTrace = true;
        g_IniSettings.trace = ParseDecimal(v) != 0;
    }
}

GameStateValues g_GameState;

void Game_ResetState()
{
    g_GameState = GameStateValues();
    g_RunState = 0;
    g_QuitSeen = 0;
    g_GameInfo.gameId = 0;
}

void Game_FreeState()
{
    // Supplies the defaults for the surface fields. Score, lives, health and the other values are
    // left alone here, and it is Game_ResetState that restores them. The health caption becomes
    // empty, not its default text.
    GameStateValues fresh;
    g_GameState.captionScore.clear();
    g_GameState.captionLives.clear();
    g_GameState.captionHealth.clear();
    g_GameState.appSurface = fresh.appSurface;
    g_GameState.appSurfaceWidth = fresh.appSurfaceWidth;
    g_GameState.appSurfaceHeight = fresh.appSurfaceHeight;
    g_GameState.appSurfaceDrawing = fresh.appSurfaceDrawing;
    g_GameState.appSurfaceResizePending = fresh.appSurfaceResizePending;
    g_GameInfo.gameId = 0;
    std::memset(g_GameInfo.identity, 0, sizeof g_GameInfo.identity);
}
