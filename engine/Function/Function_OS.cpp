// The platform family's registration and its queries: the operating system,
// the device and the display, the GUI size, the application-surface
// switches, the virtual keys, the launch of another game and the pause event.
// Game code written for the original platform compares os_type with
// os_windows, so the values describe that platform; the version is the
// running kernel's.
#include "Function/Function_OS.h"

#include "Base/Globals.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_TextBlock.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Function/Function_DS_Map.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_AppSurface.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Surface.h"
#include "IO/IO_Main.h"
#include "IO/LoadSave.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Runner/Runner_Startup.h"
#include "Support/Support_Digest.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Common.h"

#include "host/clock/Clock.h"
#include "host/os/System.h"
#include "host/window/Window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Answers game code's questions about the system, the display and the install, and lets it change
// the GUI size, the application surface, the virtual keys and the game to launch next. The answers
// come from the host layer, from state shared with the window and drawing code, or are fixed where
// the platform has nothing to report. A pause travels from Kito_RequestPauseEvent through
// Kito_FrameStep to os_is_paused, using the flags kept here. Variables, constants and functions
// are registered by three separate entry points, and the constant lists are laid out at compile
// time so that registering them only has to build rows.
struct KitoState
{
    bool pauseRequest = false;     // set when the system paused the application
    bool pausedThisFrame = false;  // os_is_paused
    std::string installHash;       // OS_GetInstallHash, worked out once per run
};
KitoState s_kito;

// The language table: a Windows primary language id and its language code.
// The code is held in the row (none is longer than three letters), so the
// table holds no pointer for the loader to write at each start.
struct LanguageRow
{
    int id;
    // Three letters and the terminator: "gsw" fills all four bytes, and a longer code would not
    // compile.
    char code[4];
};
// clang-format off
constexpr LanguageRow kLanguageCodes[] = {
    {54, "af"}, {28, "sq"}, {132, "gsw"}, {94, "am"}, {1, "ar"}, {43, "hy"}, {77, "as"}, {44, "az"}, {109, "ba"},
    {45, "eu"}, {35, "be"}, {69, "bn"}, {126, "br"}, {2, "bg"}, {146, "ku"}, {92, "chr"}, {3, "ca"}, {4, "zh"},
    {131, "co"}, {26, "hr"}, {5, "cs"}, {6, "da"}, {140, "prs"}, {101, "dv"}, {19, "nl"}, {9, "en"}, {37, "et"},
    {56, "fo"}, {100, "fil"}, {11, "fi"}, {12, "fr"}, {98, "fy"}, {86, "gl"}, {55, "ka"}, {7, "de"}, {8, "el"},
    {111, "kl"}, {71, "gu"}, {104, "ha"}, {117, "haw"}, {13, "he"}, {57, "hi"}, {14, "hu"}, {15, "is"}, {112, "ig"},
    {33, "id"}, {93, "iu"}, {60, "ga"}, {52, "xh"}, {53, "zu"}, {16, "it"}, {17, "ja"}, {75, "kn"}, {63, "kk"},
    {83, "kh"}, {134, "qut"}, {135, "rw"}, {87, "kok"}, {18, "ko"}, {64, "ky"}, {84, "lo"}, {38, "lv"}, {39, "lt"},
    {46, "dsb"}, {110, "lb"}, {47, "mk"}, {62, "ms"}, {76, "ml"}, {58, "mt"}, {129, "mi"}, {122, "arn"}, {78, "mr"},
    {124, "moh"}, {80, "mn"}, {97, "ne"}, {20, "no"}, {130, "oc"}, {72, "or"}, {99, "ps"}, {21, "pl"}, {22, "pt"},
    {103, "ff"}, {70, "pa"}, {107, "quz"}, {24, "ro"}, {23, "rm"}, {25, "ru"}, {133, "sah"}, {59, "smn"}, {79, "sa"},
    {108, "nso"}, {50, "tn"}, {91, "si"}, {27, "sk"}, {36, "sl"}, {10, "es"}, {65, "sw"}, {29, "sv"}, {90, "syr"},
    {40, "tg"}, {95, "tzm"}, {73, "ta"}, {68, "tt"}, {74, "te"}, {30, "th"}, {81, "bo"}, {115, "ti"}, {31, "tr"},
    {66, "tk"}, {34, "uk"}, {32, "ur"}, {128, "ug"}, {67, "uz"}, {42, "vi"}, {82, "cy"}, {136, "wo"}, {120, "ii"},
    {106, "yo"},
};
// clang-format on

