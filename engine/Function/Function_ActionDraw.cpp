// The action family's drawing and particle actions. The drawing actions draw
// from a draw event with fixed choices where the ordinary drawing built-ins
// take more arguments. The particle actions drive one particle system kept
// for the whole game, naming particle types and emitters by slot numbers
// 0..15; they reach the particle engine through its built-ins, by name.
#include "Background/Background_Main.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Function/Function_Action.h"
#include "Function/Function_ActionInternal.h"
#include "Function/Function_String.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t c_black = 0x000000, c_gray = 0x808080, c_silver = 0xC0C0C0, c_white = 0xFFFFFF;
constexpr uint32_t c_maroon = 0x000080, c_green = 0x008000, c_olive = 0x008080, c_navy = 0x800000;
constexpr uint32_t c_purple = 0x800080, c_teal = 0x808000, c_red = 0x0000FF, c_lime = 0x00FF00;
constexpr uint32_t c_yellow = 0x00FFFF, c_blue = 0xFF0000, c_fuchsia = 0xFF00FF, c_aqua = 0xFFFF00;

// The colours of the action's colour lists after black, in list order.
constexpr uint32_t kNamedColours[] = {c_gray, c_silver, c_white, c_maroon, c_green, c_olive,   c_navy, c_purple,
                                      c_teal, c_red,    c_lime,  c_yellow, c_blue,  c_fuchsia, c_aqua};
constexpr int kNamedCount = int(sizeof kNamedColours / sizeof kNamedColours[0]);

int RoomWidth() { return Run_Room != nullptr ? Run_Room->m_width : 0; }
int RoomHeight() { return Run_Room != nullptr ? Run_Room->m_height : 0; }

// The text drawers turn "#" into a line break themselves (outside the newer
// model), so the text actions hand them the value's own text.
std::string DrawnText(const RValue* v) { return Value_ToText(v); }

// A text whose every "#" the text drawers draw as a "#".
std::string LiteralText(const RValue* v)
{
    std::string text = Value_ToText(v);
    if (g_GameInfo.newerModel) return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '#') out += '\\';
        out += c;
    }
    return out;
}

// A caption followed directly by a counter.
void DrawCounter(CInstance* self, RValue* args, int32_t counter)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    char digits[64];
    std::snprintf(digits, sizeof digits, "%d", counter);
    const std::string text = DrawnText(&args[2]) + digits;
    Text_Draw(x, y, text.c_str(), -1, -1);
}

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------------

BUILTIN(F_ActionDrawSprite)
{
    const int sprite = KTGetInt32(args, 0);
    const float x = Action_X(self, KTGetFloat(args, 1)), y = Action_Y(self, KTGetFloat(args, 2));
    const int subimage = KTGetInt32(args, 3);
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return Error_ReportRuntime("Trying to draw a non-existing sprite.", false);
    const float frame = subimage < 0 && self != nullptr ? self->GetImageIndex() : float(subimage);
    s->DrawExt(frame, x, y, 1, 1, 0, c_white, 1);
}

// In the newer model a background index names a sprite.
BUILTIN(F_ActionDrawBackground)
{
    const int background = KTGetInt32(args, 0);
    const float x = Action_X(self, KTGetFloat(args, 1)), y = Action_Y(self, KTGetFloat(args, 2));
    const bool tiled = KTGetInt32(args, 3) > 0;
    if (g_GameInfo.newerModel) {
        if (CSprite* s = Sprite_Get(background)) {
            s->DrawTiled(0, x, y, 1, 1, tiled, tiled, 0, 0, float(RoomWidth()), float(RoomHeight()), c_white, 1);
            return;
        }
    } else if (const CBackground* b = Background_Get(background)) {
        // A background without an image draws nothing.
        if (TexturePageEntry* entry = b->Entry())
            TexturePageEntry_DrawTiled(entry, 0, 0, x, y, 1, 1, tiled, tiled, c_white, 1);
        return;
    }
    Error_ReportRuntime("Trying to draw a non-existing background.", false);
}

BUILTIN(F_ActionDrawText)
{
    const float x = Action_X(self, KTGetFloat(args, 1)), y = Action_Y(self, KTGetFloat(args, 2));
    Text_Draw(x, y, DrawnText(&args[0]).c_str(), -1, -1);
}

BUILTIN(F_ActionDrawTextTransformed)
{
    const float x = Action_X(self, KTGetFloat(args, 1)), y = Action_Y(self, KTGetFloat(args, 2));
    const float xscale = KTGetFloat(args, 3), yscale = KTGetFloat(args, 4), angle = KTGetFloat(args, 5);
    Text_DrawTransformed(x, y, DrawnText(&args[0]).c_str(), -1, -1, xscale, yscale, angle);
}

