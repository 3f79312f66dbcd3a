// The action family's tests, score, lives and health, rooms, game, sound and
// CD audio, messages and other system services, script calls and the
// replacement of resources from files. Most forward to the engine operation
// behind an ordinary built-in.
#include "Background/Background_Main.h"
#include "Base/Common.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Debug/InputQuery.h"
#include "Function/Function_ActionInternal.h"
#include "Graphics/Graphics_DrawRoom.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Frame.h"
#include "IO/IO_Main.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_Command.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Score.h"
#include "Sound/Audio.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Media.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_FileM.h"

#include "host/clock/Clock.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

void Truth(RValue& result, bool holds) { Result_Real(result, holds ? 1.0 : 0.0); }

// Operation 1 is "smaller than", 2 "larger than", any other "equal to".
template <typename T> bool Compare(T value, T against, int operation)
{
    if (operation == 1) return value < against;
    if (operation == 2) return value > against;
    return value == against;
}

// A text argument that may be left out: null for an undefined value.
const char* OptionalText(const RValue* args, int index)
{
    const RValueKind kind = args[index].Kind();
    if (kind == RValueKind::Undefined || kind == RValueKind::Unset) return nullptr;
    return KTGetString(args, index);
}

// The game-wide counters are 32-bit integers: sums wrap as they do there.
int32_t AddWrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// The audio engine is on (what audio_system answers): sounds are the audio
// engine's; otherwise they are the legacy table's.
bool NewAudio() { return Audio_State.engineOn; }

