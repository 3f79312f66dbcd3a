#include "Runner/Runner_Startup.h"

#include "Background/Background_Main.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/VM_Exec.h"
#include "Debug/Console.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Debug/InputQuery.h"
#include "Debug/Profiler.h"
#include "Extension/Extension_Main.h"
#include "Font/Font_Main.h"
#include "Function/Function_3D.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_File.h"
#include "Function/Function_OS.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics/Graphics_Support.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Gesture.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Primitive3D.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBufferM.h"
#include "Graphics_API/VertexFormatM.h"
#include "IO/IO_Main.h"
#include "Networking/Networking.h"
#include "Object/Object_Main.h"
#include "IO/LoadSave.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Platform/Thread.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_Score.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Runner/Runner_Form.h"
#include "Sound/Audio.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Main.h"
#include "Steam/Steam_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_FileM.h"
#include "Timeline/Timeline_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"

#include "host/clock/Clock.h"
#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

bool g_ChildGame = false;
bool g_WaitForDebugger = false;

namespace {

// The launch another game asked for.
struct PendingLaunch
{
    bool pending = false;
    std::string gameFile;
    std::string returnFile;
    std::string saveFolder;
};
PendingLaunch s_launch;
std::string s_launchedSaveFolder;  // the save folder the launched game uses
int64_t s_startTime = 0;

void Log(const char* step) { g_pStartupLog->Output("%s", step); }

// A start-up step failed: the pass goes straight to the game end, and the
// process does not report success.
void FailStartUp()
{
    g_RunState = 0;
    g_ExitCode = 1;
}

}  // namespace

void Runner_StartUp()
{
    Log("Create Error Form\n");
    g_pStartupLog->Output("\n***************************************\n*     Kito Games Runner v%d.%d(%d)[r%d]    *\n"
                          "***************************************\t \n",
                          1, 0, 999, 32908);
    // The reference counts' lock is a static of the memory manager; the
    // main-thread marker is per thread, 0 in every thread this one starts.
    Thread_SetMainMarker(1);

    if (!RunnerLoadGame(g_GameFile.c_str())) {
        FailStartUp();
        return;
    }
    s_startTime = Clock_WallSeconds();

    Log("Get Resolution\n");
    if (!GameData_ReadHeaderChunks(GameData_Data(), GameData_Size())) {
        g_pOutputConsole->Output("%s\n", GameData_LastError().c_str());
        FailStartUp();
        return;
    }

    Log("Create Window\n");
    Window_Create(g_GameInfo.width, g_GameInfo.height);

    Log("Init Graphics\n");
    if (!Runner_InitGraphics()) {
        FailStartUp();
        return;
    }

    Log("IO Init\n");
    IO_Init();

    Log("Process Messages\n");
    ProcessMessages();

    Log("Splash!\n");
    Runner_ShowSplash();

    Log("Start Frame\n");
    Log("Part Create Textures\n");
    Particle_CreateShapeTextures();
    Log("Debug Init Remote Interface\n");
    Log("VM Init\n");
    VM_Reset();
    VM_InitBreakpoints();
    // After the interpreter's reset, which would otherwise forget that a link is attached.
    Debug_InitRemoteInterface();
    Log("Create Score Form\n");
    Log("Create Load Form\n");
    Log("Do The Work\n");
    if (!Runner_LoadAndStart()) {
        FailStartUp();
        return;
    }
    // Skeleton sprites that could not be loaded were each reported as found;
    // once the game runs, one report says how many there were.
    if (Sprite_SkeletonErrorCount() > 0) {
        const std::string text = "Spine Errors Detected: " + std::to_string(Sprite_SkeletonErrorCount()) +
                                 " errors found - last error:\n" + Sprite_LastSkeletonError() +
                                 "\n see console output for further errors";
        Error_Show(text.c_str(), false);
    }
}

