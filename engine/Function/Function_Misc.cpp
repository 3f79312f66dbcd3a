// The misc family: performing events, alarms, debug output and commands, the
// game speed, extension options, and its registration routine (which also
// registers the dates and the variable access by name).
#include "Function/Function_Misc.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Instance.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/VM_Exec.h"
#include "Debug/Console.h"
#include "Debug/DebugOverlay.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Extension/External.h"
#include "Font/Font_Main.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Gif.h"
#include "Function/Function_Internal.h"
#include "Function/Function_OS.h"
#include "Function/Function_String.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Motion/Motion_Grid.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Path/Path_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/TimingSource.h"
#include "Runner/Runner_CommandLine.h"
#include "Sound/Audio.h"
#include "Sprite/Sprite_Main.h"
#include "Timeline/Timeline_Main.h"

#include "host/window/Window.h"

#include <cstdint>
#include <cstring>
#include <string>

// Gives scripts their event, alarm, debug, speed and extension-option calls. Handlers convert
// their arguments with the KTGet helpers and then act on the calling instance, the game timer or a
// debug channel; user events and debug messages go through the Direct_ functions, so scripts and
// compiled code share one behaviour. Debug text is written locally first and then also queued for
// a debugger when Debug_QueuesMessages says so. InitFunctions_Misc binds the names and reads the
// game's flags while doing so, so those must be loaded beforehand.
MiscState Misc_State;

// Assigns a freshly built MiscState, so a field added to the struct is reset too, to its default
// value.
void Misc_Reset() { Misc_State = MiscState{}; }