// The value a double gives when rounded to nearest (ties to even) and taken
// to 32 bits, held to the range instead of overflowing.
int32_t RoundedInt32(double d)
{
    const double r = std::nearbyint(d);
    if (!(r > double(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
    if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

}  // namespace

// ---- Tests ----------------------------------------------------------------------------------

// The compiled code tests the value itself, whatever its kind.
BUILTIN(F_ActionIf) { result = args[0]; }

namespace {

bool PlaceTest(CInstance* self, RValue* args)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    const int which = KTGetInt32(args, 2);
    if (self == nullptr) return false;
    return which != 0 ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
}

}  // namespace

BUILTIN(F_ActionIfEmpty) { Truth(result, PlaceTest(self, args)); }

BUILTIN(F_ActionIfCollision)
{
    const bool empty = PlaceTest(self, args);
    Truth(result, self != nullptr && !empty);
}

BUILTIN(F_ActionIfObject)
{
    const int object = KTGetInt32(args, 0);
    const float x = Action_X(self, KTGetFloat(args, 1)), y = Action_Y(self, KTGetFloat(args, 2));
    Truth(result, self != nullptr && Command_PlaceMeeting(self, object, x, y));
}

BUILTIN(F_ActionIfNumber)
{
    const int object = KTGetInt32(args, 0);
    const double number = KTGetReal(args, 1);
    const int operation = KTGetInt32(args, 2);
    Truth(result, Compare(double(Command_InstanceNumber(object)), number, operation));
}

BUILTIN(F_ActionIfDice)
{
    const double sides = KTGetReal(args, 0);
    if (sides <= 1.0) return Truth(result, true);
    Truth(result, Random_Int(RoundedInt32(sides * 1000.0)) <= 1000);
}

BUILTIN(F_ActionIfQuestion)
{
    const std::string text = Action_ValueText(&args[0]);
    Truth(result, InputQuery_ShowQuestion("", text.c_str()));
    IO_Clear();
}

BUILTIN(F_ActionIfMouse)
{
    const int button = KTGetInt32(args, 0);
    if (button >= 1 && button <= 3) return Truth(result, IO_ButtonDown(button, 0) || IO_ButtonReleased(button, 0));
    Truth(result, IO_GetCurrentButton(0) == 0);
}

// What place_snapped answers for self.
BUILTIN(F_ActionIfAligned)
{
    const double hsnap = KTGetReal(args, 0), vsnap = KTGetReal(args, 1);
    Truth(result, false);
    RValue answer;
    if (!Action_CallBuiltin("place_snapped", self, other, {hsnap, vsnap}, &answer)) return;
    Truth(result, RValue_ToReal(&answer) > 0.5);
    RValue_Free(&answer);
}

BUILTIN(F_ActionIfVariable)
{
    const int operation = KTGetInt32(args, 2);
    const bool ordering = operation >= 1 && operation <= 4;
    const int c = RValue_Compare(&args[0], &args[1], Value_CompareEpsilon, ordering);
    switch (operation) {
    case 1:
        return Truth(result, c < 0);
    case 2:
        return Truth(result, c > 0);
    case 3:
        return Truth(result, c <= 0);
    case 4:
        return Truth(result, c >= 0);
    default:
        return Truth(result, c == 0);
    }
}

BUILTIN(F_ActionIfScore)
{
    const double value = KTGetReal(args, 0);
    Truth(result, Compare(g_GameState.score, value, KTGetInt32(args, 1)));
}

BUILTIN(F_ActionIfLife)
{
    const int32_t value = KTGetInt32(args, 0);
    Truth(result, Compare(Real_TruncInt32(g_GameState.lives), value, KTGetInt32(args, 1)));
}

BUILTIN(F_ActionIfHealth)
{
    const double value = KTGetReal(args, 0);
    Truth(result, Compare(g_GameState.health, value, KTGetInt32(args, 1)));
}

BUILTIN(F_ActionIfSound)
{
    const int sound = KTGetInt32(args, 0);
    Truth(result, false);
    if (NewAudio()) return Truth(result, Audio_IsPlaying(sound));
    CSound* s = Sound_Get(sound);
    if (s == nullptr) return;
    const int32_t slot = s->GetHardwareId();
    Truth(result, SoundSlot_IsPlaying(s->fileName.c_str(), slot));
}

BUILTIN(F_ActionIfNextRoom) { Truth(result, Run_GetRoomIndex() != RoomOrder_Last()); }
BUILTIN(F_ActionIfPreviousRoom) { Truth(result, Run_GetRoomIndex() != RoomOrder_First()); }

// ---- Score, lives and health ------------------------------------------------------------------

BUILTIN(F_ActionSetScore)
{
    int32_t value = KTGetInt32(args, 0);
    if (Action_Relative()) value = AddWrapping(value, Real_TruncInt32(g_GameState.score));
    g_GameState.score = value;
}

BUILTIN(F_ActionSetLife)
{
    int32_t value = KTGetInt32(args, 0);
    const int32_t old = Real_TruncInt32(g_GameState.lives);
    if (Action_Relative()) value = AddWrapping(value, old);
    g_GameState.lives = value;
    if (old >= 1 && value <= 0) PerformEventAll(ev_other, 6);  // no more lives
}

BUILTIN(F_ActionSetHealth)
{
    double value = KTGetReal(args, 0);
    const double old = g_GameState.health;
    if (Action_Relative()) value += old;
    g_GameState.health = value;
    if (old > 0.0 && value <= 0.0) PerformEventAll(ev_other, 9);  // no more health
}

BUILTIN(F_ActionSetCaption)
{
    auto text = [&](int index) {
        const char* t = KTGetString(args, index);
        return std::string(t != nullptr ? t : "");
    };
    g_GameState.scoreCaptionChanged = true;
    g_GameState.showScore = KTGetBool(args, 0);
    g_GameState.captionScore = text(1);
    g_GameState.showLives = KTGetBool(args, 2);
    g_GameState.captionLives = text(3);
    g_GameState.showHealth = KTGetBool(args, 4);
    g_GameState.captionHealth = text(5);
}

// ---- Rooms and the game --------------------------------------------------------------------------

BUILTIN(F_ActionAnotherRoom) { Run_GotoRoom(KTGetInt32(args, 0)); }
BUILTIN(F_ActionCurrentRoom) { Run_RestartRoom(); }
BUILTIN(F_ActionNextRoom) { Run_GotoNextRoom(); }
BUILTIN(F_ActionPreviousRoom) { Run_GotoPreviousRoom(); }
// Unlike game_end, no exit code is given.
BUILTIN(F_ActionEndGame) { Command_GameEnd(); }
BUILTIN(F_ActionRestartGame) { Run_RestartGame(); }
BUILTIN(F_ActionSaveGame) { Game_SaveToFile(KTGetString(args, 0)); }
BUILTIN(F_ActionLoadGame) { Game_LoadFromFile(KTGetString(args, 0)); }

// ---- Sound and CD audio --------------------------------------------------------------------------

BUILTIN(F_ActionSound)
{
    const int sound = KTGetInt32(args, 0);
    const bool loop = KTGetBool(args, 1);
    if (NewAudio()) {
        Audio_PlaySoundSimple(sound, 1.0, loop ? 1 : 0);
        return;
    }
    CSound* s = Sound_Get(sound);
    if (s == nullptr) return Error_ReportRuntime("Trying to play non-existing sound.", false);
    Sound_Play(s, loop);
}

BUILTIN(F_ActionEndSound)
{
    const int sound = KTGetInt32(args, 0);
    if (NewAudio()) return Audio_StopSound(sound);
    CSound* s = Sound_Get(sound);
    if (s == nullptr) return Error_ReportRuntime("Trying to stop non-existing sound.", false);
    const int32_t slot = s->GetHardwareId();
    SoundSlot_Stop(s->fileName.c_str(), slot);
}

BUILTIN(F_ActionCdPlay)
{
    const int first = KTGetInt32(args, 0), last = KTGetInt32(args, 1);
    CD_Play(first, last);
}
BUILTIN(F_ActionCdStop) { CD_Stop(); }
BUILTIN(F_ActionCdPause) { CD_Pause(); }
BUILTIN(F_ActionCdResume) { CD_Resume(); }
BUILTIN(F_ActionCdPresent) { Truth(result, CD_Present()); }
BUILTIN(F_ActionCdPlaying) { Truth(result, CD_Playing()); }

// ---- System ------------------------------------------------------------------------------------------

BUILTIN(F_ActionMessage)
{
    Support_ShowMessageBox(Action_ValueText(&args[0]).c_str());
    IO_Clear();
}

// No game information is shown on this platform.
BUILTIN(F_ActionShowInfo) { IO_Clear(); }

// As show_video: full screen, and with it whether the game window stays.
BUILTIN(F_ActionShowVideo)
{
    (void)KTGetString(args, 0);
    Splash_Settings.fullScreen = KTGetBool(args, 1);
    Splash_Settings.main = !Splash_Settings.fullScreen;
    (void)KTGetBool(args, 2);
    if (!Splash_ShowVideo()) Error_ReportRuntime("Video file not found (or name too long).", false);
    IO_Clear();
}

BUILTIN(F_ActionWebpage)
{
    const char* address = OptionalText(args, 0);
    const std::string folder = Support_GetCurrentDirectory();
    if (address == nullptr || !Support_ShellOpen(address, "", folder.c_str()))
        Error_ReportRuntime("Failed to open the webpage.", false);
}

BUILTIN(F_ActionSetCursor)
{
    constexpr int kCursorNone = -1, kCursorDefault = 0;
    g_GameState.cursorSprite = KTGetInt32(args, 0);
    const bool show = KTGetInt32(args, 1) > 0;
    // The window applies a cursor shape only while the show-cursor setting is
    // on: the setting is switched on before showing and off after hiding.
    if (show) {
        g_Options.flags |= OPT_SHOW_CURSOR;
        Window_SetCursor(kCursorDefault);
    } else {
        Window_SetCursor(kCursorNone);
        g_Options.flags &= ~uint64_t(OPT_SHOW_CURSOR);
    }
}

BUILTIN(F_ActionFullscreen)
{
    const int mode = KTGetInt32(args, 0);
    if (mode == 1)
        Window_SetFullscreen(false);
    else if (mode == 2)
        Window_SetFullscreen(true);
    else
        Window_SetFullscreen(!Window_GetFullscreen());
}

// An empty or missing name is reported by the screenshot itself.
BUILTIN(F_ActionSnapshot) { Command_SaveScreenshot(OptionalText(args, 0)); }

BUILTIN(F_ActionSleep)
{
    const double milliseconds = KTGetReal(args, 0);
    if (KTGetBool(args, 1)) {
        DrawRoom();
        Graphics_EndFrame(true);
        Graphics_BeginFrame();
    }
    Timing_Sleep(int64_t(RoundedInt32(milliseconds * 1000.0)));
}

// The table in a 200-pixel box at the room's centre; the eleven arguments
// of the older action are not read.
BUILTIN(F_ActionHighscoreShow)
{
    const int w = Run_Room != nullptr ? Run_Room->m_width : 0, h = Run_Room != nullptr ? Run_Room->m_height : 0;
    const int cx = w >> 1, cy = h >> 1;  // halves rounding down
    Action_CallBuiltin("draw_highscore", self, other,
                       {double(cx - 100), double(cy - 100), double(cx + 100), double(cy + 100)}, &result);
}

BUILTIN(F_ActionHighscoreClear) { HighScore_Clear(); }

// The script gets the five values after the index, always five (a value the
// caller left out arrives undefined); its answer is the action's.
BUILTIN(F_ActionExecuteScript)
{
    const int script = KTGetInt32(args, 0);
    RValue values[5];
    for (int k = 0; k < 5; ++k)
        values[k] = args[k + 1];
    Script_Execute(script, self, other, 5, &result, values);
    Error_ReportPending();
    // A run frees the values; an index that names no script leaves them.
    for (RValue& v : values)
        RValue_Free(&v);
}

// ---- Replacing resources from files --------------------------------------------------------------------

namespace {

// The checks every replacement makes first; false once one has reported.
bool ReplaceAllowed(bool exists, const char* file)
{
    if (!exists) {
        Error_ReportRuntime("Trying to replace non-existing resource.", false);
        return false;
    }
    // Only a file as named: a web address is refused here.
    if (file == nullptr || !Support_FileExists(file)) {
        Error_ReportRuntime("File does not exist.", false);
        return false;
    }
    return true;
}

}  // namespace

// The sprite keeps its own settings: precise collisions, transparency,
// smoothing, preloading and origin.
BUILTIN(F_ActionReplaceSprite)
{
    const int sprite = KTGetInt32(args, 0);
    const char* file = KTGetString(args, 1);
    const int frames = KTGetInt32(args, 2);
    if (!ReplaceAllowed(Sprite_Exists(sprite), file)) return;
    const CSprite* s = Sprite_Get(sprite);
    Sprite_Replace(sprite, file, frames, s->m_precise, s->m_transparent, s->m_smooth, s->m_preload, s->m_originX,
                   s->m_originY);
}

BUILTIN(F_ActionReplaceSound)
{
    const int sound = KTGetInt32(args, 0);
    const char* file = KTGetString(args, 1);
    if (!ReplaceAllowed(Sound_Exists(sound), file)) return;
    const CSound* s = Sound_Get(sound);
    Sound_Replace(sound, file, s->kind, s->preload);
}

BUILTIN(F_ActionReplaceBackground)
{
    const int background = KTGetInt32(args, 0);
    const char* file = KTGetString(args, 1);
    if (!ReplaceAllowed(Background_Exists(background), file)) return;
    const CBackground* b = Background_Get(background);
    Background_Replace(background, file, b->m_transparent, b->m_smooth, b->m_preload);
}
