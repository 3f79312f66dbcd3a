// The game header (GEN8 and the older GEN7 and GENL), the options chunk (OPTN),
// the info flags and "options.ini".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ChunkReader;

// Info flags: header word at offset 68 (format 8 and later).
enum : uint32_t
{
    INFO_FULLSCREEN = 0x1,
    INFO_VSYNC = 0x2,
    INFO_INTERPOLATE = 0x8,
    INFO_KEEP_ASPECT = 0x10,
    INFO_SHOW_CURSOR = 0x20,
    INFO_RESIZABLE = 0x40,
    INFO_USE_STORE = 0x1000,
    INFO_ROAMING_SAVES = 0x2000,
    INFO_BORDERLESS = 0x4000,
    INFO_OBJECT_RUNTIME = 0x8000,
};

// The header as read by both passes. The text fields of the first pass are
// owned copies; the rest are values read from the block.
struct GameInfo
{
    bool present = false;
    uint32_t payload = 0;  // file offset of the header payload
    uint32_t length = 0;
    uint8_t noDebug = 0;
    uint8_t version = 0;                // format version V
    const char* displayName = nullptr;  // in the block
    std::string configName;
    std::string gameName;
    std::string caption;
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    int32_t gameId = 0;
    uint8_t identity[16] = {};
    int32_t model = 0;
    bool newerModel = false;  // model number 2 or more
    int32_t width = 800;
    int32_t height = 480;
    uint32_t infoFlags = 0;
    int64_t value104 = 0;
    uint64_t featureMask = ~uint64_t(0);
    uint32_t storeAppId = 0;
    uint32_t roomOrderCount = 0;
    uint32_t roomOrderOffset = 0;  // file offset of the room order's count word
    bool hasGameSpeed = false;
    float gameSpeed = 0.0f;
    int runnerGeneration = 800;  // 700 for GEN7 and GENL
};

extern GameInfo g_GameInfo;

// Position of the room order in a header of format version v (payload-relative).
uint32_t GameInfo_RoomOrderPosition(uint8_t version);

// First pass: the fields marked for it (texts copied). False when the chunk is malformed.
bool GameInfo_ReadFirstPass(ChunkReader& chunk);
// Second pass: format, identity, id counters, window size and flags, room order, game speed.
bool GameInfo_Read(ChunkReader& chunk);
// True with the object runtime on (info flag 0x8000).
bool GameInfo_ObjectRuntime();

// Option flags (low word of the 64-bit OPTN flags).
enum : uint64_t
{
    OPT_FULLSCREEN = 0x1,
    OPT_NEW_AUDIO = 0x4,
    OPT_SHOW_CURSOR = 0x10,
    OPT_CHANGE_DISPLAY_MODE = 0x80,
    OPT_ALT_ENTER_FULLSCREEN = 0x200,
    OPT_PAUSE_INACTIVE = 0x8000,
    OPT_ERRORS_ABORT = 0x200000,
    OPT_COLLISION_TREE = 0x4000000,
    OPT_NEW_COLLISIONS = 0x8000000,
    OPT_NO_SANDBOX = 0x10000000,
};

struct OptionsState
{
    uint64_t flags = 0;
    int32_t scale = 100;
    uint32_t windowColour = 0xFFFFFF;
    int32_t colourDepth = 0;
    int32_t resolution = 0;
    int32_t frequency = 0;
    int32_t value36 = 0;
    int32_t value40 = 0;
    const char* text52 = nullptr;  // in the block
    int32_t value56 = 255;
    bool hasSleepMargin = false;  // "@@SleepMargin" seen: wins over the command line and the ini
    int32_t sleepMargin = 0;
    std::vector<std::pair<std::string, std::string>> constants;  // every other named constant, in order
    int versionMajor = 0;
    int versionMinor = 0;
};

extern OptionsState g_Options;
// "@@DrawColour": the drawing colour restored at game start; white until an
// options chunk sets it, and not reset between passes.
extern uint32_t g_OptionsDrawColour;

bool Options_Get(uint64_t flag);
void Options_Reset();
// False when a newer-layout chunk has a version other than 2 (nothing is set),
// or when the chunk is malformed (the reader holds the message).
bool Options_LoadChunk(ChunkReader& chunk);

// "-inawindow": the header's and the options' full-screen flags are cleared as read.
void Options_SetInAWindow(bool on);

// Machine-side settings from "options.ini". A "given" flag says the command
// line already fixed that setting, so the ini leaves it alone.
struct IniSettings
{
    bool hasVertexBufferMethod = false;
    int vertexBufferMethod = 0;
    bool hasAlternateSync = false;
    bool alternateSync = false;
    bool hasSleepMargin = false;
    int sleepMargin = 0;
    bool hasDebug = false;
    bool debug = false;
    bool hasTrace = false;
    bool trace = false;
    int orientation[4] = {-1, -1, -1, -1};  // Landscape, LandscapeFlipped, Portrait, PortraitFlipped; -1 unset
};

struct IniCommandLineGiven
{
    bool vertexBufferMethod = false;  // "-multivb" or "-novb"
    bool alternateSync = false;       // "-manualvsync"
    bool sleepMargin = false;         // "-sleepmargin"
};

extern IniSettings g_IniSettings;
void Options_SetCommandLineGiven(const IniCommandLineGiven& given);

// A parsed ini file: sections of key/value pairs (names compared without case).
class OptionsIni
{
public:
    bool Load(const std::string& path);
    void Parse(const std::string& text);
    const char* Get(const char* section, const char* key) const;
    bool HasSection(const char* section) const;

private:
    struct Entry
    {
        std::string section, key, value;
    };
    std::vector<Entry> m_entries;
};

// The options file of the game being run, kept for the reads made while it
// runs (extension options); empty when the game has none.
void Options_KeepIni(const OptionsIni& ini);
const OptionsIni& Options_KeptIni();

// The "Windows" keys.
void Options_ReadIni(const OptionsIni& ini);
// Options_ReadIni, then the "DEFAULT" keys.
void Runner_ReadDefaultIni(const OptionsIni& ini);

// The game-state values that every pass of the restart loop resets.
struct GameStateValues
{
    std::string captionScore;  // empty: unset until the game sets it
    std::string captionLives;
    std::string captionHealth = "Health: ";
    bool debuggerPaused = false;
    int transitionKind = 0;
    double score = 0.0;
    double lives = -1.0;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool scoreCaptionChanged = false;
    int viewCurrent = 0;
    int cursorSprite = -1;
    bool drawingEnabled = true;
    int appSurface = -1;  // none
    int appSurfaceWidth = -1;
    int appSurfaceHeight = -1;
    bool appSurfaceDrawing = true;
    bool appSurfaceResizePending = false;
};

extern GameStateValues g_GameState;

// Runner_InitGlobals: the defaults above, run state 0, quit not seen, game id 0.
void Game_ResetState();
// End of every pass: frees the captions and resets the game id, the identity
// bytes and the application-surface state.
void Game_FreeState();