// The value's own text: a "#" stays a "#".
BUILTIN(F_ActionDrawVariable)
{
    const float x = Action_X(self, KTGetFloat(args, 1)), y = Action_Y(self, KTGetFloat(args, 2));
    Text_Draw(x, y, LiteralText(&args[0]).c_str(), -1, -1);
}

BUILTIN(F_ActionDrawScore) { DrawCounter(self, args, Real_TruncInt32(g_GameState.score)); }
BUILTIN(F_ActionDrawLife) { DrawCounter(self, args, Real_TruncInt32(g_GameState.lives)); }

// One image of the sprite per life, side by side.
BUILTIN(F_ActionDrawLifeImages)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    CSprite* s = Sprite_Get(KTGetInt32(args, 2));
    if (s == nullptr) return;
    const int32_t lives = Real_TruncInt32(g_GameState.lives);
    for (int32_t i = 0; i < lives; ++i)
        s->DrawExt(0, x + float(i) * float(s->m_width), y, 1, 1, 0, c_white, 1);
}

BUILTIN(F_ActionDrawHealth)
{
    const float x1 = Action_X(self, KTGetFloat(args, 0)), y1 = Action_Y(self, KTGetFloat(args, 1));
    const float x2 = Action_X(self, KTGetFloat(args, 2)), y2 = Action_Y(self, KTGetFloat(args, 3));
    const int back = KTGetInt32(args, 4), bar = KTGetInt32(args, 5);
    // Back: 0 none, 1 black, then the named colours from gray.
    uint32_t backColour = 0;
    if (back >= 2 && back < 2 + kNamedCount) backColour = kNamedColours[back - 2];
    // Bar: 0 red to lime, 1 black to white, 2 black, then the named colours from gray.
    uint32_t low = 0, middle = 0, high = 0;
    if (bar == 0) {
        low = c_red, middle = c_yellow, high = c_lime;
    } else if (bar == 1) {
        low = c_black, middle = c_gray, high = c_white;
    } else if (bar >= 3 && bar < 3 + kNamedCount) {
        low = middle = high = kNamedColours[bar - 3];
    }
    Draw_HealthBar(x1, y1, x2, y2, float(g_GameState.health), backColour, low, middle, high, 0, back != 0, true);
}

BUILTIN(F_ActionDrawRectangle)
{
    const float x1 = Action_X(self, KTGetFloat(args, 0)), y1 = Action_Y(self, KTGetFloat(args, 1));
    const float x2 = Action_X(self, KTGetFloat(args, 2)), y2 = Action_Y(self, KTGetFloat(args, 3));
    Draw_Rectangle(x1, y1, x2, y2, KTGetInt32(args, 4) > 0);
}

BUILTIN(F_ActionDrawEllipse)
{
    const float x1 = Action_X(self, KTGetFloat(args, 0)), y1 = Action_Y(self, KTGetFloat(args, 1));
    const float x2 = Action_X(self, KTGetFloat(args, 2)), y2 = Action_Y(self, KTGetFloat(args, 3));
    Draw_Ellipse(x1, y1, x2, y2, KTGetBool(args, 4));
}

namespace {

struct Box
{
    float x1, y1, x2, y2;
    uint32_t colour1, colour2;
};

Box ReadGradient(CInstance* self, RValue* args)
{
    Box b;
    b.x1 = Action_X(self, KTGetFloat(args, 0));
    b.y1 = Action_Y(self, KTGetFloat(args, 1));
    b.x2 = Action_X(self, KTGetFloat(args, 2));
    b.y2 = Action_Y(self, KTGetFloat(args, 3));
    b.colour1 = uint32_t(KTGetInt32(args, 4));
    b.colour2 = uint32_t(KTGetInt32(args, 5));
    return b;
}

}  // namespace

// Corner colours run left-top, right-top, right-bottom, left-bottom.
BUILTIN(F_ActionDrawGradientHor)
{
    const Box b = ReadGradient(self, args);
    Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, b.colour1, b.colour2, b.colour2, b.colour1, false);
}

BUILTIN(F_ActionDrawGradientVert)
{
    const Box b = ReadGradient(self, args);
    Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, b.colour1, b.colour1, b.colour2, b.colour2, false);
}

BUILTIN(F_ActionDrawEllipseGradient)
{
    const Box b = ReadGradient(self, args);
    Draw_EllipseColour(b.x1, b.y1, b.x2, b.y2, b.colour1, b.colour2, false);
}

