// The built-in global variables: script arguments, the current room and its
// legacy backgrounds and views, score, lives and health, input, time and date,
// the current event, directories and game identity, and a few constants.
#include "Variable/Variable_Global.h"

#include "Background/Background_Main.h"
#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Font/Font_Main.h"
#include "Function/Function_Misc.h"
#include "Function/Function_OS.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "IO/IO_Main.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_Command.h"
#include "Runner/Main.h"
#include "Support/Support_FileM.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Common.h"

#include "host/clock/Clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace VariableRows;

namespace {
// The folder of the game file with its trailing separator, or empty when the path had none.
// Variable_SetWorkingDirectoryFromPath sets it.
std::string s_WorkingDirectory;

// The text error_last gives when the game wrote it, and the error text it replaced.
std::string s_ErrorLastWritten;
std::string s_ErrorLastAtWrite;
// True from a write to error_last until Get_error_last finds that the engine's own error text has
// changed since.
bool s_ErrorLastOverridden = false;

// A null text is stored as an empty string, so callers may hand over pointers that can be null.
bool String(RValue* out, const char* text)
{
    RValue_MakeString(out, text != nullptr ? text : "");
    return true;
}

// A value that is not a string is ignored and the old caption stays: assigning 5 to caption_score
// changes nothing.
void StoreCaption(std::string* slot, const RValue* v)
{
    if (v->Kind() != RValueKind::String) return;
    const char* text = RValue_StringPtr(v);
    *slot = text != nullptr ? text : "";
}

bool ReadCaption(const std::string& caption, RValue* out) { return String(out, caption.c_str()); }

// ---- arguments ----
bool Get_argument_relative(CInstance*, int, RValue* out)
{
    return Real(out, Object_EventState.argumentRelative ? 1 : 0);
}

// Reading an argument that was not passed reports an error but still returns true and leaves out
// untouched, with the Unset kind that Variable_GetValue gave it beforehand. With two arguments
// passed, indexes 0 and 1 are valid.
bool Get_argument(CInstance*, int index, RValue* out)
{
    if (index < 0 || index >= g_ArgumentCount || g_pArgumentValues == nullptr) {
        Error_ReportRuntime("illegal access of argument, argument is not provided to script", true);
        return true;
    }
    RValue_Free(out);
    // The old content is already freed, so the copy is constructed in place instead of being
    // assigned over it.
    new (out) RValue(g_pArgumentValues[index]);
    return true;
}

bool Set_argument(CInstance*, int index, RValue* v)
{
    // An index outside 0 to 15 is taken as 0, so a write to argument[20] lands in argument 0 if at
    // least one argument was passed.
    int n = Slot(index, 16);
    // The frame holds only the passed arguments: a write past them has no place to go.
    if (n >= g_ArgumentCount || g_pArgumentValues == nullptr) return true;
    // The index has already picked the argument, so it is not passed on as an index into an array
    // held by that argument.
    RValue_SetElement(&g_pArgumentValues[n], v, ARRAY_INDEX_NONE);
    return true;
}

// One getter is made per argument number, because a getter receives only an array index, and here
// that index picks an element inside argument N. A missing argument reads as undefined without an
// error, unlike argument[n]: with two arguments passed, argument2 fails the test 2 > 2 and keeps
// the undefined value stored first.
template <int N> bool Get_argumentN(CInstance*, int index, RValue* out)
{
    RValue_Free(out);
    *out = RValue_Undefined();
    if (g_ArgumentCount > N && g_pArgumentValues != nullptr) RValue_GetElement(out, &g_pArgumentValues[N], index);
    return true;
}

// A write to an argument that was not passed is dropped and still counts as a success.
template <int N> bool Set_argumentN(CInstance*, int index, RValue* v)
{
    if (N >= g_ArgumentCount || g_pArgumentValues == nullptr) return true;
    RValue_SetElement(&g_pArgumentValues[N], v, index);
    return true;
}

bool Get_argument_count(CInstance*, int, RValue* out) { return FreshReal(out, g_ArgumentCount); }

// ---- constants ----
bool Get_debug_mode(CInstance*, int, RValue* out) { return FreshReal(out, (g_GameInfo.noDebug & 1) ? 0 : 1); }
// The pointer value has all its bits set, which sets it apart from pointer_null, whose bits are
// all zero.
bool Get_pointer_invalid(CInstance*, int, RValue* out)
{
    RValue_Free(out);
    out->v64 = -1;
    out->kind = uint32_t(RValueKind::Ptr);
    return true;
}
bool Get_pointer_null(CInstance*, int, RValue* out)
{
    RValue_Free(out);
    out->v64 = 0;
    out->kind = uint32_t(RValueKind::Ptr);
    return true;
}
bool Get_undefined(CInstance*, int, RValue* out)
{
    RValue_Free(out);
    *out = RValue_Undefined();
    return true;
}
bool Get_NaN(CInstance*, int, RValue* out)
{
    RValue_Free(out);
    // The NaN is written as bits, so games get one fixed pattern: sign bit set, exponent all ones
    // and the top fraction bit set, which makes it a quiet NaN.
    out->v64 = (int64_t)0xFFF8000000000000ull;
    out->kind = uint32_t(RValueKind::Number);
    return true;
}
bool Get_infinity(CInstance*, int, RValue* out) { return FreshReal(out, std::numeric_limits<double>::infinity()); }

// ---- room ----
bool Get_room(CInstance*, int, RValue* out) { return Real(out, Run_GetRoomIndex()); }
// The room number is rounded with ties to even, so 2.5 asks for room 2 and 3.5 for room 4.
bool Set_room(CInstance*, int, RValue* v)
{
    Run_GotoRoom(Rounded(v));
    return true;
}
bool Get_room_first(CInstance*, int, RValue* out) { return Real(out, RoomOrder_First()); }
bool Get_room_last(CInstance*, int, RValue* out) { return Real(out, RoomOrder_Last()); }
bool Get_transition_kind(CInstance*, int, RValue* out) { return Real(out, g_GameState.transitionKind); }
// The written value is ignored and 0 is stored, so after any write transition_kind reads as 0.
bool Set_transition_kind(CInstance*, int, RValue*)
{
    g_GameState.transitionKind = 0;
    return true;
}
bool Get_transition_steps(CInstance*, int, RValue* out) { return Real(out, 0); }
// Writes are accepted and dropped; returning true makes them count as successful, and the variable
// goes on reading 0.
bool Set_transition_steps(CInstance*, int, RValue*) { return true; }

// ---- score, lives, health ----
bool Get_score(CInstance*, int, RValue* out) { return Real(out, g_GameState.score); }
bool Set_score(CInstance*, int, RValue* v)
{
    g_GameState.score = Rounded(v);
    return true;
}
bool Get_lives(CInstance*, int, RValue* out) { return Real(out, g_GameState.lives); }
// The event runs only when the count falls from above 0 to below 1: 3 to 0 triggers it, 0 to -1
// does not. The new value is stored first, so code run by the event reads the new count.
bool Set_lives(CInstance*, int, RValue* v)
{
    double old = g_GameState.lives;
    g_GameState.lives = Rounded(v);
    if (old > 0 && g_GameState.lives < 1) PerformEventAll(7, 6);
    return true;
}
bool Get_health(CInstance*, int, RValue* out) { return Real(out, g_GameState.health); }
// Health keeps its fraction, unlike score and lives. Going from 100 to -5 runs the event once, a
// further drop to -10 does not, and 0.4 still counts as above zero.
bool Set_health(CInstance*, int, RValue* v)
{
    double old = g_GameState.health;
    g_GameState.health = Number(v);
    if (old > 0.0 && g_GameState.health <= 0.0) PerformEventAll(7, 9);
    return true;
}

// ---- game identity and directories ----
bool Get_game_id(CInstance*, int, RValue* out) { return Real(out, g_GameInfo.gameId); }
bool Get_game_guid(CInstance*, int, RValue* out) { return String(out, ""); }
bool Get_game_display_name(CInstance*, int, RValue* out) { return String(out, g_GameInfo.displayName); }
bool Get_game_project_name(CInstance*, int, RValue* out) { return String(out, g_GameInfo.gameName.c_str()); }
bool Get_game_save_id(CInstance*, int, RValue* out)
{
    return String(out, Directory_WithSeparator(GetSaveDirectory()).c_str());
}
bool Get_working_directory(CInstance*, int, RValue* out)
{
    return String(out, Directory_WithSeparator(s_WorkingDirectory).c_str());
}
bool Get_temp_directory(CInstance*, int, RValue* out)
{
    return String(out, Directory_WithSeparator(Support_GetTempDirectory()).c_str());
}
// The path is cut after its last separator of either kind, so "/opt/game/runner" gives
// "/opt/game/". A path without one gives an empty folder, which Directory_WithSeparator turns into
// a single backslash.
bool Get_program_directory(CInstance*, int, RValue* out)
{
    std::string path = GetExecutablePath();
    size_t cut = path.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    return String(out, Directory_WithSeparator(folder).c_str());
}

// ---- room instances and settings ----
bool Get_instance_count(CInstance*, int, RValue* out)
{
    InstanceList* list = Instance_RoomActiveList();
    return Real(out, list != nullptr ? list->count : 0);
}
// The active instances form a linked list, so index 2 follows two links from the head, and a game
// loop over all indexes walks the list again each time. An index below 0 or at or past the count
// gives -4.
bool Get_instance_id(CInstance*, int index, RValue* out)
{
    InstanceList* list = Instance_RoomActiveList();
    if (list == nullptr || index < 0 || index >= list->count) return Real(out, -4);
    CInstance* i = list->head;
    for (int k = 0; k < index && i != nullptr; ++k)
        i = i->m_pNext;
    return Real(out, i != nullptr ? i->m_id : -4);
}

// Declares r as the current room and leaves the calling getter with 0 when there is none. It
// expands to two statements and a declaration, so it must stand directly in the function body,
// never as the body of an unbraced if.
#define ROOM_OR_ZERO(r)                                                                                                \
    CRoom* r = Run_Room;                                                                                               \
    if (r == nullptr) return Real(out, 0)
// The setter's counterpart: without a room the write is dropped and reported as done.
#define ROOM_OR_TRUE(r)                                                                                                \
    CRoom* r = Run_Room;                                                                                               \
    if (r == nullptr) return true

bool Get_room_width(CInstance*, int, RValue* out)
{
    ROOM_OR_ZERO(r);
    return Real(out, r->m_width);
}
bool Set_room_width(CInstance*, int, RValue* v)
{
    ROOM_OR_TRUE(r);
    r->m_width = Rounded(v);
    return true;
}
bool Get_room_height(CInstance*, int, RValue* out)
{
    ROOM_OR_ZERO(r);
    return Real(out, r->m_height);
}
bool Set_room_height(CInstance*, int, RValue* v)
{
    ROOM_OR_TRUE(r);
    r->m_height = Rounded(v);
    return true;
}
bool Get_room_caption(CInstance*, int, RValue* out)
{
    return String(out, Run_Room != nullptr ? Run_Room->m_pCaption : "");
}
// The room owns its caption as malloc memory, so any text put there must come from strdup or
// malloc. A value that is not a string leaves the caption null, which reads back as an empty
// string.
bool Set_room_caption(CInstance*, int, RValue* v)
{
    ROOM_OR_TRUE(r);
    char* old = r->m_pCaption;
    r->m_pCaption = nullptr;
    if (v->Kind() == RValueKind::String) {
        const char* text = RValue_StringPtr(v);
        if (text == nullptr) text = "";
        r->m_pCaption = strdup(text);
    }
    // Freed only after the new copy exists, so a value whose text pointed into the old caption
    // would still be copied intact.
    std::free(old);
    return true;
}
// In the newer model the speed belongs to the whole game and can be read without a room; in the
// older one it is a field of the current room.
bool Get_room_speed(CInstance*, int, RValue* out)
{
    if (g_GameInfo.newerModel) return Real(out, Run_GetGameSpeed());
    ROOM_OR_ZERO(r);
    return Real(out, r->m_speed);
}
// A rejected speed reports an error, returns false and leaves the old speed in place. 0.5 rounds
// to 0 and is refused in both models; 0.7 rounds to 1, so the newer model takes it, while the
// older one refuses it because it truncates to 0. NaN and values beyond 32 bits round to INT32_MIN
// and are refused too, which keeps the cast to int32_t below in range.
bool Set_room_speed(CInstance*, int, RValue* v)
{
    double n = Number(v);
    // A speed that rounds to 1 but truncates to 0 would stop the room just the same.
    if (Rounded(v) < 1 || (!g_GameInfo.newerModel && std::trunc(n) < 1.0)) {
        Error_ReportRuntime("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (g_GameInfo.newerModel) {
        Run_SetGameSpeed(n);
        return true;
    }
    // The older model stores whole speeds and drops the fraction, so 30.9 becomes 30.
    if (Run_Room != nullptr) Run_Room->m_speed = (int32_t)std::trunc(n);
    return true;
}
bool Get_room_persistent(CInstance*, int, RValue* out)
{
    ROOM_OR_ZERO(r);
    return Real(out, r->m_persistent ? 1 : 0);
}
bool Set_room_persistent(CInstance*, int, RValue* v)
{
    ROOM_OR_TRUE(r);
    // Flag rounds before it tests, so 0.5 is false (it rounds to the even 0), 0.6 is true and
    // negative numbers are false.
    r->m_persistent = Flag(v);
    return true;
}
bool Get_background_color(CInstance*, int, RValue* out)
{
    ROOM_OR_ZERO(r);
    return Real(out, r->m_colour);
}
bool Set_background_color(CInstance*, int, RValue* v)
{
    ROOM_OR_TRUE(r);
    r->m_colour = Rounded(v);
    return true;
}
bool Get_background_showcolor(CInstance*, int, RValue* out)
{
    ROOM_OR_ZERO(r);
    return Real(out, r->m_showColour ? 1 : 0);
}
bool Set_background_showcolor(CInstance*, int, RValue* v)
{
    ROOM_OR_TRUE(r);
    r->m_showColour = Flag(v);
    return true;
}

// ---- legacy background slots ----
RoomBackground* BackgroundSlot(int index)
{
    // Null is returned only when there is no room, so callers need no other test before using the
    // slot.
    if (Run_Room == nullptr) return nullptr;
    // An index outside 0 to 7 means slot 0. The reference is to the room's own array entry, so a
    // slot created here stays with the room; even a mere read creates it.
    RoomBackground*& slot = Run_Room->m_pBackgrounds[Slot(index, 8)];
    if (slot == nullptr) slot = new RoomBackground();
    return slot;
}

// Makes the getter and setter of one background variable. The read and write arguments are pasted
// into the bodies, where b is the slot and v the new value, so they must use exactly those names.
// Without a room, reads give 0 and writes are dropped.
#define BG_ROW(row, read, write)                                                                                       \
    bool Get_##row(CInstance*, int index, RValue* out)                                                                 \
    {                                                                                                                  \
        RoomBackground* b = BackgroundSlot(index);                                                                     \
        if (b == nullptr) return Real(out, 0);                                                                         \
        return Real(out, read);                                                                                        \
    }                                                                                                                  \
    bool Set_##row(CInstance*, int index, RValue* v)                                                                   \
    {                                                                                                                  \
        RoomBackground* b = BackgroundSlot(index);                                                                     \
        if (b != nullptr) write;                                                                                       \
        return true;                                                                                                   \
    }
// Each line defines a pair such as Get_background_visible and Set_background_visible, the names
// that ROW puts together when it registers the variable. Positions, scales and speeds are narrowed
// to float, so 0.1 reads back as about 0.1000000015.
BG_ROW(background_visible, b->visible ? 1 : 0, b->visible = Flag(v))
BG_ROW(background_foreground, b->foreground ? 1 : 0, b->foreground = Flag(v))
BG_ROW(background_index, b->index, b->index = Rounded(v))
BG_ROW(background_x, b->x, b->x = (float)Number(v))
BG_ROW(background_y, b->y, b->y = (float)Number(v))
BG_ROW(background_htiled, b->tileX ? 1 : 0, b->tileX = Flag(v))
BG_ROW(background_vtiled, b->tileY ? 1 : 0, b->tileY = Flag(v))
BG_ROW(background_xscale, b->xscale, b->xscale = (float)Number(v))
BG_ROW(background_yscale, b->yscale, b->yscale = (float)Number(v))
BG_ROW(background_hspeed, b->hspeed, b->hspeed = (float)Number(v))
BG_ROW(background_vspeed, b->vspeed, b->vspeed = (float)Number(v))
BG_ROW(background_blend, b->blend, b->blend = Rounded(v))
BG_ROW(background_alpha, b->alpha, b->alpha = (float)Number(v))

bool BackgroundMeasure(int index, bool width, RValue* out)
{
    // The size is that of the asset the slot's index names, without the slot's xscale and yscale.
    // No room or no such asset gives 0.
    RoomBackground* b = BackgroundSlot(index);
    CBackground* asset = b != nullptr ? Background_Get(b->index) : nullptr;
    if (asset == nullptr) return Real(out, 0);
    return Real(out, width ? asset->GetWidth() : asset->GetHeight());
}
bool Get_background_width(CInstance*, int index, RValue* out) { return BackgroundMeasure(index, true, out); }
bool Get_background_height(CInstance*, int index, RValue* out) { return BackgroundMeasure(index, false, out); }

// ---- legacy views ----
bool Get_view_enabled(CInstance*, int, RValue* out)
{
    ROOM_OR_ZERO(r);
    return Real(out, r->m_enableViews ? 1 : 0);
}
bool Set_view_enabled(CInstance*, int, RValue* v)
{
    ROOM_OR_TRUE(r);
    r->m_enableViews = Flag(v);
    return true;
}
bool Get_view_current(CInstance*, int, RValue* out) { return Real(out, g_GameState.viewCurrent); }

RoomView* ViewSlot(int index)
{
    // Works as BackgroundSlot does, on the room's eight views: a view is created on first use,
    // reads included, and null means there is no room.
    if (Run_Room == nullptr) return nullptr;
    RoomView*& slot = Run_Room->m_pViews[Slot(index, 8)];
    if (slot == nullptr) slot = new RoomView();
    return slot;
}

// Like BG_ROW with w as the view, plus a step that runs after a write has reached a view. Rows
// that need no such step pass (void)0 to fill the place.
#define VIEW_ROW(row, read, write, after)                                                                              \
    bool Get_##row(CInstance*, int index, RValue* out)                                                                 \
    {                                                                                                                  \
        RoomView* w = ViewSlot(index);                                                                                 \
        if (w == nullptr) return Real(out, 0);                                                                         \
        return Real(out, read);                                                                                        \
    }                                                                                                                  \
    bool Set_##row(CInstance*, int index, RValue* v)                                                                   \
    {                                                                                                                  \
        RoomView* w = ViewSlot(index);                                                                                 \
        if (w != nullptr) {                                                                                            \
            write;                                                                                                     \
            after;                                                                                                     \
        }                                                                                                              \
        return true;                                                                                                   \
    }
// The rows that move, resize or turn a view or its port also call Graphics_InvalidateCullRect,
// since a cull rectangle worked out from the old values would no longer fit. A new row that
// changes the view's geometry needs the same. Ports, borders and speeds are rounded to integers,
// while the view's position, size and angle stay float.
VIEW_ROW(view_visible, w->visible ? 1 : 0, w->visible = Flag(v), (void)0)
VIEW_ROW(view_xview, w->viewX, w->viewX = (float)Number(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_yview, w->viewY, w->viewY = (float)Number(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_wview, w->viewW, w->viewW = (float)Number(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_hview, w->viewH, w->viewH = (float)Number(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_xport, w->portX, w->portX = Rounded(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_yport, w->portY, w->portY = Rounded(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_wport, w->portW, w->portW = Rounded(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_hport, w->portH, w->portH = Rounded(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_angle, w->angle, w->angle = (float)Number(v), Graphics_InvalidateCullRect())
VIEW_ROW(view_hborder, w->hborder, w->hborder = Rounded(v), (void)0)
VIEW_ROW(view_vborder, w->vborder, w->vborder = Rounded(v), (void)0)
VIEW_ROW(view_hspeed, w->hspeed, w->hspeed = Rounded(v), (void)0)
VIEW_ROW(view_vspeed, w->vspeed, w->vspeed = Rounded(v), (void)0)
VIEW_ROW(view_object, w->followObject, w->followObject = Rounded(v), (void)0)
VIEW_ROW(view_surface_id, w->reserved, w->reserved = Rounded(v), (void)0)
VIEW_ROW(view_camera, w->cameraId, w->cameraId = Rounded(v), (void)0)

// ---- input ----
bool Get_mouse_x(CInstance*, int, RValue* out) { return Real(out, Window_GetMouseRoomX(0)); }
bool Get_mouse_y(CInstance*, int, RValue* out) { return Real(out, Window_GetMouseRoomY(0)); }
bool Get_mouse_button(CInstance*, int, RValue* out) { return Real(out, IO_GetCurrentButton(0)); }
// Only buttons 1 to 3 can be set; any other number, 0 included, leaves the current button as it
// is. mouse_lastbutton below has no such limit.
bool Set_mouse_button(CInstance*, int, RValue* v)
{
    int b = Rounded(v);
    if (b >= 1 && b <= 3) IO_SetCurrentButton(0, b);
    return true;
}
bool Get_mouse_lastbutton(CInstance*, int, RValue* out) { return Real(out, IO_GetLastButton(0)); }
bool Set_mouse_lastbutton(CInstance*, int, RValue* v)
{
    IO_SetLastButton(0, Rounded(v));
    return true;
}
bool Get_keyboard_key(CInstance*, int, RValue* out) { return Real(out, IO_GetCurrentKey()); }
// Key codes of 256 and above are ignored, whereas keyboard_lastkey takes any number.
bool Set_keyboard_key(CInstance*, int, RValue* v)
{
    int k = Rounded(v);
    if (k < 256) IO_SetCurrentKey(k);
    return true;
}
bool Get_keyboard_lastkey(CInstance*, int, RValue* out) { return Real(out, IO_GetLastKey()); }
bool Set_keyboard_lastkey(CInstance*, int, RValue* v)
{
    IO_SetLastKey(Rounded(v));
    return true;
}

bool Get_keyboard_lastchar(CInstance*, int, RValue* out)
{
    // The last character message: a UTF-16 unit, or a whole character set by game code.
    uint32_t c = static_cast<uint32_t>(IO_GetLastChar());
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so they become U+FFFD. A negative
    // code turns into a huge unsigned number and ends up here too.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    // Holds the longest UTF-8 form, four bytes, and a terminator. The zero fill ends the text
    // whichever branch runs, and a character of 0 yields an empty string.
    char buf[5] = {};
    if (c < 0x80) {
        buf[0] = static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes: U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        buf[0] = static_cast<char>(0xC0 | (c >> 6));
        buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes: U+20AC gives E2 82 AC.
        buf[0] = static_cast<char>(0xE0 | (c >> 12));
        buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Four bytes: U+1F600 gives F0 9F 98 80.
        buf[0] = static_cast<char>(0xF0 | (c >> 18));
        buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return String(out, buf);
}
// A value that is not a string leaves the last character alone; an empty or null text sets it to
// 0.
bool Set_keyboard_lastchar(CInstance*, int, RValue* v)
{
    if (v->Kind() != RValueKind::String) return true;
    // The first character of the text, decoded from UTF-8.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(RValue_StringPtr(v));
    uint32_t c = p != nullptr ? p[0] : 0;
    // The first byte tells how many continuation bytes follow, and the mask then keeps only its
    // data bits: 0x1F for one, 0x0F for two, 0x07 for three. For C3 A9, extra is 1, c becomes 3,
    // and the loop makes (3 << 6) | 0x29 = 0xE9.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0) c &= 0x3Fu >> extra;
    for (int k = 1; k <= extra; ++k) {
        // The text's terminating zero is no continuation byte, so a sequence cut short stops here,
        // before anything past the end is read, and becomes U+FFFD.
        if ((p[k] & 0xC0) != 0x80) {
            c = 0xFFFD;
            break;
        }
        c = (c << 6) | (p[k] & 0x3F);
    }
    IO_SetLastChar(static_cast<int>(c));
    return true;
}
bool Get_keyboard_string(CInstance*, int, RValue* out) { return String(out, IO_GetKeyboardString().c_str()); }
bool Set_keyboard_string(CInstance*, int, RValue* v)
{
    // A value that is not a string is passed on as null, not converted to text.
    IO_SetKeyboardString(v->Kind() == RValueKind::String ? RValue_StringPtr(v) : nullptr);
    return true;
}

// ---- display state ----
bool Get_cursor_sprite(CInstance*, int, RValue* out) { return Real(out, g_GameState.cursorSprite); }
bool Set_cursor_sprite(CInstance*, int, RValue* v)
{
    g_GameState.cursorSprite = Rounded(v);
    return true;
}
bool Get_show_score(CInstance*, int, RValue* out) { return Real(out, g_GameState.showScore ? 1 : 0); }
bool Set_show_score(CInstance*, int, RValue* v)
{
    g_GameState.showScore = Flag(v);
    // Raised on every write, even one that leaves showScore as it was.
    g_GameState.scoreCaptionChanged = true;
    return true;
}
bool Get_show_lives(CInstance*, int, RValue* out) { return Real(out, g_GameState.showLives ? 1 : 0); }
bool Set_show_lives(CInstance*, int, RValue* v)
{
    g_GameState.showLives = Flag(v);
    return true;
}
bool Get_show_health(CInstance*, int, RValue* out) { return Real(out, g_GameState.showHealth ? 1 : 0); }
bool Set_show_health(CInstance*, int, RValue* v)
{
    g_GameState.showHealth = Flag(v);
    return true;
}
bool Get_caption_score(CInstance*, int, RValue* out) { return ReadCaption(g_GameState.captionScore, out); }
bool Set_caption_score(CInstance*, int, RValue* v)
{
    StoreCaption(&g_GameState.captionScore, v);
    return true;
}
bool Get_caption_lives(CInstance*, int, RValue* out) { return ReadCaption(g_GameState.captionLives, out); }
bool Set_caption_lives(CInstance*, int, RValue* v)
{
    StoreCaption(&g_GameState.captionLives, v);
    return true;
}
bool Get_caption_health(CInstance*, int, RValue* out) { return ReadCaption(g_GameState.captionHealth, out); }
bool Set_caption_health(CInstance*, int, RValue* v)
{
    StoreCaption(&g_GameState.captionHealth, v);
    return true;
}

// ---- time and date ----
bool Get_fps(CInstance*, int, RValue* out) { return Real(out, Run_GetFps()); }
bool Get_fps_real(CInstance*, int, RValue* out) { return Real(out, Run_GetFpsReal()); }
bool Get_current_time(CInstance*, int, RValue* out) { return Real(out, (double)(Timing_Time() / 1000)); }

// The parameter picks a place in the values array and is not checked, so it must be 0 to 6. A
// std::tm counts years from 1900 and months from 0, hence the additions: 124 and 0 become 2024 and
// 1. Weekdays stay as they are, with Sunday as 0. Each read fetches the time anew, so a date put
// together from several variables around midnight can mix two days.
bool DatePart(int which, RValue* out)
{
    std::tm t{};
    if (!Date_CurrentTime(&t)) return Real(out, 0);
    int values[] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec};
    return Real(out, values[which]);
}
bool Get_current_year(CInstance*, int, RValue* out) { return DatePart(0, out); }
bool Get_current_month(CInstance*, int, RValue* out) { return DatePart(1, out); }
bool Get_current_day(CInstance*, int, RValue* out) { return DatePart(2, out); }
bool Get_current_weekday(CInstance*, int, RValue* out) { return DatePart(3, out); }
bool Get_current_hour(CInstance*, int, RValue* out) { return DatePart(4, out); }
bool Get_current_minute(CInstance*, int, RValue* out) { return DatePart(5, out); }
bool Get_current_second(CInstance*, int, RValue* out) { return DatePart(6, out); }

// ---- events and errors ----
bool Get_event_type(CInstance*, int, RValue* out) { return Real(out, Object_EventState.currentType); }
bool Get_event_number(CInstance*, int, RValue* out) { return Real(out, Object_EventState.currentNumber); }
bool Get_event_object(CInstance*, int, RValue* out) { return Real(out, Object_EventState.currentObject); }
bool Get_event_action(CInstance*, int, RValue* out) { return Real(out, g_CurrentActionIndex); }
bool Get_secure_mode(CInstance*, int, RValue* out) { return Real(out, 0); }
bool Get_error_occurred(CInstance*, int, RValue* out) { return Real(out, g_bErrorOccurred ? 1 : 0); }
bool Set_error_occurred(CInstance*, int, RValue* v)
{
    // Here 0.5 counts as true, unlike in Flag, where it rounds to 0.
    g_bErrorOccurred = Number(v) >= 0.5;
    return true;
}
// The game's text is returned only while the engine's error text is the same as at the write. If
// the engine held "A" and the game wrote "B", this gives "B"; once the engine reports "C", it
// gives "C".
bool Get_error_last(CInstance*, int, RValue* out)
{
    const char* last = Error_GetLast();
    if (s_ErrorLastOverridden && s_ErrorLastAtWrite == (last ? last : ""))
        return String(out, s_ErrorLastWritten.c_str());
    // Dropping the override for good keeps the game's old text from coming back if the engine's
    // text later matches the remembered one again.
    s_ErrorLastOverridden = false;
    return String(out, last);
}
bool Set_error_last(CInstance*, int, RValue* v)
{
    if (v->Kind() != RValueKind::String) return true;
    const char* text = RValue_StringPtr(v);
    const char* last = Error_GetLast();
    s_ErrorLastWritten = text ? text : "";
    // A null error text is remembered as an empty string, the same form Get_error_last compares
    // with. Writes that are not strings never get this far.
    s_ErrorLastAtWrite = last ? last : "";
    s_ErrorLastOverridden = true;
    return true;
}
bool Get_application_surface(CInstance*, int, RValue* out) { return Real(out, g_GameState.appSurface); }
bool Get_font_texture_page_size(CInstance*, int, RValue* out) { return Real(out, Font_GetTexturePageSize()); }
bool Set_font_texture_page_size(CInstance*, int, RValue* v)
{
    Font_SetTexturePageSize(KTGetInt32(v, 0));
    return true;
}
}  // namespace

// A backslash is looked for only when the path has no forward slash. "games/demo/data.win" gives
// "games/demo/", and a null path or a bare file name gives an empty folder.
void Variable_SetWorkingDirectoryFromPath(const char* gameFilePath)
{
    std::string path = gameFilePath != nullptr ? gameFilePath : "";
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    s_WorkingDirectory = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

const std::string& Variable_GetWorkingDirectory() { return s_WorkingDirectory; }

// Either kind of separator at the end is accepted as it is; otherwise a backslash is added.
// "saves/" stays, "saves" becomes "saves\" and an empty text becomes "\".
std::string Directory_WithSeparator(const std::string& text)
{
    if (!text.empty() && (text.back() == '/' || text.back() == '\\')) return text;
    return text + "\\";
}

// Builds the function names from the variable's name: ROW(score) registers "score" with Get_score
// and Set_score, so both must exist under exactly those names. The row points at the literal
// itself and makes no copy.
#define ROW(name) Variable_BuiltIn_Add(NameKey(#name), Get_##name, Set_##name)
// The null setter leaves canSet false, so Variable_SetValue returns false for a write to such a
// row.
#define ROW_RO(name) Variable_BuiltIn_Add(NameKey(#name), Get_##name, nullptr)

namespace {
// The position must match the number in the name, since AddArgumentRows pairs entry N with the
// getter and setter for argument N.
constexpr NameKey kArgumentNames[16] = {
    "argument0", "argument1", "argument2",  "argument3",  "argument4",  "argument5",  "argument6",  "argument7",
    "argument8", "argument9", "argument10", "argument11", "argument12", "argument13", "argument14", "argument15",
};

// Steps through the numbers by recursion at compile time, because N is a template argument and a
// run-time loop could not supply it. The if constexpr ends the recursion at 16; with a plain if
// the compiler would go on instantiating further sizes.
template <int N> void AddArgumentRows()
{
    if constexpr (N < 16) {
        Variable_BuiltIn_Add(kArgumentNames[N], Get_argumentN<N>, Set_argumentN<N>);
        AddArgumentRows<N + 1>();
    }
}
}  // namespace

void Variable_BuiltIn_RegisterGlobalVariables()
{
    // Must be recorded before the first row below and after the instance variables are in the
    // table, because Variable_IsBuiltinGlobalName takes every row from here on as global. A row's
    // position is also its id: if 60 rows came before, argument_relative would be 60, argument 61
    // and argument0 62, and a row added in the middle would shift all later ids.
    g_BuiltinVariableFirstGlobal = g_BuiltinVariableCount;
    ROW_RO(argument_relative);
    ROW(argument);
    AddArgumentRows<0>();
    ROW_RO(argument_count);
    ROW_RO(debug_mode);
    ROW_RO(pointer_invalid);
    ROW_RO(pointer_null);
    ROW_RO(undefined);
    ROW_RO(NaN);
    ROW_RO(infinity);
    ROW(room);
    ROW_RO(room_first);
    ROW_RO(room_last);
    ROW(transition_kind);
    ROW(transition_steps);
    ROW(score);
    ROW(lives);
    ROW(health);
    ROW_RO(game_id);
    ROW_RO(game_guid);
    ROW_RO(game_display_name);
    ROW_RO(game_project_name);
    ROW_RO(game_save_id);
    ROW_RO(working_directory);
    ROW_RO(temp_directory);
    ROW_RO(program_directory);
    ROW_RO(instance_count);
    ROW_RO(instance_id);
    ROW(room_width);
    ROW(room_height);
    ROW(room_caption);
    ROW(room_speed);
    ROW(room_persistent);
    // Both spellings share one getter and setter, so a write through either shows in the other.
    // They are written out because ROW would look for Get_background_colour, which does not exist.
    Variable_BuiltIn_Add(NameKey("background_color"), Get_background_color, Set_background_color);
    Variable_BuiltIn_Add(NameKey("background_showcolor"), Get_background_showcolor, Set_background_showcolor);
    Variable_BuiltIn_Add(NameKey("background_colour"), Get_background_color, Set_background_color);
    Variable_BuiltIn_Add(NameKey("background_showcolour"), Get_background_showcolor, Set_background_showcolor);
    ROW(background_visible);
    ROW(background_foreground);
    ROW(background_index);
    ROW(background_x);
    ROW(background_y);
    ROW_RO(background_width);
    ROW_RO(background_height);
    ROW(background_htiled);
    ROW(background_vtiled);
    ROW(background_xscale);
    ROW(background_yscale);
    ROW(background_hspeed);
    ROW(background_vspeed);
    ROW(background_blend);
    ROW(background_alpha);
    ROW(view_enabled);
    ROW_RO(view_current);
    ROW(view_visible);
    ROW(view_xview);
    ROW(view_yview);
    ROW(view_wview);
    ROW(view_hview);
    ROW(view_xport);
    ROW(view_yport);
    ROW(view_wport);
    ROW(view_hport);
    ROW(view_angle);
    ROW(view_hborder);
    ROW(view_vborder);
    ROW(view_hspeed);
    ROW(view_vspeed);
    ROW(view_object);
    ROW(view_surface_id);
    ROW(view_camera);
    ROW_RO(mouse_x);
    ROW_RO(mouse_y);
    ROW(mouse_button);
    ROW(mouse_lastbutton);
    ROW(keyboard_key);
    ROW(keyboard_lastkey);
    ROW(keyboard_lastchar);
    ROW(keyboard_string);
    ROW(cursor_sprite);
    ROW(show_score);
    ROW(show_lives);
    ROW(show_health);
    ROW(caption_score);
    ROW(caption_lives);
    ROW(caption_health);
    ROW_RO(fps);
    ROW_RO(fps_real);
    ROW_RO(current_time);
    ROW_RO(current_year);
    ROW_RO(current_month);
    ROW_RO(current_day);
    ROW_RO(current_weekday);
    ROW_RO(current_hour);
    ROW_RO(current_minute);
    ROW_RO(current_second);
    ROW_RO(event_type);
    ROW_RO(event_number);
    ROW_RO(event_object);
    ROW_RO(event_action);
    ROW_RO(secure_mode);
    ROW(error_occurred);
    ROW(error_last);
    ROW_RO(application_surface);
    ROW(font_texture_page_size);
    // Comes after the first global row was recorded, so any rows it adds count as global too. They
    // share the table's limit of 500 with all the rows above.
    OS_RegisterVariables();
}