// Locale language codes that the system files under another code's language id.
constexpr LanguageRow kLanguageAliases[] = {{20, "nb"}, {20, "nn"}, {26, "sr"}, {26, "bs"}};

void Text(RValue& result, const std::string& text) { RValue_MakeString(&result, text.c_str()); }

int BackBufferWidth()
{
    // The zeros are the answer if the window call leaves its outputs untouched; the height is
    // fetched and dropped.
    int w = 0, h = 0;
    Window_GetBackBufferSize(w, h);
    return w;
}
int BackBufferHeight()
{
    int w = 0, h = 0;
    Window_GetBackBufferSize(w, h);
    return h;
}

// ---- Built-ins --------------------------------------------------------------------

BUILTIN(F_OsGetLanguage) { Text(result, OS_LanguageOfLocale(host::Os_LocaleName())); }
BUILTIN(F_OsGetRegion) { Text(result, OS_RegionOfLocale(host::Os_LocaleName())); }

BUILTIN(F_OsGetInfo)
{
    // The inner block holds the lock while the map is created and filled, and releases it before
    // the result is written. Nothing here frees the map: its id goes to the game code, and another
    // call makes another map.
    int map = -1;
    {
        DS_LockGuard lock;
        map = DS_MapCreate();
        // No graphics adapter stands behind the software device: the
        // description names it and the numbers are 0.
        DS_MapAddStringDirect(map, "video_adapter_description", "Tessarine software device");
        for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                                "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                                "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
            DS_MapAddRealDirect(map, key, 0.0);
        // The device handles are not given out: game code cannot use them here.
        DS_MapAddRealDirect(map, "video_d3d11_device", 0.0);
        DS_MapAddRealDirect(map, "video_d3d11_context", 0.0);
        // The first call may read or create the salt file while the lock is held. The cut at 2047
        // characters leaves a digest or "NOT SUPPORTED" whole, as both are far shorter.
        DS_MapAddStringDirect(map, "udid", OS_GetInstallHash().substr(0, 2047).c_str());
    }
    Result_Real(result, map);
}

BUILTIN(F_OsGetConfig) { Text(result, g_GameInfo.configName); }
BUILTIN(F_OsIsNetworkConnected) { Result_Real(result, host::Os_IsNetworkConnected() ? 1.0 : 0.0); }
BUILTIN(F_OsIsPaused) { Result_Real(result, Kito_IsPaused() ? 1.0 : 0.0); }
BUILTIN(F_OsLockOrientation)
{
    (void)OS_GetOrientation();
    // No orientation is locked: the argument is not read and the answer is a fixed 0.
    Result_Real(result, 0.0);
}
BUILTIN(F_OsPowersaveEnable) { (void)KTGetBool(args, 0); }
// The fixed answers are shared by several names in the registration below; this one serves the
// tilt queries and the permission calls, among others. Changing it changes them all.
BUILTIN(F_Zero) { Result_Real(result, 0.0); }
BUILTIN(F_One) { Result_Real(result, 1.0); }
BUILTIN(F_MinusOne) { Result_Real(result, -1.0); }
BUILTIN(F_EmptyText) { Text(result, ""); }
BUILTIN(F_WindowHasFocus) { Result_Real(result, Window_HasFocus() ? 1.0 : 0.0); }
BUILTIN(F_DisplayGetDpiX) { Result_Real(result, OS_GetDPIX()); }
BUILTIN(F_DisplayGetDpiY) { Result_Real(result, OS_GetDPIY()); }
BUILTIN(F_DisplayGetGuiWidth)
{
    // A negative width means that no GUI size is set, and the back buffer's width is given
    // instead. After display_set_gui_size(640, 360) the answer is 640; after
    // display_set_gui_maximise the stored -1 brings back the back buffer. A width of 0 counts as
    // set.
    const int w = g_GUISizeState.guiWidth;
    Result_Real(result, w >= 0 ? w : BackBufferWidth());
}
BUILTIN(F_DisplayGetGuiHeight)
{
    const int h = g_GUISizeState.guiHeight;
    Result_Real(result, h >= 0 ? h : BackBufferHeight());
}