namespace {

constexpr int kOtherEvent = 7;
// User event n is sub-event 10 + n of event type 7, so event_user(3) performs event 7, number 13.
constexpr int kUserEventBase = 10;

// ---- Events and alarms ----------------------------------------------------------------

BUILTIN(F_EventPerform)
{
    const int type = KTGetInt32(args, 0);
    const int number = KTGetInt32(args, 1);
    // Without a calling instance the event is skipped silently.
    if (self != nullptr) PerformEventInstance(self, other, type, number);
}

BUILTIN(F_EventPerformObject)
{
    const int object = KTGetInt32(args, 0);
    const int type = KTGetInt32(args, 1);
    const int number = KTGetInt32(args, 2);
    if (self != nullptr) PerformEventObject(self, other, object, type, number);
}

BUILTIN(F_EventUser) { Direct_EventUser(self, other, KTGetInt32(args, 0)); }

BUILTIN(F_EventInherited)
{
    // The parent is looked up from the object in Object_EventState, not from self. The tests run
    // left to right, so owner is known to exist before its parent index is read; without a parent
    // object the call does nothing.
    CObject* owner = Object_Get(Object_EventState.currentObject);
    if (self == nullptr || owner == nullptr || Object_Get(owner->m_parentIndex) == nullptr) return;
    Direct_EventInherited(self, other);
}

BUILTIN(F_AlarmGet)
{
    const int index = KTGetInt32(args, 0);
    // A call without an instance reads as -1.
    Result_Real(result, self != nullptr ? self->GetAlarm(index) : -1);
}

BUILTIN(F_AlarmSet)
{
    const int index = KTGetInt32(args, 0);
    const int value = KTGetInt32(args, 1);
    if (self != nullptr) self->SetAlarm(index, value);
}

// ---- Debug output ---------------------------------------------------------------------

BUILTIN(F_ShowDebugMessage) { Direct_ShowDebugMessage(&args[0]); }

BUILTIN(F_ShowDebugOverlay)
{
    // Just the bit with value 2 is switched, so the other overlay flags keep their state.
    if (KTGetBool(args, 0))
        DebugOverlay_Flags |= 2;
    else
        DebugOverlay_Flags &= ~2;
}

// Between rooms there is no active list to read, so the count is 0.
int CountInstances() { return Run_Room != nullptr ? Run_Room->m_Active.count : 0; }

// The number of occupied slots of every registry, one line each.
void PrintResourceCounts()
{
    // All counts are gathered while this table is built, before the first line is printed. A new
    // registry needs just one more row here.
    const struct
    {
        const char* name;
        int count;
    } rows[] = {
        {"DS Lists", DS_CountLists()},
        {"DS Maps", DS_CountMaps()},
        {"DS Queues", DS_CountQueues()},
        {"DS Grids", DS_CountGrids()},
        {"DS Priority", DS_CountPriorities()},
        {"DS Stacks", DS_CountStacks()},
        {"MP Grids", MotionGrid_CountUsed()},
        {"Instances", CountInstances()},
        {"Sprites", Sprite_CountUsed()},
        {"Surfaces", Surface_Count()},
        {"Paths", Path_CountUsed()},
        {"Buffers", Buffer_CountBuffers()},
        {"Fonts", Font_CountUsed()},
        {"Rooms", Room_CountUsed()},
        {"Timelines", TimeLine_CountUsed()},
        {"Audio Emitters", Audio_CountEmitters()},
        {"Particle Systems", ParticleSystem_Count()},
        {"Particle Types", ParticleType_Count()},
        {"Particle Emitters", ParticleEmitter_CountUsed()},
    };
    // These lines go to the debug console, whereas show_debug_message writes to the output
    // console.
    tagIConsole* c = g_pDebugConsole;
    c->Output("Resource Counts\n");
    for (const auto& row : rows)
        c->Output("%s: %d\n", row.name, row.count);
}

BUILTIN(F_DebugEvent)
{
    const char* text = KTGetString(args, 0);
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    EventLog_Printf("%s", text);
    // The first command whose first n characters begin the text wins.
    enum Command
    {
        DumpMemory,
        VMTraceOn,
        VMTraceOff,
        VMBadRefsIgnore,
        VMBadRefsCrash,
        MultithreadGCOn,
        MultithreadGCOff,
        OutputDebugOn,
        OutputDebugOff,
        BreakOnError,
        ResourceCounts,
        None
    };
    // n is how many characters have to match, and it may be shorter than the name: DumpMemory has
    // 6, so DumpMe is enough. Keep each prefix distinct from the others, because the search stops
    // at the first hit.
    static const struct
    {
        const char* name;
        size_t n;
        Command command;
    } kCommands[] = {
        {"DumpMemory", 6, DumpMemory},
        {"VMTraceOn", 9, VMTraceOn},
        {"VMTraceOff", 10, VMTraceOff},
        {"VMBadRefsIgnore", 15, VMBadRefsIgnore},
        {"VMBadRefsCrash", 14, VMBadRefsCrash},
        {"MultithreadGCOn", 15, MultithreadGCOn},
        {"MultithreadGCOff", 15, MultithreadGCOff},
        {"OutputDebugOn", 13, OutputDebugOn},
        {"OutputDebugOff", 14, OutputDebugOff},
        {"BreakOnError", 12, BreakOnError},
        {"ResourceCounts", 14, ResourceCounts},
    };
    Command command = None;
    for (const auto& c : kCommands) {
        // The comparison is case-sensitive and looks at no more than n characters. A shorter text
        // such as VMTrace matches nothing, while trailing text is ignored: "ResourceCounts now"
        // still prints the counts.
        if (std::strncmp(text, c.name, c.n) == 0) {
            command = c.command;
            break;
        }
    }
    switch (command) {
    case DumpMemory:
        MemoryManager::PrintTotal();
        break;
    case MultithreadGCOn:
        GC_State.threadedOption = true;
        break;
    case MultithreadGCOff:
        GC_State.threadedOption = false;
        break;
    case OutputDebugOn:
        Console_SetOutputDebug(true);
        break;
    case OutputDebugOff:
        Console_SetOutputDebug(false);
        break;
    case ResourceCounts:
        PrintResourceCounts();
        break;
    case VMBadRefsIgnore:
        VM_State.badRefsIgnore = true;
        break;
    case VMBadRefsCrash:
        VM_State.badRefsIgnore = false;
        break;
    // The interpreter's instruction trace and the error dialog's break switch
    // do not exist in this engine: the commands are recognised and change nothing.
    case VMTraceOn:
    case VMTraceOff:
    case BreakOnError:
    case None:
        break;
    }
    // The text is queued whether or not it matched a command, so debug_event also serves for free
    // messages.
    if (Debug_QueuesMessages()) Debug_QueueMessage(1, "%s", text);
}

// ---- Game speed and extension options ------------------------------------------------------

BUILTIN(F_GameGetSpeed)
{
    const int type = KTGetInt32(args, 0);
    // Without a fixed rate frame times are measured: there is no set speed.
    const double rate = g_GameTimer.fixedRate > 0.0 ? g_GameTimer.GetFps() : 0.0;
    // Leaving here also keeps the division below away from a rate of zero.
    if (rate <= 0.0) {
        Result_Real(result, 0.0);
        return;
    }
    // Type 0 gives frames per second, and any other type gives microseconds per frame: 60 frames
    // per second reads as about 16666.67.
    Result_Real(result, type == 0 ? rate : 1000000.0 / rate);
}

BUILTIN(F_GameSetSpeed)
{
    const double value = KTGetReal(args, 0);
    const int type = KTGetInt32(args, 1);
    // A negative speed is reported and the timer keeps its current rate.
    if (value < 0.0) {
        Error_Show("game_set_speed() - game time can't run backwards", false);
        return;
    }
    // Zero is handled before the types because the microsecond form would divide by it. Otherwise
    // type 0 sets the rate directly and type 1 converts, so 20000 microseconds gives 50 frames per
    // second. With a value above zero, another type changes nothing, although game_get_speed would
    // read that type as microseconds.
    if (value == 0.0)
        g_GameTimer.SetFps(0.0);
    else if (type == 0)
        g_GameTimer.SetFps(value);
    else if (type == 1)
        g_GameTimer.SetFps(1000000.0 / value);
}

BUILTIN(F_ExtensionGetString)
{
    // Set first so that each error return below leaves the script with an empty string.
    RValue_SetString(&result, "");
    if (argc != 2) {
        Error_ReportRuntime("extension_get_string() - should be passed two parameters", false);
        return;
    }
    const std::string extension = KTGetString(args, 0);
    const std::string option = KTGetString(args, 1);
    const OptionsIni& ini = Options_KeptIni();
    // Each extension has its own section in the options, named after it, so an unknown extension
    // is told apart here before its option is looked up.
    if (!ini.HasSection(extension.c_str())) {
        Error_ReportRuntime("extension_get_string() - Extension not found, extension name not listed with options",
                            false);
        return;
    }
    const char* value = ini.Get(extension.c_str(), option.c_str());
    if (value == nullptr) value = "<none>";
    if (*value == '\0') {
        Error_ReportRuntime("extension_get_string() - Option name not found, option name not listed with options",
                            false);
        return;
    }
    RValue_SetString(&result, value);
}

}  // namespace

