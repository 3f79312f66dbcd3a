// The command line, the switches it sets, and the engine globals set up at the
// start of every pass of the restart loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Switches the command line sets. Those marked "reset" go back to their default
// at the start of every parse; the others keep their value across passes.
struct RunnerSwitches
{
    bool debugMode = false;         // reset; "-debug", or "Debug" in options.ini
    int32_t debugOverlayFlags = 0;  // reset; the debug overlay's flags word
    bool scriptTrace = false;       // "-trace"
    bool vmTrace = false;           // "-vmtrace"
    bool extTrace = false;          // reset; "-ext"
    bool codeExecution = true;      // reset; "-oldexec" turns it off
    bool noAudio = false;           // reset; "-noaudio"
    bool inAWindow = false;         // reset; "-inawindow"
    bool recording = false;         // reset; "-record"
    bool playback = false;          // reset; "-playback"
    std::string recordFile;         // "-record" / "-playback" (one slot)
    std::string exitFile;           // "-exit": the game to return to
    std::string dir;                // "-dir" (stored only)
    std::string ktDebugPath;        // "-ktdebugpath" (stored only)
    bool steam = false;             // "-steam"
    bool software = false;          // "-software": the software device, never the hardware one
    bool hardware = false;          // "-hardware": the hardware device even on a software rasteriser
    bool intel = false;             // "-intel" (stored only, two switches)
    bool intelAlt = false;
    bool networkDebug = false;    // "-networkdebug"
    int32_t debuggerPort = -1;    // reset; "-debugger PORT": the debugger link listens (0: any port)
    std::string debuggerToken;    // reset; "-debuggertoken": the token a debugger must show
    bool vanillaGFX = false;      // "-vanillaGFX" (stored only)
    std::string outputFile;       // "-output"
    std::string debugOutputFile;  // "-debugoutput"
    bool headless = false;        // "-headless"
    std::string profileDumpFile;  // "-profiledump" file and count
    int32_t profileDumpCount = 0;
    bool profileDump = false;
    std::string launchArgument;  // the text of a "zuduzezo:" token
    bool hasLaunchArgument = false;
    int32_t sleepMargin = 10;        // "-sleepmargin" (milliseconds)
    bool sleepMarginSet = false;     // then the options file leaves it alone
    int32_t vertexBufferMethod = 0;  // "-multivb" 1, "-novb" 2
    bool vertexBufferMethodSet = false;
    bool compressTextures = false;  // "-compresstextures" (stored only)
    bool manualVsync = false;       // "-manualvsync"; then the options file leaves it alone
    bool noDirectInput = false;     // "-nodirectinput"
    bool releaseMode = false;       // Runner_SetReleaseMode
};

extern RunnerSwitches g_Switches;

// Parses a whole command line text (blanks separate tokens, double quotes group).
// A null text does nothing.
void Runner_ParseCommandLine(const char* text);
// Parses tokens that are already split (the process's own argv: no quoting to undo).
void Runner_ParseArguments(const std::vector<std::string>& tokens);
// Reads one token at pos into the token buffer, appends it to the parameter list,
// and returns the position of the byte that ended it.
size_t Runner_NextToken(size_t pos, const char* text);
// The token read last by Runner_NextToken.
const std::string& Runner_CurrentToken();

// The parameter list read by parameter_count and parameter_string: every token
// of the last parse, in order (the program's own path first on the first pass).
int Runner_ParameterCount();
// Null when index is outside 0 .. count - 1.
const char* Runner_ParameterString(int index);
void Runner_ClearParameters();

// Puts the engine's global tables and defaults in place before anything is loaded.
bool Runner_InitGlobals();
// Registers every family of built-in functions, in the order that fixes their indexes.
void InitTSLFunctions();
// Stores the release-mode flag (the checked or release forms of some built-ins).
void Runner_SetReleaseMode(bool checked);
// The memory manager's failure hook: reports the message as a runtime error.
void Memory_FailureHook(const char* message);

// Switch conveniences.
inline bool Runner_IsHeadless() { return g_Switches.headless; }
inline bool Runner_DebugOutput() { return !g_Switches.debugOutputFile.empty(); }
