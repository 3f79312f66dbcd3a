/*
 * Turns the launch command line into the process-wide switches, then puts the engine's tables and
 * built-in functions in place for a pass of the restart loop. Text and ready-split argument lists
 * go through one token reader into one parser, which resets the per-pass switches, applies the
 * options in order and tells the options module which settings the command line fixed. The reader
 * leaves each token in a shared buffer and appends it to the parameter list that scripts can
 * query. The global set-up comes before loading; the built-ins are registered later, when the
 * first pass over the game data meets the header chunk.
 */
#include "Runner/Runner_CommandLine.h"

#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Graphics_API/VertexBufferM.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Runner/Main.h"

#include "host/clock/Clock.h"

#include <cstdlib>
#include <cstring>

// Lives as long as the process, which is how a switch that ParseTokens does not reset carries over
// to the next pass.
RunnerSwitches g_Switches;

namespace {

// One buffer serves both token sources, so a reference to it changes meaning at the next read.
std::string s_token;                    // the token read last
std::vector<std::string> s_parameters;  // every token of the last parse

// Zero is left out so that a loop skipping separators stops at the end of the text. The unsigned
// parameter keeps bytes from 128 up, as in UTF-8 names, from turning negative.
bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

// Hands out the tokens of one parse, from a text or from a split list.
class TokenSource
{
public:
    explicit TokenSource(const char* text) : m_text(text) {}
    explicit TokenSource(const std::vector<std::string>* list) : m_list(list) {}

    bool AtEnd() const
    {
        if (m_list) return m_index >= m_list->size();
        return m_text == nullptr || m_text[m_pos] == '\0';
    }