BUILTIN(F_DisplaySetGuiSize)
{
    // An explicit size ends the maximised mode and puts limits and scales back to the values the
    // maximise call starts from, so nothing of an earlier maximise call lingers.
    GUI_SizeState& g = g_GUISizeState;
    g.guiWidth = KTGetInt32(args, 0);
    g.guiHeight = KTGetInt32(args, 1);
    g.guiMaximise = false;
    g.guiLimitX = g.guiLimitY = 2147483648.0;
    g.guiScaleX = g.guiScaleY = 1.0f;
    // During the GUI pass the view is set up again at once, so that what is drawn after this call
    // uses the new size. Outside the pass only the state changes.
    if (GUI_InPass()) GUI_SetupView();
    Result_Real(result, 0.0);
}

BUILTIN(F_DisplaySetGuiMaximise)
{
    // The defaults are written first and the arguments then replace them one by one, so a call
    // without arguments undoes an earlier call's scales and limits.
    GUI_SizeState& g = g_GUISizeState;
    g.guiMaximise = true;
    g.guiLimitX = g.guiLimitY = 2147483648.0;
    g.guiScaleX = g.guiScaleY = 1.0f;
    g.guiWidth = g.guiHeight = -1;
    // Each optional argument is tested by its own count: with one argument the horizontal scale
    // changes and the vertical scale stays 1.
    if (argc > 0) g.guiScaleX = float(KTGetReal(args, 0));
    if (argc > 1) g.guiScaleY = float(KTGetReal(args, 1));
    // The limit passes through a float before it is stored as a double, so it keeps float
    // precision: 16777217 becomes 16777216.
    if (argc > 2) g.guiLimitX = double(float(KTGetReal(args, 2)));
    if (argc > 3) g.guiLimitY = double(float(KTGetReal(args, 3)));
    if (GUI_InPass()) GUI_SetupView();
}

BUILTIN(F_ApplicationSurfaceEnable)
{
    AppSurfaceSettings& app = DrawRoom_State.app;
    // The size is noted only while the surface is enabled. If a 640 by 480 surface is disabled
    // twice, the first call saves 640 and 480 and the second finds enabled already false and
    // leaves them alone. This must come before the flag changes.
    if (app.enabled) {
        app.savedWidth = Surface_State.appWidth;
        app.savedHeight = Surface_State.appHeight;
    }
    // A real counts as true above one half, so 1 enables the surface while 0 and 0.5 disable it.
    app.enabled = KTGetReal(args, 0) > 0.5;
}
BUILTIN(F_ApplicationSurfaceIsEnabled) { Result_Real(result, DrawRoom_State.app.enabled ? 1.0 : 0.0); }
BUILTIN(F_ApplicationSurfaceDrawEnable) { DrawRoom_State.app.autoDraw = KTGetReal(args, 0) > 0.5; }