namespace {

// Hardware first; the software device when no hardware context can be made, or
// when the only one is itself a software rasteriser (the engine's own software
// device draws faster there). "-software" and "-hardware" force either; without
// a window only "-hardware" tries, so headless runs stay on the software device.
void SelectDevice(const host::IHostWindow& window)
{
    static bool fallbackReported = false;
    if (!g_Switches.software && (g_Switches.hardware || !window.IsNull())) {
        std::string reason;
        if (host::Gpu_SelectHardware(g_Switches.hardware, reason)) {
            g_pStartupLog->Output("Graphics device: OpenGL (%s)\n", host::Gpu_Device().Describe().c_str());
            return;
        }
        if (!fallbackReported)
            g_pStartupLog->Output("No hardware graphics device (%s): using the software device\n", reason.c_str());
        fallbackReported = true;
    }
    // The software device follows the window: shown in an SDL window, kept for read-back without one.
    host::Gpu_Select(window.IsNull());
}

// The texture pages the first frames are likeliest to draw from, whose decodes
// go first, so that those frames find them ready rather than wait behind pages
// that nothing draws yet: those of the art the first rooms show by their data
// (the room started, the room it has asked for, and the next in the room
// order, where a game most often goes from its first room), then the fonts'
// pages (nearly every screen draws text, in whichever font its code sets).
std::vector<DeviceTexture*> FirstRoomsPages()
{
    std::vector<int32_t> sprites, backgrounds;
    const int32_t room = Run_GetRoomIndex();
    for (const int32_t index : {room, NewRoomCode, RoomOrder_Next(room)})
        if (index >= 0) Room_DataArt(Room_Peek(index), sprites, backgrounds);
    // A page named again is passed over by the decode order.
    std::vector<DeviceTexture*> pages;
    const auto add = [&pages](const TexturePageEntry* entry) {
        if (DeviceTexture* page = entry != nullptr ? Texture_GetDeviceTexture(entry->texture) : nullptr)
            pages.push_back(page);
    };
    for (const int32_t index : sprites)
        if (const CSprite* sprite = Sprite_Get(index))
            for (const TexturePageEntry* entry : sprite->m_entries)
                add(entry);
    for (const int32_t index : backgrounds)
        if (const CBackground* background = Background_Get(index)) add(background->Entry());
    for (int index = 0; index < Font_Count(); ++index)
        if (const CFontTS* font = Font_Get(index)) add(font->m_pTPE);
    return pages;
}

}  // namespace