    // The next token (empty at the end: a value missing after an option reads as empty).
    const std::string& Next()
    {
        // Split tokens bypass Runner_NextToken, so blanks and quote marks inside them stay as they
        // are; this branch therefore has to record the parameter itself.
        if (m_list) {
            if (m_index < m_list->size()) {
                s_token = (*m_list)[m_index++];
                s_parameters.push_back(s_token);
            } else {
                // Reading past the end clears the buffer, or an option with no value would pick up
                // its own name. Nothing is added to the parameter list.
                s_token.clear();
            }
            return s_token;
        }
        m_pos = Runner_NextToken(m_pos, m_text);
        return s_token;
    }

private:
    const char* m_text = nullptr;
    size_t m_pos = 0;
    // Non-null selects list mode. The list is the caller's and must outlive this object.
    const std::vector<std::string>* m_list = nullptr;
    size_t m_index = 0;
};

// Reads the leading number and ignores what follows: "12ms" gives 12, and text with no leading
// number gives 0.
int32_t DecimalValue(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// The launch argument of a "zuduzezo:" token: the text after "zuduzezo://" (or
// "zuduzezo:"), with one trailing "/" removed.
std::string LaunchArgumentOf(const std::string& token)
{
    std::string rest = token.substr(std::strlen("zuduzezo:"));
    if (rest.compare(0, 2, "//") == 0) rest.erase(0, 2);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    return rest;
}

// Resets come first, then the options from left to right, so a repeated option keeps its last
// value. An option's value is taken as it stands, even when it looks like another option: "-game
// -debug" names a file "-debug".
void ParseTokens(TokenSource& source)
{
    RunnerSwitches& sw = g_Switches;
    sw.debugMode = false;
    sw.extTrace = false;
    sw.recording = false;
    sw.playback = false;
    sw.codeExecution = true;
    sw.noAudio = false;
    sw.inAWindow = false;
    // The device choice belongs to the pass that was given it.
    sw.software = false;
    sw.hardware = false;
    // The options module holds its own copy of this switch, so both are reset here and both are
    // set by "-inawindow".
    Options_SetInAWindow(false);
    sw.debugOverlayFlags = 0;
    sw.debuggerPort = -1;
    sw.debuggerToken.clear();
    // "-exit" belongs to the pass that was given it; keeping it would send a
    // returning parent game back to itself for ever.
    sw.exitFile.clear();
    s_parameters.clear();

    while (!source.AtEnd()) {
        // A copy, because reading an option's value below overwrites the shared buffer.
        const std::string token = source.Next();
        if (token == "-debug") {
            // A game file known already (beside the executable or from "-game") wins.
            if (g_GameFile.empty()) {
                sw.debugMode = true;
                sw.debugOverlayFlags = 2;
            }
        } else if (token == "-trace") {
            sw.scriptTrace = true;
        } else if (token == "-vmtrace") {
            sw.vmTrace = true;
        } else if (token == "-ext") {
            sw.extTrace = true;
        } else if (token == "-noerrors") {
            Error_SetShowErrors(false);
        } else if (token == "-oldexec") {
            sw.codeExecution = false;
        } else if (token == "-noaudio") {
            sw.noAudio = true;
        } else if (token == "-inawindow") {
            sw.inAWindow = true;
            Options_SetInAWindow(true);
        } else if (token == "-game") {
            // Held outside the switches and not cleared by a parse, so a later pass without
            // "-game" keeps the name.
            g_GameFile = source.Next();
        } else if (token == "-exit") {
            sw.exitFile = source.Next();
        } else if (token == "-dir") {
            sw.dir = source.Next();
        } else if (token == "-ktdebugpath") {
            sw.ktDebugPath = source.Next();
        } else if (token == "-record") {
            sw.recording = true;
            sw.recordFile = source.Next();
        } else if (token == "-steam") {
            sw.steam = true;
        } else if (token == "-software") {
            sw.software = true;
        } else if (token == "-hardware") {
            sw.hardware = true;
        } else if (token == "-intel") {
            sw.intel = true;
            sw.intelAlt = true;
        } else if (token == "-audiodebug") {
            sw.debugOverlayFlags |= 0x10;
        } else if (token == "-debugger") {
            // A port outside 0..65535 (or no number) leaves the link off.
            const std::string port = source.Next();
            char* end = nullptr;
            const long value = std::strtol(port.c_str(), &end, 10);
            // The whole text must be a number: "80x" stops at the "x" and "70000" is out of range,
            // so both give -1. The empty test matters because strtol reads an empty text as 0,
            // which would turn a missing value into "any port".
            const bool valid = !port.empty() && *end == '\0' && value >= 0 && value <= 65535;
            sw.debuggerPort = valid ? int32_t(value) : -1;
            if (!valid) g_pOutputConsole->Output("-debugger: '%s' is not a port; the debugger link stays off\n", port.c_str());
        } else if (token == "-debuggertoken") {
            sw.debuggerToken = source.Next();
        } else if (token == "-networkdebug") {
            sw.networkDebug = true;
        } else if (token == "-vanillaGFX") {
            sw.vanillaGFX = true;
        } else if (token == "-playback") {
            sw.playback = true;
            sw.recordFile = source.Next();
        } else if (token == "-output") {
            sw.outputFile = source.Next();
            Console_SetOutputFile(sw.outputFile);
        } else if (token == "-debugoutput") {
            sw.debugOutputFile = source.Next();
            Console_SetDebugOutputFile(sw.debugOutputFile);
        } else if (token == "-headless") {
            sw.headless = true;
            Error_SetHeadless(true);
        } else if (token == "-profiledump") {
            sw.profileDump = true;
            sw.profileDumpFile = source.Next();
            sw.profileDumpCount = DecimalValue(source.Next());
        } else if (token.compare(0, 9, "zuduzezo:") == 0) {
            sw.launchArgument = LaunchArgumentOf(token);
            // A separate flag, since a bare "zuduzezo:" is a launch with an empty argument.
            sw.hasLaunchArgument = true;
        } else if (token == "-sleepmargin") {
            sw.sleepMargin = DecimalValue(source.Next());
            sw.sleepMarginSet = true;
            Timing_SetSleepMargin(sw.sleepMargin);
        } else if (token == "-multivb") {
            // Shares its field with "-novb"; the later of the two wins.
            sw.vertexBufferMethod = 1;
            sw.vertexBufferMethodSet = true;
        } else if (token == "-novb") {
            sw.vertexBufferMethod = 2;
            sw.vertexBufferMethodSet = true;
        } else if (token == "-compresstextures") {
            sw.compressTextures = true;
        } else if (token == "-manualvsync") {
            sw.manualVsync = true;
        } else if (token == "-nodirectinput") {
            sw.noDirectInput = true;
        }
        // Anything else is only kept in the parameter list.
    }

    // Sent after the last token, when the flags are final. They are not reset between passes, so a
    // setting given once stays protected from the options file.
    IniCommandLineGiven given;
    given.vertexBufferMethod = sw.vertexBufferMethodSet;
    given.alternateSync = sw.manualVsync;
    given.sleepMargin = sw.sleepMarginSet;
    Options_SetCommandLineGiven(given);
}

}  // namespace

// Example: in -game "my game.ktg" -debug, the call at 0 reads -game and returns 5; the call at 5
// reads my game.ktg and returns 19, the blank after the closing quote.
size_t Runner_NextToken(size_t pos, const char* text)
{
    s_token.clear();
    if (text == nullptr || text[pos] == '\0') return pos;
    while (IsSeparator(static_cast<unsigned char>(text[pos])))
        ++pos;
    // Only blanks were left: the token stays empty and is not recorded, and ParseTokens matches it
    // to no option.
    if (text[pos] == '\0') return pos;

    bool quoted = false;
    for (;; ++pos) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '\0') break;
        if (c == '"') {
            // Quote marks are dropped and may open in mid-token: a"b c"d reads as ab cd. An
            // unclosed quote runs to the end of the text.
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        s_token.push_back(static_cast<char>(c));
    }
    // A pair of quotes with nothing inside still counts as a parameter, an empty one.
    s_parameters.push_back(s_token);
    return pos;
}

const std::string& Runner_CurrentToken() { return s_token; }

void Runner_ParseCommandLine(const char* text)
{
    // Returns before any reset, so the last parse's switches and parameters stay. An empty text,
    // by contrast, resets them.
    if (text == nullptr) return;
    TokenSource source(text);
    ParseTokens(source);
}

