#include "Runner/Main.h"

#include "Code/Code_Error.h"
#include "Code/TraceFrame.h"
#include "Debug/Console.h"
#include "Function/Function_File.h"
#include "Function/Function_OS.h"
#include "Graphics/Graphics_Window.h"
#include "IO/Gamepad_Class.h"
#include "IO/LoadSave.h"
#include "Option/Option_Main.h"
#include "Run/Run.h"
#include "Run/Run_Score.h"
#include "Runner/Runner_CommandLine.h"
#include "Runner/Runner_Startup.h"
#include "Support/Support_FileM.h"

#include "host/clock/Clock.h"
#include "host/fs/Fs.h"
#include "host/os/MessageBox.h"
#include "host/os/System.h"
#include "host/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

std::string g_GameFile;
std::string g_CommandLine;
bool g_RestartRequest = false;
bool g_FirstPass = true;
uint8_t g_RunState = 0;
uint8_t g_QuitSeen = 0;
PointerSlot g_PointerLive[kPointerSlots];
PointerSlot g_PointerFrame[kPointerSlots];

namespace {

std::thread::id s_mainThread;
WindowMessageHandler s_messageHandler = WindowProc;

std::vector<std::string> s_arguments;  // the process's argv: the command line until a relaunch
bool s_commandLineFromArguments = true;
bool s_forceNullWindow = false;
bool s_windowChosen = false;

std::string s_bundleDirectory;
bool s_bundleDirectoryKnown = false;
std::string s_saveDirectory;
std::string s_executablePath;

bool s_splashCached = false;
std::vector<uint8_t> s_splashBytes;
constexpr uint64_t kSplashLimit = 64u << 20;  // bytes: a splash image, not a stream
int s_splashDraws = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Folders

const char* GetExecutablePath()
{
    if (s_executablePath.empty()) s_executablePath = host::Fs_Host().ExecutablePath();
    return s_executablePath.c_str();
}

std::string GetExecutableDirectory()
{
    std::string path = GetExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

const char* GetBundleDirectory()
{
    if (!s_bundleDirectoryKnown) {
        size_t cut = g_GameFile.rfind('/');
        if (cut == std::string::npos) cut = g_GameFile.rfind('\\');
        // A game file without any folder lives in the working folder.
        s_bundleDirectory = cut == std::string::npos ? std::string("./") : g_GameFile.substr(0, cut) + "/";
        s_bundleDirectoryKnown = true;
    }
    return s_bundleDirectory.c_str();
}

void Runner_ForgetBundleDirectory()
{
    s_bundleDirectory.clear();
    s_bundleDirectoryKnown = false;
}

namespace {

// The game's name as one plain folder name. The name comes from the data file,
// so it may hold separators or be "." or "..", which would put the save area
// (and every file the game writes, deletes or lists) outside the user's data
// folder: such characters become "_", and a name of dots alone gets a "_" in
// front.
std::string SaveFolderName(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    if (safe.find_first_not_of('.') == std::string::npos) safe.insert(0, 1, '_');
    return safe;
}

// A folder name may be at most 255 bytes. A longer one is cut at a character
// boundary and given a mark of the whole name (FNV-1a), so that two long names
// alike in their first 200 bytes keep save areas of their own.
constexpr size_t kLongestFolderName = 255;
constexpr size_t kCutFolderName = 200;

std::string ShortenedFolderName(const std::string& folder)
{
    uint32_t mark = 2166136261u;
    for (unsigned char c : folder)
        mark = (mark ^ c) * 16777619u;
    size_t cut = kCutFolderName;
    while (cut > 0 && (static_cast<unsigned char>(folder[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 character
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", mark);
    return folder.substr(0, cut) + tail;
}

}  // namespace

const char* GetSaveDirectory()
{
    const char* name = g_GameInfo.gameName.c_str();
    if (!s_saveDirectory.empty() || name == nullptr || *name == '\0') return s_saveDirectory.c_str();
    std::string base = host::Fs_Host().Environment("XDG_DATA_HOME");
    if (base.empty() || base[0] != '/') {
        const std::string home = host::Fs_Host().Environment("HOME");
        if (home.empty()) return s_saveDirectory.c_str();
        base = home + "/.local/share";
    }
    std::string folder = SaveFolderName(name);
    if (folder.size() > kLongestFolderName) {
        folder = ShortenedFolderName(folder);
        g_pDebugConsole->Output("WARNING: the game's name is longer than a folder name may be (%zu bytes): its save "
                                "area is '%s'\n",
                                std::strlen(name), folder.c_str());
    } else if (folder != name) {
        g_pDebugConsole->Output("The game's name '%s' is not a plain folder name: its save area is '%s'\n", name,
                                folder.c_str());
    }
    s_saveDirectory = base + "/" + folder + "/";
    g_pStartupLog->Output("SavePrePend = %s\n", s_saveDirectory.c_str());
    return s_saveDirectory.c_str();
}

void Runner_SetSaveDirectoryCache(const std::string& folder) { s_saveDirectory = folder; }

// ---------------------------------------------------------------------------
// Messages

bool Runner_IsMainThread() { return std::this_thread::get_id() == s_mainThread; }

void Runner_MarkMainThread() { s_mainThread = std::this_thread::get_id(); }

void Runner_SetMessageHandler(WindowMessageHandler handler) { s_messageHandler = handler; }

void Window_PostQuit() { host::Window_PostQuitMessage(); }

void ProcessMessages()
{
    if (!Runner_IsMainThread()) return;
    host::WindowEvent event;
    while (host::Window_TakeEvent(event)) {
        if (event.type == host::WindowEventType::Quit) {
            g_RunState = 0;
            g_QuitSeen = 1;
            return;
        }
        // Closing the window asks the loop to stop, as a posted quit does.
        if (event.type == host::WindowEventType::Close) Window_PostQuit();
        if (s_messageHandler != nullptr) s_messageHandler(event);
    }
}

// ---------------------------------------------------------------------------
// The main window

void Window_Create(int width, int height)
{
    Gamepad_CreatePool();
    host::IHostWindow& window = host::Window_Host();
    const uint32_t flags = g_GameInfo.infoFlags;
    const bool keepAspect = (flags & INFO_KEEP_ASPECT) != 0;
    const bool borderless = (flags & INFO_BORDERLESS) != 0;
    int screenW = 0, screenH = 0;
    window.GetScreenSize(screenW, screenH);
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    // Fit the client area to the screen, in proportion when the game keeps its aspect.
    if (screenW > 0 && width > screenW) {
        if (keepAspect) height = static_cast<int>(static_cast<int64_t>(height) * screenW / width);
        width = screenW;
    }
    const int frameHeight = borderless ? 0 : 30;  // caption and frame of a decorated window
    const int usableH = screenH - frameHeight;
    if (usableH > 0 && height > usableH) {
        if (keepAspect) width = static_cast<int>(static_cast<int64_t>(width) * usableH / height);
        height = usableH;
    }
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    g_pStartupLog->Output("AdjustWindowRectEx\n");
    g_pStartupLog->Output("RegisterClassEx\n");
    g_pStartupLog->Output("CreateWindowEx\n");
    host::WindowCreateParams params;
    params.width = width;
    params.height = height;
    params.borderless = borderless;
    params.resizable = (flags & INFO_RESIZABLE) != 0;
    params.fullscreen = (flags & INFO_FULLSCREEN) != 0 && !g_Switches.inAWindow;
    params.caption = g_GameInfo.caption;
    params.openGl = !g_Switches.software;
    Window_State.ignoreFirstSize = true;
    if (!window.Create(params)) {
        g_pStartupLog->Output("Failed to create mainwindow\n");
        return;
    }
    Window_SetCaption(g_GameInfo.caption.c_str());
    const bool cursor = (flags & INFO_SHOW_CURSOR) != 0 && Options_Get(OPT_SHOW_CURSOR);
    Window_State.cursor = cursor ? 0 : -1;
    window.SetCursorShape(cursor ? 0 : 1);
    window.ShowCursor(cursor);
    DInput_Start();
}

void Window_Destroy() { host::Window_Host().Destroy(); }

void InitCommonControlsAndGdiPlus() { std::memset(g_PointerLive, 0, sizeof g_PointerLive); }

void GdiPlus_Shutdown() {}

// ---------------------------------------------------------------------------
// Splash

bool Splash_Available()
{
    std::string path = std::string(GetBundleDirectory()) + "splash.png";
    return Support_FileExists(path.c_str());
}

void Splash_Show(int step)
{
    if (step < 0) {
        s_splashBytes.clear();
        s_splashCached = false;
        return;
    }
    if (!s_splashCached) {
        std::string path = std::string(GetBundleDirectory()) + "splash.png";
        if (!LoadSave_ReadWholeFile(path, s_splashBytes, kSplashLimit)) s_splashBytes.clear();
        s_splashCached = true;
    }
    // Drawing waits for the renderer; the pacing between frames is kept.
    if (s_splashBytes.empty()) return;
    if (s_splashDraws > 0) Clock_Current().Wait(500 * 1000);
    ++s_splashDraws;
}

void Runner_ShowSplash()
{
    if (g_Switches.headless || !Splash_Available()) return;
    for (int i = 0; i < 5; ++i) {
        Splash_Show(i);
        ProcessMessages();
    }
    Splash_Show(-1);
}

// ---------------------------------------------------------------------------
// "@"-named files

namespace {

// Splits a name at its at signs; refuses any part that could leave the folder.
bool SplitAtName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    if (name.size() >= 2048) return false;
    size_t start = 0;
    for (;;) {
        size_t at = name.find('@', start);
        std::string part = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
        parts.push_back(part);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts.size() >= 2;
}

}  // namespace

bool MoveFileToAtPath(const std::string& folder, const std::string& name)
{
    if (name.find('@') == std::string::npos) return false;
    std::vector<std::string> parts;
    if (!SplitAtName(name, parts)) return false;
    return host::Fs_Host().MoveBeneath(folder, name, parts);
}

void UnpackAtNamedFiles(const std::string& folder)
{
    // The program's folder can hold many files: only names with an at sign
    // (and not hidden) are looked at.
    const auto atNamed = [](const char* name) { return name[0] != '.' && std::strchr(name, '@') != nullptr; };
    for (const host::FsEntry& entry : host::Fs_Host().ListFolderNamed(folder, atNamed)) {
        // Read-only files and anything but a plain file stay where they are.
        if (entry.info.kind != host::FsKind::Regular || !entry.info.writable) continue;
        MoveFileToAtPath(folder, entry.name);
    }
}

// ---------------------------------------------------------------------------
// Crash hooks of headless runs

namespace {

void WriteText(const char* text) { host::Os_WriteStdoutSafe(text); }

void WriteDecimal(int64_t value)
{
    char buf[24];
    int p = sizeof buf - 1;
    buf[p] = '\0';
    bool negative = value < 0;
    uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        buf[--p] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) buf[--p] = '-';
    WriteText(buf + p);
}

void WriteHex(uintptr_t value, int minDigits)
{
    char buf[2 + 2 * sizeof(uintptr_t) + 1];
    char digits[2 * sizeof(uintptr_t)];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n < minDigits)
        digits[n++] = '0';
    int p = 0;
    while (n > 0)
        buf[p++] = digits[--n];
    buf[p] = '\0';
    WriteText(buf);
}

// Runs on the alternate stack with the process in an unknown state: only
// async-signal-safe calls from here on. The process then ends with exit code 1.
void HeadlessFaultHandler(int signal, uintptr_t address)
{
    WriteText("\nException detected during headless!\n");
    WriteText("TSL stack frame is!\n");
    // The script call stack, innermost first: "name:line" (line from 1), or the
    // name alone when the line is unknown. Bounded, in case the chain is damaged.
    int depth = 0;
    for (const TraceFrame* frame = g_pTraceHead; frame != nullptr && depth < 256; frame = frame->pPrev, ++depth) {
        WriteText(frame->pName ? frame->pName : "");
        if (frame->line >= 0) {
            WriteText(":");
            WriteDecimal(static_cast<int64_t>(frame->line) + 1);
        }
        WriteText("\n");
    }
    if (g_pTraceHead != nullptr && g_pTraceHead->pName != nullptr && g_pTraceHead->pName[0] != '\0') {
        WriteText("Failing function is\n");
        WriteText(g_pTraceHead->pName);
        WriteText("\n");
    }
    WriteText("Exception happened code=");
    WriteHex(static_cast<uintptr_t>(signal), 8);
    WriteText(" address=0x");
    WriteHex(address, 1);
    WriteText("\n");
}

}  // namespace

void Runner_ExitProcess(int code)
{
    std::fflush(nullptr);
    // No static destructors: engine threads may still be running.
    std::_Exit(code);
}

void Runner_InstallHeadlessCrashHooks() { host::Os_InstallFaultHandler(HeadlessFaultHandler); }

// ---------------------------------------------------------------------------
// The restart loop

namespace {

void ChooseWindow()
{
    bool wantNull = s_forceNullWindow || g_Switches.headless;
    if (!s_windowChosen || (wantNull && !host::Window_Host().IsNull())) {
        host::Window_Select(wantNull);
        s_windowChosen = true;
    }
}

// Steps 1 to 8 of a pass; true when the main loop is to run.
bool BeginPass()
{
    g_RestartRequest = false;
    g_QuitSeen = 0;
    // A game before this one (a relaunch's parent or child) may have ended on an
    // error: its abort must not silence this game's reports.
    Error_ForgetGame();
    host::Window_ClearQueue();
    Runner_ForgetBundleDirectory();

    // Only a regular file: opening a FIFO or a device of that name could block the start.
    std::string beside = GetExecutableDirectory() + "data.win";
    if (Support_FileExists(beside.c_str())) g_GameFile = beside;

    if (s_commandLineFromArguments)
        Runner_ParseArguments(s_arguments);
    else
        Runner_ParseCommandLine(g_CommandLine.c_str());

    if (g_Switches.headless) Runner_InstallHeadlessCrashHooks();
    host::Os_SetHeadless(g_Switches.headless);
    ChooseWindow();

    if (!g_GameFile.empty()) g_GameFile = host::Fs_Host().AbsolutePath(g_GameFile);

    if (!Runner_InitGlobals()) return false;
    Runner_StartUp();
    host::Window_Host().BringToFront();
    return g_RunState == 1;
}

bool MainLoopStep()
{
    if (g_RunState != 1) return false;
    std::memcpy(g_PointerFrame, g_PointerLive, sizeof g_PointerFrame);
    Run_Tick();
    ProcessMessages();
    return g_RunState == 1;
}

void EndPass()
{
    Run_EndGame();
    Runner_StopIO();
    Window_PostQuit();
    Runner_Shutdown();
    Runner_PrepareRelaunch();
    Game_FreeState();
    g_GameFile.clear();
    if (g_RestartRequest) s_commandLineFromArguments = false;
    g_FirstPass = false;
}

void StartProcess(const std::vector<std::string>& args)
{
    g_ExitCode = 0;
    g_FirstPass = true;
    s_mainThread = std::this_thread::get_id();
    s_arguments = args;
    s_commandLineFromArguments = true;
}

}  // namespace

namespace {

// The display went away for good and the process is about to end without its
// shutdown: what the shutdown would have written is written now. Only the main
// thread's state is whole enough for that; the window is never touched.
void SaveBeforeDisplayLost()
{
    if (!Runner_IsMainThread()) return;
    File_Shutdown();
    HighScore_SaveIfChanged();
    AchievementCache_Save();
}

}  // namespace

int TessarineMain(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    StartProcess(args);
    host::Window_InstallQuitSignals();
    host::Window_SetDisplayLostHandler(SaveBeforeDisplayLost);
    UnpackAtNamedFiles(GetExecutableDirectory());

    do {
        if (BeginPass()) {
            while (MainLoopStep()) {
            }
        }
        EndPass();
    } while (g_RestartRequest);
    return g_ExitCode;
}

bool Runner_StartInProcess(const std::vector<std::string>& args)
{
    StartProcess(args);
    s_forceNullWindow = true;
    s_windowChosen = false;
    return BeginPass();
}

bool Runner_InProcess() { return s_forceNullWindow; }

bool Runner_TickInProcess() { return MainLoopStep(); }

int Runner_StopInProcess()
{
    EndPass();
    return g_ExitCode;
}

bool Runner_ContinueInProcess() { return BeginPass(); }