BUILTIN(F_ApplicationGetPosition)
{
    int l = 0, t = 0, r = 0, b = 0;
    Window_GetAppSurfaceRect(l, t, r, b);
    // The value has to be marked as an array and given its storage before elements can be set in
    // it.
    result.kind = static_cast<uint32_t>(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    const int values[4] = {l, t, r, b};
    // Going from the last index down lets the first write, at index 3, bring the array to its full
    // length of four. Game code reads left, top, right and bottom at 0 to 3.
    for (int i = 3; i >= 0; --i) {
        const RValue v = RValue_Real(values[i]);
        RValue_ArraySetElement(&result, &v, i);
    }
}

BUILTIN(F_GetTimer) { Result_Real(result, double(Timing_Time())); }

// ---- Virtual keys -----------------------------------------------------------------

// a + b held at the ends of the int range: a key placed at the far end of it
// has its edge there rather than wrapped round to the other side.
int SaturatedSum(int a, int b) { return int(std::clamp<int64_t>(int64_t(a) + b, INT_MIN, INT_MAX)); }

BUILTIN(F_VirtualKeyAdd)
{
    // The failure answer stands unless a slot is found; -1 cannot be mistaken for a handle, as
    // handles start at 1.
    Result_Real(result, -1.0);
    const int x = KTGetInt32(args, 0), y = KTGetInt32(args, 1);
    const int w = KTGetInt32(args, 2), h = KTGetInt32(args, 3), key = KTGetInt32(args, 4);
    const int slot = VirtualKey_FindFreeSlot();
    if (slot < 0 || size_t(slot) >= VirtualKey_State.slots.size()) return;
    VirtualKeySlot& k = VirtualKey_State.slots[size_t(slot)];
    // Clearing the slot first removes whatever an earlier key left in the fields that are not set
    // below.
    k = VirtualKeySlot{};
    // A new key has bit 1 set and bit 2 clear. Bit 2 is the one that virtual_key_show sets and
    // virtual_key_hide clears, so a key starts out hidden.
    k.flags = 1;
    k.index = int16_t(slot);
    k.left = x;
    k.top = y;
    k.width = w;
    k.height = h;
    // With x at 2147483600 and a width of 100 the edge stays at 2147483647; a plain int sum would
    // overflow, and wrapped round it would lie at -2147483596, left of the key.
    k.right = SaturatedSum(x, w);
    k.bottom = SaturatedSum(y, h);
    k.key = key;
    // Handles are slot numbers plus one: slot 0 is handed out as 1, and VirtualKeyArg takes the
    // one off again.
    Result_Real(result, slot + 1);
}

// Turns a script's handle back into its slot, or reports an error and gives null, on which the
// three callers do nothing. The pointer leads into the slot vector, so it must not be kept across
// a change of that vector's size.
VirtualKeySlot* VirtualKeyArg(const RValue* args)
{
    // The subtraction is done in 64 bits because the smallest int minus one would overflow. Handle
    // 0 becomes -1 and is refused by the range check.
    const int64_t slot = int64_t(KTGetInt32(args, 0)) - 1;
    if (slot < 0 || slot >= kVirtualKeySlots || size_t(slot) >= VirtualKey_State.slots.size()) {
        Error_ReportRuntime("Illegal virtual key handle", false);
        return nullptr;
    }
    return &VirtualKey_State.slots[size_t(slot)];
}
BUILTIN(F_VirtualKeyDelete)
{
    // VirtualKey_Delete takes a slot number, which the distance from the start of the vector gives
    // back.
    if (VirtualKeySlot* k = VirtualKeyArg(args)) VirtualKey_Delete(int(k - VirtualKey_State.slots.data()));
}
BUILTIN(F_VirtualKeyShow)
{
    // Only bit 2 is touched: showing turns flags 1 into 3, and hiding turns 3 back into 1.
    if (VirtualKeySlot* k = VirtualKeyArg(args)) k->flags = int16_t(k->flags | 2);
}
BUILTIN(F_VirtualKeyHide)
{
    if (VirtualKeySlot* k = VirtualKeyArg(args)) k->flags = int16_t(k->flags & ~2);
}

// ---- Launching games ----------------------------------------------------------------

BUILTIN(F_PlayerLaunchArgs) { Text(result, g_Switches.launchArgument); }
BUILTIN(F_PlayerRestarted) { Result_Real(result, g_FirstPass ? 0.0 : 1.0); }

BUILTIN(F_PlayerRun)
{
    const char* game = KTGetString(args, 0);
    const char* folder = KTGetString(args, 1);
    if (game == nullptr || folder == nullptr) return;
    // Only a data file shipped with this game may be run: files in the save
    // area can come from downloads, and a data file runs code.
    std::string gamePath;
    LoadSave_ResolveReadPath(gamePath, game);
    // Gives a folder in the form used for the comparisons below: a full name without trailing
    // slashes, though a lone "/" is kept. A null or empty path gives an empty string, which the
    // checks treat as no folder.
    auto folderOf = [](const char* path) {
        std::string f = path != nullptr && *path != '\0' ? LoadSave_FullName(path) : std::string();
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        return f;
    };
    const std::string bundle = folderOf(GetBundleDirectory());
    const std::string saveArea = folderOf(GetSaveDirectory());
    // An unknown bundle folder or an unresolved game path counts as outside, so either of them
    // refuses the launch.
    const bool inBundle = !gamePath.empty() && !bundle.empty() && LoadSave_PathInFolder(gamePath, bundle);
    // The save area may lie inside the bundle folder, so being in the bundle is not enough. With
    // the bundle at /g and saves at /g/save, the file /g/save/a is in both and is refused, while
    // /g/a passes.
    const bool inSaveArea = !saveArea.empty() && LoadSave_PathInFolder(gamePath, saveArea);
    if (!inBundle || inSaveArea || !LoadSave_CanOpenForRead(gamePath)) {
        Error_ReportRuntime("ktg_player_run: the game file must be a file of this game's own folder", false);
        return;
    }
    // The folder argument is resolved as a path to be written; an empty result means that it was
    // refused.
    std::string workFolder;
    LoadSave_ResolveWritePath(workFolder, folder);
    if (workFolder.empty()) {
        Error_ReportRuntime("ktg_player_run: the folder must lie in the save area", false);
        return;
    }
    // The folder is handed on with a closing slash, added only when it is not there yet.
    if (workFolder.back() != '/') workFolder += '/';
    // This notes the launch for the runner rather than starting the game here, so the script goes
    // on after the call.
    Runner_SetPendingLaunch(gamePath, g_GameFile, workFolder);
    g_pStartupLog->Output("Launching game from ktg_player_run..\n");
}

BUILTIN(F_TslReleaseMode) { Runner_SetReleaseMode(KTGetReal(args, 0) < 0.5); }

BUILTIN(F_UrlGetDomain) { Text(result, "localhost"); }

// ---- Variables ------------------------------------------------------------------------

using VariableRows::Real;

bool Get_os_type(CInstance*, int, RValue* out) { return Real(out, OS_GetType()); }
// The fixed -1 equals device_ios_unknown in the constants below.
bool Get_os_device(CInstance*, int, RValue* out) { return Real(out, -1.0); }
bool Get_os_version(CInstance*, int, RValue* out) { return Real(out, OS_GetVersion()); }
// The fixed -1 equals browser_not_a_browser, which is what game code compares it with.
bool Get_os_browser(CInstance*, int, RValue* out) { return Real(out, -1.0); }
// With no browser present, the browser size is that of the back buffer.
bool Get_browser_width(CInstance*, int, RValue* out) { return Real(out, BackBufferWidth()); }
bool Get_browser_height(CInstance*, int, RValue* out) { return Real(out, BackBufferHeight()); }

// Registers a name (and its older alias) with one routine.
void Register1(NameKey name, BuiltinFunction routine, int argc) { Function_Register(name, routine, argc); }
void Register2(NameKey name, NameKey alias, BuiltinFunction routine, int argc)
{
    Function_Register(name, routine, argc);
    Function_Register(alias, routine, argc);
}

}  // namespace