// ---- Entry points for compiled code -----------------------------------------------------------

void Direct_EventUser(CInstance* self, CInstance* other, int n)
{
    // Past the largest sub-event number there is no event to run (and the sum would overflow).
    if (self != nullptr && n <= INT32_MAX - kUserEventBase)
        PerformEventInstance(self, other, kOtherEvent, kUserEventBase + n);
}

void Direct_ShowDebugMessage(const RValue* value)
{
    // A string is taken as it is, and other kinds are turned into text. The pointer is read
    // without a test, so callers must pass a real value.
    const std::string text =
        value->Kind() == RValueKind::String ? std::string(Value_StringOrEmpty(value)) : Value_ToText(value);
    // Long texts go out in pieces the console's line buffer holds.
    constexpr size_t kPiece = 1023;
    size_t at = 0;
    if (text.size() > 1024) {
        // Counts the pieces that go out before the last one. Subtracting 1 keeps the last piece
        // from being empty: 2046 characters give one full piece and a rest of 1023, and 2047 give
        // two full pieces and a rest of 1.
        const size_t pieces = (text.size() - 1) / kPiece;
        for (size_t i = 0; i < pieces; ++i, at += kPiece)
            g_pOutputConsole->Output("%s", text.substr(at, kPiece).c_str());
    }
    // Only this last write ends the line, so a split message still reads as one line. For a short
    // text, at is 0 and the whole text goes out here.
    g_pOutputConsole->Output("%s\n", text.c_str() + at);
    // The queue gets the whole text in one message, not the pieces.
    if (Debug_QueuesMessages()) Debug_QueueMessage(1, "%s", text.c_str());
}

// ---- Native handles ---------------------------------------------------------------------------

// Game code receives a checked token rather than an address: a Ptr that is
// not null exactly while the window (or the device) exists, which is all an
// extension-free game can do with it. Tokens: 1 the main window, 2 the device.
namespace {
// The number is merely dressed as a pointer, so nothing may read through it.
BUILTIN(F_WindowHandle) { result = RValue_Ptr(host::Window_Host().Exists() ? reinterpret_cast<void*>(1) : nullptr); }
BUILTIN(F_WindowDevice) { result = RValue_Ptr(Display_HasDevice() ? reinterpret_cast<void*>(2) : nullptr); }
}  // namespace

// ---- Registration ---------------------------------------------------------------------------------

void InitFunctions_Misc()
{
    // The handlers defined above sit in unnamed namespaces and cannot be named from another file,
    // so a new one needs its row in this routine before scripts can call it.
    FUNCTION_REGISTER("event_inherited", F_EventInherited, 0);
    FUNCTION_REGISTER("event_perform", F_EventPerform, 2);
    FUNCTION_REGISTER("event_user", F_EventUser, 1);
    FUNCTION_REGISTER("event_perform_object", F_EventPerformObject, 3);

    // The external-library rows do not exist in a store build.
    const bool store = (g_GameInfo.infoFlags & INFO_USE_STORE) != 0 || g_Switches.steam;
    // The store test is made once, during registration; changing the flag or the switch later
    // neither adds nor removes these functions.
    if (!store) External_RegisterBuiltins();
    FUNCTION_REGISTER("window_handle", F_WindowHandle, 0);
    FUNCTION_REGISTER("window_device", F_WindowDevice, 0);
    FUNCTION_REGISTER("show_debug_message", F_ShowDebugMessage, 1);
    FUNCTION_REGISTER("show_debug_overlay", F_ShowDebugOverlay, 1);
    FUNCTION_REGISTER("debug_event", F_DebugEvent, 1);
    FUNCTION_REGISTER("debug_get_callstack", F_DebugGetCallstack, 0);
    OS_RegisterTitleAndPriorityBuiltins();
    // The GIF functions are registered just for games with newerModel set.
    if (g_GameInfo.newerModel) Gif_RegisterBuiltins();
    FUNCTION_REGISTER("alarm_set", F_AlarmSet, 2);
    FUNCTION_REGISTER("alarm_get", F_AlarmGet, 1);
    Variable_RegisterBuiltins();
    OS_RegisterClipboardBuiltins();
    Date_Register();
    FUNCTION_REGISTER("game_set_speed", F_GameSetSpeed, 2);
    FUNCTION_REGISTER("game_get_speed", F_GameGetSpeed, 2);
    FUNCTION_REGISTER("extension_get_string", F_ExtensionGetString, 2);
}