BUILTIN(F_ActionDrawLine)
{
    const float x1 = Action_X(self, KTGetFloat(args, 0)), y1 = Action_Y(self, KTGetFloat(args, 1));
    const float x2 = Action_X(self, KTGetFloat(args, 2)), y2 = Action_Y(self, KTGetFloat(args, 3));
    Draw_Line(x1, y1, x2, y2);
}

BUILTIN(F_ActionDrawArrow)
{
    const float x1 = Action_X(self, KTGetFloat(args, 0)), y1 = Action_Y(self, KTGetFloat(args, 1));
    const float x2 = Action_X(self, KTGetFloat(args, 2)), y2 = Action_Y(self, KTGetFloat(args, 3));
    Draw_Arrow(x1, y1, x2, y2, KTGetFloat(args, 4));
}

BUILTIN(F_ActionColour) { Draw_SetColour(uint32_t(KTGetInt32(args, 0))); }

BUILTIN(F_ActionFont)
{
    const int font = KTGetInt32(args, 0), align = KTGetInt32(args, 1);
    Text_SetFont(font);
    Text_SetHAlign(align);
}

BUILTIN(F_ActionEffect)
{
    const int kind = KTGetInt32(args, 0);
    const float x = Action_X(self, KTGetFloat(args, 1)), y = Action_Y(self, KTGetFloat(args, 2));
    const int size = KTGetInt32(args, 3), colour = KTGetInt32(args, 4);
    const bool below = KTGetBool(args, 5);
    Action_CallBuiltin(below ? "effect_create_below" : "effect_create_above", self, other,
                       {double(kind), double(x), double(y), double(size), double(colour)});
}

// ---- Particles --------------------------------------------------------------------------------

namespace {

ActionParticleState& P() { return Action_Particles; }

void Call(const char* name, std::initializer_list<ActionArg> args) { Action_CallBuiltin(name, nullptr, nullptr, args); }

// The action system, made when there is none.
int32_t System()
{
    if (P().system < 0) P().system = int32_t(Action_CallNumber("part_system_create", {}, -1));
    return P().system;
}

// A slot number out of 0..15 names no slot: reported, and the action does nothing.
bool SlotInRange(int slot)
{
    if (slot >= 0 && slot < kActionParticleSlots) return true;
    Error_ReportRuntime("Particle slot numbers run from 0 to 15.", false);
    return false;
}

// The particle type of a slot, made with default settings when the slot holds none.
int32_t Type(int slot)
{
    if (P().types[slot] < 0) P().types[slot] = int32_t(Action_CallNumber("part_type_create", {}, -1));
    return P().types[slot];
}

// Reads the type slot of argument 0; false when it is out of range.
bool TypeSlot(RValue* args, int* slot)
{
    *slot = KTGetInt32(args, 0);
    if (!SlotInRange(*slot)) return false;
    System();
    return true;
}

}  // namespace

BUILTIN(F_ActionPartsystCreate)
{
    const float depth = KTGetFloat(args, 0);
    const int32_t system = System();
    Call("part_system_clear", {double(system)});
    Call("part_system_depth", {double(system), double(depth)});
    for (int k = 0; k < kActionParticleSlots; ++k)
        P().types[k] = P().emitters[k] = -1;
}

// The slots keep their values; a later action makes a new system.
BUILTIN(F_ActionPartsystDestroy)
{
    if (P().system >= 0) Call("part_system_destroy", {double(P().system)});
    P().system = -1;
}

BUILTIN(F_ActionPartsystClear)
{
    if (P().system >= 0) Call("part_particles_clear", {double(P().system)});
}

BUILTIN(F_ActionParttypeCreate)
{
    int slot = 0;
    const int shape = KTGetInt32(args, 1), sprite = KTGetInt32(args, 2);
    const float minimum = KTGetFloat(args, 3), maximum = KTGetFloat(args, 4), increment = KTGetFloat(args, 5);
    if (!TypeSlot(args, &slot)) return;
    const double type = Type(slot);
    Call("part_type_shape", {type, double(shape)});
    Call("part_type_sprite", {type, double(sprite), 1, 0, 0});
    Call("part_type_size", {type, double(minimum), double(maximum), double(increment), 0});
}

BUILTIN(F_ActionParttypeCreateOld)
{
    int slot = 0;
    const int shape = KTGetInt32(args, 1);
    const float minimum = KTGetFloat(args, 2), maximum = KTGetFloat(args, 3);
    const int colour1 = KTGetInt32(args, 4), colour2 = KTGetInt32(args, 5);
    if (!TypeSlot(args, &slot)) return;
    const double type = Type(slot);
    Call("part_type_shape", {type, double(shape)});
    Call("part_type_size", {type, double(minimum), double(maximum), 0, 0});
    Call("part_type_colour2", {type, double(colour1), double(colour2)});
}