bool Runner_InitGraphics()
{
    Log("GR_D3D_Init()\n");
    host::IHostWindow& window = host::Window_Host();
    if (!window.Exists()) return false;
    SelectDevice(window);
    uint32_t flags = g_GameInfo.infoFlags;
    if (g_Switches.inAWindow) flags &= ~uint32_t(INFO_FULLSCREEN);
    if (!Graphics_Init(&window, g_GameInfo.width, g_GameInfo.height, flags)) return false;
    // A device that shows its frames paces them by the display where it can; a
    // device without a display leaves the pacing to the tick's own sleep.
    Renderer_PacingState.vsyncPacingAllowed = Display_HasDevice() && !host::Gpu_Device().IsNull();
    Log("Background_InitTextures()\n");
    Background_InitTextures();
    Log("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    return true;
}

bool Runner_LoadAndStart()
{
    std::srand(static_cast<unsigned>(Clock_WallSeconds()));

    if (!LoadGameData()) {
        g_pDebugConsole->Output("Failed to load the game\n");
        return false;
    }
    // From here a runtime error ends the game (its game-end pass and the
    // shutdown run) rather than the process.
    g_bGameRunning = true;
    LoadSave_RemoveLeftovers();

    Variable_PrepareGlobalFlags();

    Log("PrepareGame()\n");
    if (!PrepareGame()) return false;

    Log("Run_Start\n");
    Run_Start();
    Audio_PostSystemStatusEvent();
    // The texture pages decode on other threads while the first frames run,
    // which would otherwise decode each page they draw from (a page not begun
    // when first used is decoded where it is used). Not sooner: the start-up
    // draws nothing, and decoding beside it doubles the processor time the
    // start-up takes for little gain in the first room's frame.
    DeviceTexture_DecodeAhead(FirstRoomsPages());
    return true;
}

namespace {

// The game's named constants from the options chunk.
bool PrepareConstants()
{
    std::vector<const char*> names, values;
    for (const auto& [name, value] : g_Options.constants) {
        names.push_back(name.c_str());
        values.push_back(value.c_str());
    }
    return Code_Constant_Prepare(names.data(), values.data(), static_cast<int>(names.size()));
}

// The sound hardware starts (its answer is not looked at), then the legacy
// sounds and the audio engine's sounds are prepared.
bool PrepareSounds()
{
    Sound_InitHardware();
    const bool prepared = Sound_Prepare();
    Audio_Prepare();
    return prepared;
}

}  // namespace

bool PrepareGame()
{
    struct Step
    {
        const char* log;
        bool (*run)();
        const char* failure;
    };
    static const Step kSteps[] = {
        {"Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages."},
        {"Code_Constant_Prepare() \n", PrepareConstants, "Failed to define the constants."},
        {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
        {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
        {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
        {"Room_Prepare() \n", Room_Prepare, "The first room of the room order does not exist."},
        {"Sound_Prepare() \n", PrepareSounds, "Failed to prepare the sounds."},
    };
    for (const Step& step : kSteps) {
        Log(step.log);
        if (!step.run() && step.failure != nullptr) {
            Support_ShowMessageBox(step.failure);
            return false;
        }
    }
    Log("InitGraphics() \n");
    Log("Finished PrepareGame() \n");
    return true;
}

void Runner_StopIO()
{
    IO_Stop();
    Profiler::DumpAtExit();
    Gamepad_Shutdown();
    Gesture_Shutdown();
    // The legacy sound system's music stops with the input.
    if (Sound_Hardware.hardware) Sound_Hardware.hardware->StopMusic();
}

void Runner_Shutdown()
{
    GC_Shutdown();
    // Dialogs still open close with the game.
    InputQuery_Reset();
    DS_DestroyAll();
    Net_Shutdown();
    Steam_Shutdown();
    Debug_Shutdown();
    Profiler::Shutdown();
    File_Shutdown();
    GC_ResetGenerations();
    HighScore_SaveIfChanged();
    AchievementCache_Save();

    Constant_Clear();
    Function_Clear();

    // The sounds play from the game data, which goes below.
    Sound_QuitHardware();
    Sound_Shutdown();
    // The game's buffers go with it (the sounds that played from them have stopped).
    Buffer_Reset();

    // Systems hold elements of the current room's layers: they go first.
    Particle_Shutdown();
    Room_FreeAll();
    Camera_Reset();
    DrawRoom_Reset();
    Surface_Reset();
    VertexBuffer_DeleteAll();
    VertexFormat_DeleteAll();
    Model_FreeAll();
    Primitive3D_Reset();
    // The next game starts without this one's lights.
    Light_Reset();
    Run_Counters.frameCounter = 0;
    Instance_DeleteAll();
    Run_FreeCarriedInstances();
    Object_Shutdown();

    Background_Shutdown();
    Script_FreeAll();
    // The code entries of room and instance creation code, now that no room or instance is left.
    Code_FreeTable();
    Variable_FreeTables();
    Text_Shutdown();
    Font_Shutdown();

    TimeLine_Shutdown();
    // The decodes ahead read the game data.
    DeviceTexture_StopDecodingAhead();
    GameData_Free();

    Graphics_Shutdown();
    // The presenter goes before the window it shows frames in.
    host::Gpu_Select(true);
    // A restarted game shows its window again.
    Renderer_PacingState.showWindowPending = true;
    Window_Destroy();
    GdiPlus_Shutdown();
    g_bGameRunning = false;
}

void Runner_SetPendingLaunch(const std::string& gameFile, const std::string& returnFile, const std::string& saveFolder)
{
    s_launch.pending = true;
    s_launch.gameFile = gameFile;
    s_launch.returnFile = returnFile;
    s_launch.saveFolder = saveFolder;
}

bool Runner_LaunchPending() { return s_launch.pending; }

void Runner_ClearPendingLaunch() { s_launch = PendingLaunch{}; }

void Runner_PrepareRelaunch()
{
    if (s_launch.pending) {
        // Built as a string so that any length of path fits.
        std::string line = "-game \"" + s_launch.gameFile + "\"";
        if (!s_launch.returnFile.empty()) {
            line += " -exit \"" + s_launch.returnFile + "\"";
            std::printf("%s\n", line.c_str());
        }
        g_CommandLine = line;
        g_ChildGame = true;
        g_RestartRequest = true;
        s_launchedSaveFolder = s_launch.saveFolder;
        Runner_SetSaveDirectoryCache(s_launchedSaveFolder);
        s_launch = PendingLaunch{};
    } else if (!g_Switches.exitFile.empty()) {
        g_CommandLine = "-game \"" + g_Switches.exitFile + "\"";
        g_WaitForDebugger = false;
        g_ChildGame = false;
        s_launchedSaveFolder.clear();
        g_RestartRequest = true;
        // The returning game works out its own save folder and name again.
        Runner_SetSaveDirectoryCache("");
    }
}