// ---- Queries ----------------------------------------------------------------------------

double OS_GetType() { return 0.0; }

double OS_GetVersion()
{
    // The major number goes above the low 16 bits and the minor number into them: kernel 6.5 gives
    // 6 * 65536 + 5 = 393221. Versions therefore compare in order as plain numbers. A version that
    // cannot be read gives -1.
    int major = 0;
    int minor = 0;
    if (!host::Os_KernelVersion(&major, &minor)) return -1.0;
    return double(major) * 65536.0 + double(minor);
}

std::string OS_LanguageOfLocale(const std::string& locale)
{
    // "ll_CC.charset@modifier": the language is what precedes the first of "_.@".
    std::string lang = locale.substr(0, locale.find_first_of("_.@"));
    // The tables hold lower-case codes. The cast matters because tolower is undefined for negative
    // values, which a plain char may hold for bytes above 127.
    for (char& c : lang)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // A locale that is empty or begins with a separator, such as "_US", has no language part.
    if (lang.empty()) return "--";
    int id = -1;
    // An alias gives the id to look for, and id stays -1 when the code is no alias. "nb_NO.UTF-8"
    // yields "nb", which sets id to 20.
    for (const LanguageRow& row : kLanguageAliases)
        if (lang == row.code) id = row.id;
    // Without an alias the code itself must match; with one, the row with that id answers. So "en"
    // finds its own row, while "nb" with id 20 comes back as "no".
    for (const LanguageRow& row : kLanguageCodes)
        if (id < 0 ? lang == row.code : id == row.id) return row.code;
    // Names such as "C" or "POSIX" match no row and end here.
    return "--";
}

std::string OS_RegionOfLocale(const std::string& locale)
{
    // In "en_US.UTF-8" the underscore is at 2 and the dot at 5, which leaves "US".
    const size_t underscore = locale.find('_');
    const size_t lang = locale.find_first_of(".@");
    // An underscore after the first dot or at sign belongs to the charset or modifier, not to a
    // region, so such a locale has none; neither has "C.UTF-8".
    if (underscore == std::string::npos || (lang != std::string::npos && lang < underscore)) return "";
    const size_t end = locale.find_first_of(".@", underscore + 1);
    std::string region =
        locale.substr(underscore + 1, end == std::string::npos ? std::string::npos : end - underscore - 1);
    // The system's country names have at most 9 characters.
    if (region.size() > 9) region.resize(9);
    return region;
}