// Kind 0 mixes the two colours at random per particle; any other kind
// changes from the first to the second over the particle's life.
BUILTIN(F_ActionParttypeColour)
{
    int slot = 0;
    const int kind = KTGetInt32(args, 1), colour1 = KTGetInt32(args, 2), colour2 = KTGetInt32(args, 3);
    const float alpha1 = KTGetFloat(args, 4), alpha2 = KTGetFloat(args, 5);
    if (!TypeSlot(args, &slot)) return;
    const double type = Type(slot);
    Call(kind != 0 ? "part_type_colour2" : "part_type_colour_mix", {type, double(colour1), double(colour2)});
    Call("part_type_alpha2", {type, double(alpha1), double(alpha2)});
}

BUILTIN(F_ActionParttypeLife)
{
    int slot = 0;
    const int minimum = KTGetInt32(args, 1), maximum = KTGetInt32(args, 2);
    if (!TypeSlot(args, &slot)) return;
    Call("part_type_life", {double(Type(slot)), double(minimum), double(maximum)});
}

// The friction becomes a negative speed increment.
BUILTIN(F_ActionParttypeSpeed)
{
    int slot = 0;
    const float speedMin = KTGetFloat(args, 1), speedMax = KTGetFloat(args, 2);
    const float directionMin = KTGetFloat(args, 3), directionMax = KTGetFloat(args, 4);
    const float friction = KTGetFloat(args, 5);
    if (!TypeSlot(args, &slot)) return;
    const double type = Type(slot);
    Call("part_type_speed", {type, double(speedMin), double(speedMax), double(-friction), 0});
    Call("part_type_direction", {type, double(directionMin), double(directionMax), 0, 0});
}

BUILTIN(F_ActionParttypeGravity)
{
    int slot = 0;
    const float amount = KTGetFloat(args, 1), direction = KTGetFloat(args, 2);
    if (!TypeSlot(args, &slot)) return;
    Call("part_type_gravity", {double(Type(slot)), double(amount), double(direction)});
}

// The step and death types are those their slots hold; they are not made here.
BUILTIN(F_ActionParttypeSecondary)
{
    int slot = 0;
    const int stepSlot = KTGetInt32(args, 1), stepNumber = KTGetInt32(args, 2);
    const int deathSlot = KTGetInt32(args, 3), deathNumber = KTGetInt32(args, 4);
    if (!TypeSlot(args, &slot) || !SlotInRange(stepSlot) || !SlotInRange(deathSlot)) return;
    const double type = Type(slot);
    Call("part_type_step", {type, double(stepNumber), double(P().types[stepSlot])});
    Call("part_type_death", {type, double(deathNumber), double(P().types[deathSlot])});
}

BUILTIN(F_ActionPartemitCreate)
{
    const int slot = KTGetInt32(args, 0), shape = KTGetInt32(args, 1);
    const float xmin = KTGetFloat(args, 2), xmax = KTGetFloat(args, 3);
    const float ymin = KTGetFloat(args, 4), ymax = KTGetFloat(args, 5);
    if (!SlotInRange(slot)) return;
    const double system = System();
    if (P().emitters[slot] < 0) P().emitters[slot] = int32_t(Action_CallNumber("part_emitter_create", {system}, -1));
    Call("part_emitter_region", {system, double(P().emitters[slot]), double(xmin), double(xmax), double(ymin),
                                 double(ymax), double(shape), 0});
}

// The slot keeps the destroyed emitter's index.
BUILTIN(F_ActionPartemitDestroy)
{
    const int slot = KTGetInt32(args, 0);
    if (!SlotInRange(slot)) return;
    const double system = System();
    if (P().emitters[slot] >= 0) Call("part_emitter_destroy", {system, double(P().emitters[slot])});
}

namespace {

void Emit(const char* operation, RValue* args)
{
    const int slot = KTGetInt32(args, 0), typeSlot = KTGetInt32(args, 1), number = KTGetInt32(args, 2);
    if (!SlotInRange(slot) || !SlotInRange(typeSlot)) return;
    const double system = System();
    if (P().emitters[slot] < 0) return Error_ReportRuntime("The particle emitter must first be created.", false);
    Call(operation, {system, double(P().emitters[slot]), double(P().types[typeSlot]), double(number)});
}

}  // namespace

BUILTIN(F_ActionPartemitBurst) { Emit("part_emitter_burst", args); }
BUILTIN(F_ActionPartemitStream) { Emit("part_emitter_stream", args); }