void Runner_ParseArguments(const std::vector<std::string>& tokens)
{
    TokenSource source(&tokens);
    ParseTokens(source);
}

int Runner_ParameterCount() { return static_cast<int>(s_parameters.size()); }

// The pointer belongs to the list and holds only until the next parse or clear.
const char* Runner_ParameterString(int index)
{
    if (index < 0 || index >= Runner_ParameterCount()) return nullptr;
    return s_parameters[static_cast<size_t>(index)].c_str();
}

void Runner_ClearParameters() { s_parameters.clear(); }

void Runner_SetReleaseMode(bool checked)
{
    g_Switches.releaseMode = checked;
    // The vertex writers are chosen by the same flag, so it must be changed through this function
    // to keep the two in step.
    VertexBuffer_SelectWriters(checked);
}

// ---------------------------------------------------------------------------
// Engine globals

#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Constant.h"
#include "Function/Function_3D.h"
#include "Function/Function_Action.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Display.h"
#include "Function/Function_File.h"
#include "Function/Function_Game.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Math.h"
#include "Function/Function_Misc.h"
#include "Function/Function_OS.h"
#include "Function/Function_Resource.h"
#include "Function/Function_Sound.h"
#include "Function/Function_Surface.h"
#include "Physics/Physics.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/VertexFormatM.h"
#include "IO/Gamepad_Class.h"
#include "Javascript/Javascript_Internal.h"
#include "Particle/Particle.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Run/Run.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Score.h"
#include "Networking/Networking.h"
#include "Support/Support_FileM.h"
#include "Steam/Steam_Main.h"
#include "Variable/Variable_BuiltIn.h"

// The message goes through "%s" so that a percent sign in it is not read as a format.
void Memory_FailureHook(const char* message) { Error_Runtime("%s", message ? message : ""); }

bool Runner_InitGlobals()
{
    // Set first, so that a memory failure in the steps below is already reported as a runtime
    // error.
    MemoryManager::SetFailureHook(Memory_FailureHook);
    Timing_Init();
    InitCommonControlsAndGdiPlus();
    Support_GetTempDirectory();
    HighScore_Reset();
    Particle_Reset();
    // Uses the model flag as it stands before this pass reads its header;
    // GameData_ReadHeaderChunks selects the model again from the header.
    Constant_RegisterBuiltins(g_GameInfo.newerModel);
    Game_ResetState();
    Variable_BuiltIn_Init();
    Window_ResetState();
    ScreenView_ResetAll();
    Camera_RegisterBuiltins();
    Run_ClearPendingLists();
    ProcessMessages();
    return true;
}

namespace {

// One family of built-ins: its progress word and its registrar, in the order
// that fixes the built-ins' indexes. A family whose module is not built yet
// keeps its place with no registrar.
struct BuiltinFamily
{
    const char* progress;
    void (*registrar)();
};

// Adding, removing or moving a row shifts the index of every built-in registered after it. Lambdas
// without captures convert to plain function pointers, which lets one row run several registrars;
// their order inside the row counts too.
constexpr BuiltinFamily kFamilies[] = {
    {"HighScore..", HighScore_Init},
    {"Game..", InitFunctions_Game},
    {"Math..", InitFunctions_Math},
    // The display and window rows follow the drawing family's own.
    {"Graphic..",
     [] {
         InitFunctions_Graphics();
         Surface_RegisterBuiltins();
         Display_RegisterBuiltins();
     }},
    {"Action..", InitFunctions_Action},
    {"File..", InitFunctions_File},
    {"Resource..", InitFunctions_Resource},
    {"Interaction..", InitFunctions_Interaction},
    {"3D..", InitFunctions_3D},
    {"Particle..", Particle_RegisterBuiltins},
    {"Misc..", InitFunctions_Misc},
    {"DS..", InitFunctions_DataStructures},
    {"Sound..", InitFunctions_Sound},
    {"Physics..", InitFunctions_Physics},
    {"Gamepad..", Gamepad_RegisterBuiltins},
    {"Buffers..",
     [] {
         Buffer_RegisterBuiltins();
         VertexBuffer_RegisterBuiltins();
     }},
    // The store's rows follow the networking family's.
    {"Networking..",
     [] {
         Net_RegisterBuiltins();
         Steam_RegisterBuiltins();
     }},
    {"Shaders..",
     [] {
         Shader_RegisterBuiltins();
         VertexFormat_RegisterBuiltins();
     }},
    {"Kito..",
     [] {
         Pointer_RegisterBuiltins();
         Layer_RegisterBuiltins();
         Kito_RegisterFunctions();
         Win8_RegisterFunctions();
         Push_RegisterFunctions();
         JS_RegisterInternalFunctions();
     }},
};

}  // namespace

// Must run before FUNC_Load, which looks functions up by name and writes their indexes into the
// bytecode.
void InitTSLFunctions()
{
    for (const BuiltinFamily& family : kFamilies) {
        // Written before the registrar runs, so if one stops the program, the last word sent to
        // the log names its family.
        g_pStartupLog->Output("%s", family.progress);
        if (family.registrar != nullptr) family.registrar();
    }
    g_pStartupLog->Output("Fini\n");
}