float OS_GetDPIX() { return host::Os_ScreenDpiX(); }
float OS_GetDPIY() { return host::Os_ScreenDpiY(); }
int OS_GetOrientation() { return 0; }

std::string OS_GetInstallHash()
{
    // Only a finished hash is stored, so a call that ended in "NOT SUPPORTED" is tried afresh the
    // next time.
    if (!s_kito.installHash.empty()) return s_kito.installHash;
    const std::string identity = host::Os_GetMachineId();
    // This is tested before the salt is touched, so a machine without an id gets no salt file.
    if (identity.empty()) return "NOT SUPPORTED";
    // The salt is made once per install and kept beside the game's saves.
    const char kSaltFile[] = "install.salt";
    std::vector<uint8_t> salt;
    // A salt of the wrong length is treated like a missing one and replaced, which gives the
    // install a new hash.
    if (!LoadSave_ReadSaveFile(kSaltFile, salt) || salt.size() != 32) {
        salt.assign(32, 0);
        if (!host::Os_RandomBytes(salt.data(), salt.size())) return "NOT SUPPORTED";
        LoadSave_WriteSaveFile(kSaltFile, salt.data(), salt.size());
    }
    SHA1Context sha;
    SHA1_Init(&sha);
    // The salt makes two installs on one machine differ. The order of salt and identity is part of
    // the result: swapping them would change the hash of existing installs.
    SHA1_Update(&sha, salt.data(), salt.size());
    SHA1_Update(&sha, identity.data(), identity.size());
    SHA1_Final(&sha);
    s_kito.installHash = SHA1_Text(&sha);
    return s_kito.installHash;
}

void OS_RegisterVariables()
{
    Variable_BuiltIn_Add(NameKey("os_type"), Get_os_type, nullptr);
    Variable_BuiltIn_Add(NameKey("os_device"), Get_os_device, nullptr);
    Variable_BuiltIn_Add(NameKey("os_version"), Get_os_version, nullptr);
    Variable_BuiltIn_Add(NameKey("os_browser"), Get_os_browser, nullptr);
    Variable_BuiltIn_Add(NameKey("browser_width"), Get_browser_width, nullptr);
    Variable_BuiltIn_Add(NameKey("browser_height"), Get_browser_height, nullptr);
}

namespace {
// A constant as the lists below write it: only the compiler reads these rows.
struct OsConstant
{
    const char* name;
    double value;
};

// The parts of the list `List` answers (a lambda without captures giving a
// std::array of OsConstant): its names in one block, and each name's value,
// length and NameHash. Neither holds a pointer, so the loader writes nothing
// in them at start and they stay in read-only data.
template <class List> struct OsConstants
{
    // Entry i belongs to name i of kNames. The two are kept apart because the names have different
    // lengths, and the length here tells where a name ends.
    struct Key
    {
        double value;
        uint32_t length;
        uint32_t hash;
    };

    // Names and keys are both made from the same List, which keeps their indices in step; a row is
    // added in the list alone.
    static constexpr auto kNames = MakeTextBlock([] { return NamesOfRows(List{}()); });
    static constexpr auto kKeys = [] {
        constexpr auto rows = List{}();
        std::array<Key, rows.size()> keys{};
        for (size_t i = 0; i < rows.size(); ++i) {
            // The length and hash are worked out by the compiler, so registering a name does not
            // have to scan it. The row for "os_win32" becomes value 0, length 8 and the hash of
            // those eight characters.
            const uint32_t length = TextLength(rows[i].name);
            keys[i] = {rows[i].value, length, NameHash(rows[i].name, length)};
        }
        return keys;
    }();

    static constexpr size_t size() { return kKeys.size(); }

    // The rows the constant table takes, made for the call (on the heap,
    // which costs no new page at start).
    static void AddOnce()
    {
        std::vector<BuiltinConstantRow> rows;
        // Reserving the final size means the rows are allocated once, with no regrowth while they
        // are added.
        rows.reserve(size());
        for (size_t i = 0; i < size(); ++i)
            rows.push_back({NameKey(kNames[i], kKeys[i].length, kKeys[i].hash), kKeys[i].value});
        Constant_AddBuiltinsOnce(rows.data(), rows.size());
    }
};

// clang-format off
using OsRows = OsConstants<decltype([] {
    // os_win32 and os_windows share the value 0 that OS_GetType returns, so a comparison of
    // os_type with either name holds.
    return std::to_array<OsConstant>({
        {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1},
    });
})>;
using OlderRows = OsConstants<decltype([] {
    // This name has a list of its own because OS_RegisterConstants adds it for the older model
    // only.
    return std::to_array<OsConstant>({{"os_psp", 2}});
})>;
using RestRows = OsConstants<decltype([] {
    // Values are unique at most within a group: device_tablet and device_ios_ipad are both 2. The
    // os_llvm_ values are 65536 plus the plain system's number, as in os_llvm_linux, 65536 + 6 =
    // 65542.
    return std::to_array<OsConstant>({
        {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
        {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14},
        {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18}, {"os_amazon", 19},
        {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
        {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542}, {"os_llvm_winphone", 65543},
        {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
        {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256}, {"device_tablet", 2},
        {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
        {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
        {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
        {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
        {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
        {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
        {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
        {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
        {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
        {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
        {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
        {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
        {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
        {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
        {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
        {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
        {"ds_type_priority", 6},
    });
})>;
using NewerRows = OsConstants<decltype([] {
    // These keyboard constants are added for the newer model only.
    return std::to_array<OsConstant>({
        {"kbv_type_default", 0}, {"kbv_type_ascii", 1}, {"kbv_type_url", 2}, {"kbv_type_email", 3},
        {"kbv_type_numbers", 4}, {"kbv_type_phone", 5}, {"kbv_type_phone_name", 6},
        {"kbv_returnkey_default", 0}, {"kbv_returnkey_go", 1}, {"kbv_returnkey_google", 2}, {"kbv_returnkey_join", 3},
        {"kbv_returnkey_next", 4}, {"kbv_returnkey_route", 5}, {"kbv_returnkey_search", 6}, {"kbv_returnkey_send", 7},
        {"kbv_returnkey_yahoo", 8}, {"kbv_returnkey_done", 9}, {"kbv_returnkey_continue", 10},
        {"kbv_returnkey_emergency", 11},
        {"kbv_autocapitalize_none", 0}, {"kbv_autocapitalize_words", 1}, {"kbv_autocapitalize_sentences", 2},
        {"kbv_autocapitalize_characters", 3},
    });
})>;
// clang-format on
}  // namespace

int OS_ConstantCount()
{
    // Counts all four lists, although one registration adds three of them. The result is thus an
    // upper bound: one more than the newer model adds, which lacks os_psp, and 23 more than the
    // older one, which lacks the kbv_ names.
    return static_cast<int>(OsRows::size() + OlderRows::size() + RestRows::size() + NewerRows::size());
}

void OS_RegisterConstants(bool newModel)
{
    // The general list already holds the older os_ names; each is added once.
    OsRows::AddOnce();
    if (!newModel) OlderRows::AddOnce();
    RestRows::AddOnce();
    if (newModel) NewerRows::AddOnce();
}

// ---- The family ------------------------------------------------------------------------

void Kito_RequestPauseEvent() { s_kito.pauseRequest = true; }
// Reads the flag that Kito_FrameStep last set, so the answer stays the same between two steps.
bool Kito_IsPaused() { return s_kito.pausedThisFrame; }

// Meant to run once per frame, since a pause is measured in calls of this step. A request made
// before step 1 raises the flag there; step 2 finds no new request and lowers it.
void Kito_FrameStep()
{
    AchievementCache_Process();
    // The two branches exclude each other, so the flag is not raised and lowered in the same step.
    // A request that arrives while the flag is up keeps it up for one more step.
    if (s_kito.pauseRequest) {
        g_pDebugConsole->Output("Pause event has been registered for this frame\n");
        s_kito.pausedThisFrame = true;
        s_kito.pauseRequest = false;
    } else if (s_kito.pausedThisFrame) {
        g_pDebugConsole->Output("Pause event has been unregistered\n");
        s_kito.pausedThisFrame = false;
    }
}

// Nothing on this platform queues script callbacks.
void Kito_ProcessScriptCallbacks() {}

// Drops a waiting pause request, the pause flag and the stored install hash together; the next
// OS_GetInstallHash works the hash out again.
void OS_Reset() { s_kito = KitoState{}; }

void Kito_RegisterFunctions()
{
    // The cache is emptied before it is loaded, so that entries from an earlier run do not mix
    // with the loaded ones.
    AchievementCache_Reset();
    AchievementCache_Load();
    Register1("os_get_language", F_OsGetLanguage, 0);
    Register1("os_get_region", F_OsGetRegion, 0);
    Register1("os_get_info", F_OsGetInfo, 0);
    // The second name is an alias for the same routine, so both answer alike.
    Register2("os_get_config", "Kito_GetConfig", F_OsGetConfig, 0);
    Register1("os_is_network_connected", F_OsIsNetworkConnected, 0);
    Register2("os_is_paused", "Kito_OSPauseEvent", F_OsIsPaused, 0);
    FUNCTION_REGISTER("os_lock_orientation", F_OsLockOrientation, 1);
    FUNCTION_REGISTER("os_powersave_enable", F_OsPowersaveEnable, 1);
    Register1("os_check_permission", F_Zero, 1);
    Register1("os_request_permission", F_Zero, 1);
    Register1("window_has_focus", F_WindowHasFocus, 0);
    Register1("display_get_dpi_x", F_DisplayGetDpiX, 0);
    Register1("display_get_dpi_y", F_DisplayGetDpiY, 0);
    Register1("display_get_gui_width", F_DisplayGetGuiWidth, 0);
    Register1("display_get_gui_height", F_DisplayGetGuiHeight, 0);
    FUNCTION_REGISTER("display_set_gui_size", F_DisplaySetGuiSize, 2);
    Register2("display_set_gui_maximise", "display_set_gui_maximize", F_DisplaySetGuiMaximise, 2);
    FUNCTION_REGISTER("application_surface_enable", F_ApplicationSurfaceEnable, 1);
    Register1("application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0);
    FUNCTION_REGISTER("application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1);
    Register1("application_get_position", F_ApplicationGetPosition, 0);
    Register2("get_timer", "Kito_GetTimer", F_GetTimer, 0);
    Register2("device_get_tilt_x", "Kito_GetTiltX", F_Zero, 0);
    Register2("device_get_tilt_y", "Kito_GetTiltY", F_Zero, 0);
    Register2("device_get_tilt_z", "Kito_GetTiltZ", F_Zero, 0);
    Register2("device_is_keypad_open", "Kito_IsKeypadOpen", F_Zero, 0);
    // The virtual key routines read their arguments without looking at argc, so they are
    // registered through a padding thunk. Its number has to cover the highest argument read, here
    // 4, hence 5, and matches the registered count.
    Function_Register(NameKey("virtual_key_add"), Function_PaddedThunk<F_VirtualKeyAdd, 5>, 5);
    Function_Register(NameKey("Kito_AddVirtualKey"), Function_PaddedThunk<F_VirtualKeyAdd, 5>, 5);
    Function_Register(NameKey("virtual_key_delete"), Function_PaddedThunk<F_VirtualKeyDelete, 1>, 1);
    Function_Register(NameKey("Kito_DeleteVirtualKey"), Function_PaddedThunk<F_VirtualKeyDelete, 1>, 1);
    Function_Register(NameKey("virtual_key_show"), Function_PaddedThunk<F_VirtualKeyShow, 1>, 1);
    Function_Register(NameKey("Kito_ShowVirtualKey"), Function_PaddedThunk<F_VirtualKeyShow, 1>, 1);
    Function_Register(NameKey("virtual_key_hide"), Function_PaddedThunk<F_VirtualKeyHide, 1>, 1);
    Function_Register(NameKey("Kito_HideVirtualKey"), Function_PaddedThunk<F_VirtualKeyHide, 1>, 1);
    Register1("ktg_player_launch_args", F_PlayerLaunchArgs, 0);
    Register1("ktg_player_restarted", F_PlayerRestarted, 0);
    // Four arguments are declared, of which F_PlayerRun reads the first two.
    FUNCTION_REGISTER("ktg_player_run", F_PlayerRun, 4);
    FUNCTION_REGISTER("tsl_release_mode", F_TslReleaseMode, 1);
    Register1("code_is_compiled", F_One, 0);
    Register1("extension_stubfunc_real", F_Zero, 0);
    Register1("extension_stubfunc_string", F_EmptyText, 0);
    Register1("url_get_domain", F_UrlGetDomain, 1);
    Register1("Kito_GetPlatform", F_Zero, 0);
    Register1("Kito_GetSessionKey", F_Zero, 0);
    Register1("Kito_GetCPUDetails", F_Zero, 0);
    // Gives the same -1 as the os_device variable; the two should change together.
    Register1("Kito_GetDevice", F_MinusOne, 0);
    Kito_RegisterUrlAndDigests();
    Kito_RegisterStubs();
}
