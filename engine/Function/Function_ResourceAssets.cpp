// The font, object, path and room families of the resource built-ins. Each
// converts its arguments, looks the asset up by index and calls its registry;
// a room changed here takes the change when it next starts.
#include "Background/Background_Main.h"
#include "Code/RefArray.h"
#include "Font/Font_Main.h"
#include "Function/Function_ResourceInternal.h"
#include "Graphics/Graphics_Support.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Fonts ---------------------------------------------------------------------

BUILTIN(F_FontExists) { Result_Real(result, Font_Exists(KTGetInt32(args, 0)) ? 1 : 0); }
// Serves both font_get_name and the shorter font_name.
BUILTIN(F_FontGetName) { Resource_SetName(result, Font_GetName(KTGetInt32(args, 0))); }

BUILTIN(F_FontGetFontname)
{
    const CFontTS* f = Font_Get(KTGetInt32(args, 0));
    // A missing font and a font that carries no font name give the same empty text, so font_exists
    // is what tells them apart.
    RValue_SetString(&result, f != nullptr && f->m_pFontName != nullptr ? f->m_pFontName : "");
}

// One body for the plain font getters. Get reads a field of a font known to exist, and kMissing is
// the answer when there is none: font_get_size gives 0 for a missing font, font_get_first gives
// -1.
template <double (*Get)(const CFontTS&), int kMissing> BUILTIN(F_FontGet)
{
    const CFontTS* f = Font_Get(KTGetInt32(args, 0));
    Result_Real(result, f != nullptr ? Get(*f) : double(kMissing));
}
double FontSize(const CFontTS& f) { return f.m_size; }
// Results are numbers, so flags are turned into 1 or 0 here.
double FontBold(const CFontTS& f) { return f.m_bold ? 1 : 0; }
double FontItalic(const CFontTS& f) { return f.m_italic ? 1 : 0; }
double FontFirst(const CFontTS& f) { return f.m_first; }
double FontLast(const CFontTS& f) { return f.m_last; }

BUILTIN(F_FontAdd)
{
    const char* name = KTGetString(args, 0);
    const float size = KTGetFloat(args, 1);
    const bool bold = KTGetBool(args, 2);
    const bool italic = KTGetBool(args, 3);
    const int first = KTGetInt32(args, 4);
    const int last = KTGetInt32(args, 5);
    // The size is read as a float and cut to a whole number, so 12.9 asks for 12.
    Result_Real(result, Font_Add(name, static_cast<int>(size), bold, italic, first, last));
}

BUILTIN(F_FontAddSprite)
{
    const int sprite = KTGetInt32(args, 0);
    // Checked here so that a bad sprite is reported and answered with -1 before Font_AddSprite is
    // reached.
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to create font from non-existing sprite.", false);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, Font_AddSprite(sprite, KTGetInt32(args, 1), KTGetBool(args, 2), KTGetInt32(args, 3)));
}

// Differs from the plain form in argument 1, which is a string here and a number there; the checks
// and the failure value are the same.
BUILTIN(F_FontAddSpriteExt)
{
    const int sprite = KTGetInt32(args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to create font from non-existing sprite.", false);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, Font_AddSpriteExt(sprite, KTGetString(args, 1), KTGetBool(args, 2), KTGetInt32(args, 3)));
}

// The checks both replacing forms make before the font is rebuilt.
bool ReplaceChecks(RValue& result, int font, int sprite)
{
    // Written before the checks, so a caller that gets false can return at once with 0 already in
    // place. The font is tested first: when both are missing, only the font is reported.
    Result_Real(result, 0);
    if (!Font_Exists(font)) {
        Error_ReportRuntime("Trying to replace non-existing font.", false);
        return false;
    }
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to replace font from non-existing sprite.", false);
        return false;
    }
    return true;
}

BUILTIN(F_FontReplaceSprite)
{
    const int font = KTGetInt32(args, 0);
    const int sprite = KTGetInt32(args, 1);
    if (!ReplaceChecks(result, font, sprite)) return;
    // The font index comes first, so the arguments that font_add_sprite reads at 1 to 3 are read
    // at 2 to 4.
    const bool ok = Font_ReplaceSprite(font, sprite, KTGetInt32(args, 2), KTGetBool(args, 3), KTGetInt32(args, 4));
    Result_Real(result, ok ? 1 : 0);
}

BUILTIN(F_FontReplaceSpriteExt)
{
    const int font = KTGetInt32(args, 0);
    const int sprite = KTGetInt32(args, 1);
    if (!ReplaceChecks(result, font, sprite)) return;
    const bool ok = Font_ReplaceSpriteExt(font, sprite, KTGetString(args, 2), KTGetBool(args, 3), KTGetInt32(args, 4));
    Result_Real(result, ok ? 1 : 0);
}

BUILTIN(F_FontDelete)
{
    // The result is 0 both for a font that does not exist and for one Font_Delete did not delete;
    // only the first case is reported as an error.
    const int font = KTGetInt32(args, 0);
    if (!Font_Exists(font)) {
        Error_ReportRuntime("Trying to delete non-existing font.", false);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, Font_Delete(font) ? 1 : 0);
}

// The setting names no font: argument 0 is the value itself. As with the other setters of this
// kind, result is left as it was.
BUILTIN(F_FontAddEnableAA) { Font_SetAntialias(KTGetBool(args, 0)); }
BUILTIN(F_FontAddGetEnableAA) { Result_Real(result, Font_GetAntialias() ? 1 : 0); }
BUILTIN(F_FontSetDynamicTextureSize) { Font_SetTexturePageSize(KTGetInt32(args, 0)); }
BUILTIN(F_FontGetDynamicTextureSize) { Result_Real(result, Font_GetTexturePageSize()); }

// ---- Objects ---------------------------------------------------------------------

CObject* ObjectArg(const RValue* args) { return Object_Get(KTGetInt32(args, 0)); }

BUILTIN(F_ObjectExists) { Result_Real(result, Object_Exists(KTGetInt32(args, 0)) ? 1 : 0); }
BUILTIN(F_ObjectGetName) { Resource_SetName(result, Object_GetName(KTGetInt32(args, 0))); }

// The object counterpart of F_FontGet. For the flags kMissing is 0, so a missing object reads the
// same as one with the flag off.
template <double (*Get)(const CObject&), int kMissing> BUILTIN(F_ObjectGet)
{
    const CObject* o = ObjectArg(args);
    Result_Real(result, o != nullptr ? Get(*o) : double(kMissing));
}
double ObjSprite(const CObject& o) { return o.m_spriteIndex; }
double ObjMask(const CObject& o) { return o.m_maskIndex; }
double ObjParent(const CObject& o) { return o.m_parentIndex; }
double ObjDepth(const CObject& o) { return o.m_depth; }
// The masked value is the bit itself, which may be greater than 1, so it is reduced to 1 or 0
// before it becomes the result.
double ObjSolid(const CObject& o) { return (o.m_flags & kObjSolid) != 0 ? 1 : 0; }
double ObjVisible(const CObject& o) { return (o.m_flags & kObjVisible) != 0 ? 1 : 0; }
double ObjPersistent(const CObject& o) { return (o.m_flags & kObjPersistent) != 0 ? 1 : 0; }
double ObjPhysics(const CObject& o) { return o.m_usesPhysics ? 1 : 0; }

// Climbs the parent chain comparing indices. With object 5 under 3 and 3 under 1, asking for
// ancestor 1 sees 3 on the first pass, moves to object 3, then sees 1 and answers 1.
BUILTIN(F_ObjectIsAncestor)
{
    Result_Real(result, 0);
    const CObject* o = ObjectArg(args);
    const int ancestor = KTGetInt32(args, 1);
    // Bounded by the object count, so that no chain of parents can loop.
    for (int guard = Object_Count() + 1; o != nullptr && guard > 0; --guard) {
        // Parents are compared, never the starting object's own index, so in a chain without loops
        // an object is not its own ancestor.
        if (o->m_parentIndex == ancestor) {
            Result_Real(result, 1);
            return;
        }
        // A negative parent index marks the top of the chain and ends the loop with the 0 set at
        // the start.
        o = o->m_parentIndex >= 0 ? Object_Get(o->m_parentIndex) : nullptr;
    }
}

BUILTIN(F_ObjectSetSprite)
{
    // Writes only the object's own field; this call visits no instances. A missing object is
    // ignored without a message, as in the other simple setters.
    if (CObject* o = ObjectArg(args)) o->m_spriteIndex = KTGetInt32(args, 1);
}
BUILTIN(F_ObjectSetMask)
{
    if (CObject* o = ObjectArg(args)) o->m_maskIndex = KTGetInt32(args, 1);
}
BUILTIN(F_ObjectSetDepth)
{
    if (CObject* o = ObjectArg(args)) o->m_depth = KTGetInt32(args, 1);
}

// One body for the four flag setters, with the bit fixed at registration. Only kBit changes:
// setting solid leaves visible, persistent and collisions as they were.
template <int kBit> BUILTIN(F_ObjectSetFlag)
{
    CObject* o = ObjectArg(args);
    if (o == nullptr) return;
    if (KTGetBool(args, 1))
        o->m_flags |= kBit;
    else
        o->m_flags &= ~kBit;
}

// Every ancestor's handler for an event the object has no handler of its own for.
void InheritEvents(CObject* o)
{
    // Limits the climb to one step more than there are objects, so a looped chain would still end.
    int guard = Object_Count() + 1;
    // Walks from the nearest ancestor outwards. A handler taken over counts as present from then
    // on, so when parent and grandparent both handle an event, the parent's is kept and the
    // grandparent's is skipped.
    for (CObject* p = o->m_parentIndex >= 0 ? Object_Get(o->m_parentIndex) : nullptr; p != nullptr && guard-- > 0;
         p = p->m_parentIndex >= 0 ? Object_Get(p->m_parentIndex) : nullptr) {
        for (auto& [key, ev] : p->m_events)
            if (o->m_events.count(key) == 0) o->m_events[key] = ev;
    }
}

BUILTIN(F_ObjectSetParent)
{
    const int index = KTGetInt32(args, 0);
    const int parent = KTGetInt32(args, 1);
    CObject* o = Object_Get(index);
    // An object named as its own parent is refused without a message, before anything is dropped.
    // The other refusals below are reported.
    if (index == parent || o == nullptr) return;
    // Must come before InheritEvents: an entry still in m_events for an event keeps the new
    // parent's handler for that event out.
    o->DropInherited();
    // Any negative parent means none, and it is stored as -1 so that later walks stop at this
    // object.
    if (parent < 0) {
        o->Reparent(nullptr);
        o->m_parentIndex = -1;
    } else if (CObject* p = Object_Get(parent); p == nullptr) {
        Error_ReportRuntime("Setting a non-existing parent.", false);
    } else if (p->IsDescendantOf(index)) {
        // If 3 already descends from 5, making 3 the parent of 5 would close a loop, so the
        // request is refused and the old parent stays.
        Error_ReportRuntime("Creating a cycle in the parent relation.", false);
    } else {
        o->m_parentIndex = parent;
        o->Reparent(p);
        ObjectLists_Build();
    }
    // Also runs after a refused parent. m_parentIndex then still names the old one, so its chain
    // supplies the inherited handlers again. After a detach there is no chain and nothing is
    // added.
    InheritEvents(o);
}

BUILTIN(F_ObjectAdd) { Result_Real(result, Object_Add()); }

BUILTIN(F_ObjectDelete)
{
    const int index = KTGetInt32(args, 0);
    if (!Object_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing object.", false);
        Result_Real(result, 0);
        return;
    }
    Object_Delete(index);
    // Success is read from the registry afterwards: the result is 1 only when the index no longer
    // exists.
    Result_Real(result, Object_Exists(index) ? 0 : 1);
}

BUILTIN(F_ObjectEventClear)
{
    const CObject* o = ObjectArg(args);
    if (o == nullptr) return;
    // A handler's clear leaves it in place and running: only the per-event
    // lists are built again.
    if (o->FindOwnEvent(KTGetInt32(args, 1), KTGetInt32(args, 2)) != nullptr) ObjectLists_Build();
}

// Takes four arguments by its registration but reads none of them, and leaves result alone.
BUILTIN(F_ObjectEventAdd) { g_pDebugConsole->Output("object_event_add :: deprecated function\n"); }

// ---- Paths -----------------------------------------------------------------------

CPath* PathArg(const RValue* args) { return Path_Get(KTGetInt32(args, 0)); }

BUILTIN(F_PathExists) { Result_Real(result, Path_Exists(KTGetInt32(args, 0)) ? 1 : 0); }
BUILTIN(F_PathGetName) { Resource_SetName(result, Path_GetName(KTGetInt32(args, 0))); }

// The path counterpart of F_FontGet. Only path_get_closed answers 0 for a missing path; the other
// getters built on it answer -1.
template <double (*Get)(const CPath&), int kMissing> BUILTIN(F_PathGet)
{
    const CPath* p = PathArg(args);
    Result_Real(result, p != nullptr ? Get(*p) : double(kMissing));
}
double PathLength(const CPath& p) { return p.GetLength(); }
double PathKind(const CPath& p) { return p.GetKind(); }
double PathClosed(const CPath& p) { return p.IsClosed() ? 1 : 0; }
double PathPrecision(const CPath& p) { return p.GetPrecision(); }
double PathNumber(const CPath& p) { return p.GetPointCount(); }

// A getter of a second argument (a point index or a position): -1 when missing.
template <double (*Get)(const CPath&, const RValue*)> BUILTIN(F_PathGetAt)
{
    // The path is resolved here, and args is passed on whole so that Get can read argument 1 in
    // the type it needs.
    const CPath* p = PathArg(args);
    Result_Real(result, p != nullptr ? Get(*p, args) : -1.0);
}
// Multiplies argument 1 by the path's time, in float, and widens the product: a time of 40 and an
// argument of 0.5 give 20.
double PathTime(const CPath& p, const RValue* a) { return double(KTGetFloat(a, 1) * p.GetTime()); }
// The three point getters take a whole point number and read one control point. PathX, PathY and
// PathSpeed take a fractional position instead and ask the path for its value there.
double PointX(const CPath& p, const RValue* a) { return p.GetControlPoint(KTGetInt32(a, 1)).x; }
double PointY(const CPath& p, const RValue* a) { return p.GetControlPoint(KTGetInt32(a, 1)).y; }
double PointSpeed(const CPath& p, const RValue* a) { return p.GetControlPoint(KTGetInt32(a, 1)).speed; }
double PathX(const CPath& p, const RValue* a) { return p.GetX(KTGetFloat(a, 1)); }
double PathY(const CPath& p, const RValue* a) { return p.GetY(KTGetFloat(a, 1)); }
double PathSpeed(const CPath& p, const RValue* a) { return p.GetSpeed(KTGetFloat(a, 1)); }

// An editing built-in: nothing for a missing path.
template <void (*Edit)(CPath&, const RValue*)> BUILTIN(F_PathEdit)
{
    // Edit gets a reference and may rely on the path existing. Result is not written, so editing
    // built-ins report nothing back to game code.
    if (CPath* p = PathArg(args)) Edit(*p, args);
}
void SetKind(CPath& p, const RValue* a) { p.SetKind(KTGetInt32(a, 1)); }
void SetClosed(CPath& p, const RValue* a) { p.SetClosed(KTGetBool(a, 1)); }
void SetPrecision(CPath& p, const RValue* a) { p.SetPrecision(KTGetInt32(a, 1)); }
// Argument 0 is the path in every editor, so the point's values start at 1 here. Insert and change
// take the point number at 1 and the values at 2 to 4.
void AddPoint(CPath& p, const RValue* a) { p.AddPoint(KTGetFloat(a, 1), KTGetFloat(a, 2), KTGetFloat(a, 3)); }
void InsertPoint(CPath& p, const RValue* a)
{
    p.InsertPoint(KTGetInt32(a, 1), KTGetFloat(a, 2), KTGetFloat(a, 3), KTGetFloat(a, 4));
}
void ChangePoint(CPath& p, const RValue* a)
{
    p.ChangePoint(KTGetInt32(a, 1), KTGetFloat(a, 2), KTGetFloat(a, 3), KTGetFloat(a, 4));
}
void DeletePoint(CPath& p, const RValue* a) { p.DeletePoint(KTGetInt32(a, 1)); }
// The second parameter is unused but has to be there, because F_PathEdit accepts functions of this
// one signature.
void ClearPoints(CPath& p, const RValue*) { p.Clear(); }
void Reverse(CPath& p, const RValue*) { p.Reverse(); }
void Mirror(CPath& p, const RValue*) { p.Mirror(); }
void Flip(CPath& p, const RValue*) { p.Flip(); }
void Rotate(CPath& p, const RValue* a) { p.Rotate(KTGetFloat(a, 1)); }
void Rescale(CPath& p, const RValue* a) { p.Scale(KTGetFloat(a, 1), KTGetFloat(a, 2)); }
void Shift(CPath& p, const RValue* a) { p.Shift(KTGetFloat(a, 1), KTGetFloat(a, 2)); }

BUILTIN(F_PathAdd) { Result_Real(result, Path_Add()); }

BUILTIN(F_PathDuplicate)
{
    const int index = KTGetInt32(args, 0);
    // Tested first so that Path_Duplicate only ever sees an index that exists; otherwise the error
    // is reported and the result is 0.
    if (!Path_Exists(index)) {
        Error_ReportRuntime("Trying to duplicate non-existing path.", false);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, Path_Duplicate(index));
}

BUILTIN(F_PathAssign)
{
    // The destination comes first and is the path that gets overwritten.
    const int destination = KTGetInt32(args, 0);
    const int source = KTGetInt32(args, 1);
    // Path_Assign reports an assignment of a path to itself on its own.
    if (!Path_Assign(destination, source)) Error_ReportRuntime("Error assigning a path.", false);
}

BUILTIN(F_PathAppend)
{
    CPath* destination = PathArg(args);
    const CPath* source = Path_Get(KTGetInt32(args, 1));
    // The two tests are separate, so a call with both paths missing makes two reports.
    if (destination == nullptr) Error_ReportRuntime("Appending to non-existing path.", false);
    if (source == nullptr) Error_ReportRuntime("Appending a non-existing path.", false);
    // An empty source is not an error: the destination stays as it is and nothing is reported.
    if (destination != nullptr && source != nullptr && source->GetPointCount() > 0) {
        // A path appended to itself reads a copy, not the points it is growing.
        CPath copy;
        copy.Assign(*source);
        destination->Append(copy);
    }
}

BUILTIN(F_PathDelete)
{
    const int index = KTGetInt32(args, 0);
    // A missing path is reported and gives 0. A deletion that Path_Delete turns down also gives 0,
    // but without this report.
    if (!Path_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing path.", false);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, Path_Delete(index) ? 1 : 0);
}

// ---- Rooms -----------------------------------------------------------------------

CRoom* RoomArg(const RValue* args) { return Room_Get(KTGetInt32(args, 0)); }

// View or background number n (0 to 7, compared unsigned) of the room.
RoomView* ViewOf(CRoom* room, int32_t n)
{
    // As unsigned, -1 becomes 4294967295, so one comparison refuses negative numbers as well as 8
    // and above. A missing room, a bad number and an empty slot all come back as null, and callers
    // need a single test.
    return (room != nullptr && static_cast<uint32_t>(n) < 8) ? room->m_pViews[n] : nullptr;
}
RoomBackground* BackgroundOf(CRoom* room, int32_t n)
{
    // Same bounds and same null rule as ViewOf, for the background slots.
    return (room != nullptr && static_cast<uint32_t>(n) < 8) ? room->m_pBackgrounds[n] : nullptr;
}

BUILTIN(F_RoomExists) { Result_Real(result, Room_Exists(KTGetInt32(args, 0)) ? 1 : 0); }
BUILTIN(F_RoomGetName) { Resource_SetName(result, Room_GetName(KTGetInt32(args, 0))); }

BUILTIN(F_RoomSetWidth)
{
    // Changes the stored room's field only; a missing room is ignored.
    if (CRoom* r = RoomArg(args)) r->m_width = KTGetInt32(args, 1);
}
BUILTIN(F_RoomSetHeight)
{
    if (CRoom* r = RoomArg(args)) r->m_height = KTGetInt32(args, 1);
}

// An owned copy of a text, replacing (and freeing) the old one.
void ReplaceText(char*& field, const char* text)
{
    // The copy is made before the old text is freed, so text may point into the field itself, and
    // a failed allocation keeps the old caption or name. The field must hold memory from malloc or
    // strdup, because it is released with free.
    char* copy = strdup(text != nullptr ? text : "");
    if (copy == nullptr) return;
    std::free(field);
    field = copy;
}

BUILTIN(F_RoomSetCaption)
{
    // The room needs a text of its own, since it outlives the arguments of this call.
    if (CRoom* r = RoomArg(args)) ReplaceText(r->m_pCaption, KTGetString(args, 1));
}
BUILTIN(F_RoomSetPersistent)
{
    if (CRoom* r = RoomArg(args)) r->m_persistent = KTGetBool(args, 1);
}
BUILTIN(F_RoomSetCode)
{
    // The text is kept, not compiled: the creation code that runs is unchanged.
    if (CRoom* r = RoomArg(args)) ReplaceText(r->m_pCreationCodeName, KTGetString(args, 1));
}
BUILTIN(F_RoomSetBackgroundColour)
{
    CRoom* r = RoomArg(args);
    if (r == nullptr) return;
    // Colour and its switch are set together, so calling with argument 2 false still stores the
    // new colour.
    r->m_colour = KTGetInt32(args, 1);
    r->m_showColour = KTGetBool(args, 2);
}

BUILTIN(F_RoomSetBackground)
{
    // Argument 1 picks the slot and arguments 2 to 11 fill it, which accounts for the twelve
    // registered arguments.
    RoomBackground* b = BackgroundOf(RoomArg(args), KTGetInt32(args, 1));
    if (b == nullptr) return;
    b->visible = KTGetBool(args, 2);
    b->foreground = KTGetBool(args, 3);
    b->index = KTGetInt32(args, 4);
    b->x = KTGetFloat(args, 5);
    b->y = KTGetFloat(args, 6);
    b->tileX = KTGetBool(args, 7);
    b->tileY = KTGetBool(args, 8);
    b->hspeed = KTGetFloat(args, 9);
    b->vspeed = KTGetFloat(args, 10);
    b->alpha = KTGetFloat(args, 11);
    // Scale is not among the arguments. It is put back to 1 so that a scale the slot had before
    // does not carry over to the new background.
    b->xscale = 1.0f;
    b->yscale = 1.0f;
}

BUILTIN(F_RoomSetView)
{
    // Arguments 2 to 15 replace the view's settings in one go. The view rectangle is read as
    // floats and may be fractional, while the port, borders and speeds are read as whole numbers.
    RoomView* v = ViewOf(RoomArg(args), KTGetInt32(args, 1));
    if (v == nullptr) return;
    v->visible = KTGetBool(args, 2);
    v->viewX = KTGetFloat(args, 3);
    v->viewY = KTGetFloat(args, 4);
    v->viewW = KTGetFloat(args, 5);
    v->viewH = KTGetFloat(args, 6);
    v->portX = KTGetInt32(args, 7);
    v->portY = KTGetInt32(args, 8);
    v->portW = KTGetInt32(args, 9);
    v->portH = KTGetInt32(args, 10);
    v->hborder = KTGetInt32(args, 11);
    v->vborder = KTGetInt32(args, 12);
    v->hspeed = KTGetInt32(args, 13);
    v->vspeed = KTGetInt32(args, 14);
    v->followObject = KTGetInt32(args, 15);
}

BUILTIN(F_RoomSetViewport)
{
    // Touches only visibility and the port rectangle; the view rectangle, borders, speeds and
    // followed object keep their values. The port starts at argument 3 here, not at 7 as in
    // room_set_view.
    RoomView* v = ViewOf(RoomArg(args), KTGetInt32(args, 1));
    if (v == nullptr) return;
    v->visible = KTGetBool(args, 2);
    v->portX = KTGetInt32(args, 3);
    v->portY = KTGetInt32(args, 4);
    v->portW = KTGetInt32(args, 5);
    v->portH = KTGetInt32(args, 6);
}

BUILTIN(F_RoomGetViewport)
{
    const RoomView* v = ViewOf(RoomArg(args), KTGetInt32(args, 1));
    // The order game code sees is visible, x, y, width, height. A missing room or view gives five
    // zeros, so the array has the same shape either way.
    const double values[5] = {v != nullptr && v->visible ? 1.0 : 0.0, v != nullptr ? double(v->portX) : 0.0,
                              v != nullptr ? double(v->portY) : 0.0, v != nullptr ? double(v->portW) : 0.0,
                              v != nullptr ? double(v->portH) : 0.0};
    // The old value is released first, then the result is reset to a blank value, so the first
    // element store below does not act on the released contents.
    RValue_Free(&result);
    result = RValue{};
    // Runs from 4 down to 0, so the first store can already bring the array to its five elements.
    for (int i = 4; i >= 0; --i) {
        const RValue value = RValue_Real(values[i]);
        RValue_ArraySetElement(&result, &value, i);
    }
}

BUILTIN(F_RoomSetViewEnabled)
{
    if (CRoom* r = RoomArg(args)) r->m_enableViews = KTGetBool(args, 1);
}

BUILTIN(F_RoomGetCamera)
{
    const RoomView* v = ViewOf(RoomArg(args), KTGetInt32(args, 1));
    // The same -1 stands for a missing view and for a view that has no camera.
    Result_Real(result, v != nullptr ? v->cameraId : -1);
}

BUILTIN(F_RoomSetCamera)
{
    if (RoomView* v = ViewOf(RoomArg(args), KTGetInt32(args, 1))) v->cameraId = KTGetInt32(args, 2);
}

BUILTIN(F_RoomAdd) { Result_Real(result, Room_Add()); }

BUILTIN(F_RoomDuplicate)
{
    const int index = Room_Duplicate(KTGetInt32(args, 0));
    // The index is handed back before the room is looked up, so a failed duplication returns
    // whatever Room_Duplicate gave and skips the camera step.
    Result_Real(result, index);
    CRoom* room = Room_Get(index);
    if (room == nullptr) return;
    // The copy's cameras are kept: the clean-up at a room's end destroys the
    // cameras marked as copies made for it.
    for (RoomView* v : room->m_pViews) {
        // Slots without a view or camera are passed over. The camera is then tested for null too,
        // because a view stores only an id.
        if (v == nullptr || v->cameraId == -1) continue;
        if (CCamera* c = g_CameraManager.GetCamera(v->cameraId)) c->m_copy = false;
    }
}

BUILTIN(F_RoomAssign)
{
    if (!Room_Assign(KTGetInt32(args, 0), KTGetInt32(args, 1))) Error_ReportRuntime("Error assigning a room.", false);
}

BUILTIN(F_RoomInstanceAdd)
{
    CRoom* r = RoomArg(args);
    if (r == nullptr) {
        Result_Real(result, -1);
        return;
    }
    // The position is cut towards zero to whole units: 10.9 becomes 10 and -0.5 becomes 0.
    const int x = static_cast<int>(KTGetFloat(args, 1));
    const int y = static_cast<int>(KTGetFloat(args, 2));
    Result_Real(result, r->AddInstanceData(x, y, KTGetInt32(args, 3)));
}

// The room's clear-stored-instances operation does nothing.
BUILTIN(F_RoomInstanceClear) {}

// Shared by both tile built-ins. Arguments 0 to 8 are the same in each, while scale and colour
// come from the caller because only the extended form has them as arguments.
void TileAdd(RValue& result, RValue* args, float xscale, float yscale, uint32_t colour)
{
    Result_Real(result, -1);
    const int background = KTGetInt32(args, 1);
    // The background is tested before the room, so a missing background is reported even when the
    // room is missing too. A missing room alone gives -1 without a message.
    if (!Background_Exists(background)) {
        Error_ReportRuntime("Background does not exist.", false);
        return;
    }
    CRoom* r = RoomArg(args);
    if (r == nullptr) return;
    Result_Real(result, r->AddTileData(background, KTGetInt32(args, 2), KTGetInt32(args, 3), KTGetInt32(args, 4),
                                       KTGetInt32(args, 5), KTGetInt32(args, 6), KTGetInt32(args, 7),
                                       KTGetInt32(args, 8), xscale, yscale, colour));
}

// Scale 1 and full colour, the same value the extended form builds for an alpha of 1.
BUILTIN(F_RoomTileAdd) { TileAdd(result, args, 1.0f, 1.0f, 0xFFFFFFFFu); }

BUILTIN(F_RoomTileAddExt)
{
    // The clamp has to come before the conversion. An alpha of 2 would give 510, whose upper bit
    // is lost in the shift and leaves 254, and a negative float has no defined conversion to
    // unsigned.
    const float alpha = std::clamp(KTGetFloat(args, 11), 0.0f, 1.0f);
    // Alpha goes in the top byte above three full colour bytes: 0.5 gives 127.5, cut to 127, so
    // the colour is 0x7FFFFFFF.
    const uint32_t colour = 0x00FFFFFFu | (static_cast<uint32_t>(alpha * 255.0f) << 24);
    TileAdd(result, args, KTGetFloat(args, 9), KTGetFloat(args, 10), colour);
}

BUILTIN(F_RoomTileClear)
{
    if (CRoom* r = RoomArg(args)) r->ClearStoredTiles();
}

}  // namespace

// The last value of each row is the number of arguments and has to cover the highest one its
// function reads: font_add reads 0 to 5 and is registered with 6.
void Resource_RegisterFonts()
{
    FUNCTION_REGISTER("font_exists", F_FontExists, 1);
    FUNCTION_REGISTER("font_get_name", F_FontGetName, 1);
    FUNCTION_REGISTER("font_name", F_FontGetName, 1);
    FUNCTION_REGISTER("font_get_fontname", F_FontGetFontname, 1);
    // The outer parentheses keep the comma between the template arguments from splitting the
    // macro's own arguments. Rows with a single template argument do without them.
    FUNCTION_REGISTER("font_get_size", (F_FontGet<FontSize, 0>), 1);
    FUNCTION_REGISTER("font_get_bold", (F_FontGet<FontBold, 0>), 1);
    FUNCTION_REGISTER("font_get_italic", (F_FontGet<FontItalic, 0>), 1);
    // First and last answer -1 for a missing font, which stays distinct from a font whose range
    // starts at 0.
    FUNCTION_REGISTER("font_get_first", (F_FontGet<FontFirst, -1>), 1);
    FUNCTION_REGISTER("font_get_last", (F_FontGet<FontLast, -1>), 1);
    FUNCTION_REGISTER("font_add", F_FontAdd, 6);
    FUNCTION_REGISTER("font_add_sprite", F_FontAddSprite, 4);
    FUNCTION_REGISTER("font_add_sprite_ext", F_FontAddSpriteExt, 4);
    FUNCTION_REGISTER("font_replace_sprite", F_FontReplaceSprite, 5);
    FUNCTION_REGISTER("font_replace_sprite_ext", F_FontReplaceSpriteExt, 5);
    FUNCTION_REGISTER("font_delete", F_FontDelete, 1);
    FUNCTION_REGISTER("font_add_enable_aa", F_FontAddEnableAA, 1);
    FUNCTION_REGISTER("font_add_get_enable_aa", F_FontAddGetEnableAA, 0);
    FUNCTION_REGISTER("font_set_dynamic_texture_size", F_FontSetDynamicTextureSize, 1);
    FUNCTION_REGISTER("font_get_dynamic_texture_size", F_FontGetDynamicTextureSize, 0);
}

void Resource_RegisterPaths()
{
    FUNCTION_REGISTER("path_exists", F_PathExists, 1);
    FUNCTION_REGISTER("path_get_name", F_PathGetName, 1);
    FUNCTION_REGISTER("path_name", F_PathGetName, 1);
    FUNCTION_REGISTER("path_get_length", (F_PathGet<PathLength, -1>), 1);
    // Built on F_PathGetAt and not F_PathGet, because it needs a second argument; hence the count
    // of 2 among getters of 1.
    FUNCTION_REGISTER("path_get_time", F_PathGetAt<PathTime>, 2);
    FUNCTION_REGISTER("path_get_kind", (F_PathGet<PathKind, -1>), 1);
    FUNCTION_REGISTER("path_get_closed", (F_PathGet<PathClosed, 0>), 1);
    FUNCTION_REGISTER("path_get_precision", (F_PathGet<PathPrecision, -1>), 1);
    FUNCTION_REGISTER("path_get_number", (F_PathGet<PathNumber, -1>), 1);
    FUNCTION_REGISTER("path_get_point_x", F_PathGetAt<PointX>, 2);
    FUNCTION_REGISTER("path_get_point_y", F_PathGetAt<PointY>, 2);
    FUNCTION_REGISTER("path_get_point_speed", F_PathGetAt<PointSpeed>, 2);
    FUNCTION_REGISTER("path_get_x", F_PathGetAt<PathX>, 2);
    FUNCTION_REGISTER("path_get_y", F_PathGetAt<PathY>, 2);
    FUNCTION_REGISTER("path_get_speed", F_PathGetAt<PathSpeed>, 2);
    FUNCTION_REGISTER("path_set_kind", F_PathEdit<SetKind>, 2);
    FUNCTION_REGISTER("path_set_closed", F_PathEdit<SetClosed>, 2);
    FUNCTION_REGISTER("path_set_precision", F_PathEdit<SetPrecision>, 2);
    FUNCTION_REGISTER("path_add", F_PathAdd, 0);
    FUNCTION_REGISTER("path_duplicate", F_PathDuplicate, 1);
    FUNCTION_REGISTER("path_assign", F_PathAssign, 2);
    FUNCTION_REGISTER("path_append", F_PathAppend, 2);
    FUNCTION_REGISTER("path_delete", F_PathDelete, 1);
    FUNCTION_REGISTER("path_add_point", F_PathEdit<AddPoint>, 4);
    FUNCTION_REGISTER("path_insert_point", F_PathEdit<InsertPoint>, 5);
    FUNCTION_REGISTER("path_change_point", F_PathEdit<ChangePoint>, 5);
    FUNCTION_REGISTER("path_delete_point", F_PathEdit<DeletePoint>, 2);
    // Editors that ignore their arguments are registered with 1, the path alone; the others add
    // one for each value they read.
    FUNCTION_REGISTER("path_clear_points", F_PathEdit<ClearPoints>, 1);
    FUNCTION_REGISTER("path_reverse", F_PathEdit<Reverse>, 1);
    FUNCTION_REGISTER("path_mirror", F_PathEdit<Mirror>, 1);
    FUNCTION_REGISTER("path_flip", F_PathEdit<Flip>, 1);
    FUNCTION_REGISTER("path_rotate", F_PathEdit<Rotate>, 2);
    FUNCTION_REGISTER("path_rescale", F_PathEdit<Rescale>, 3);
    FUNCTION_REGISTER("path_shift", F_PathEdit<Shift>, 3);
}

void Resource_RegisterObjects()
{
    FUNCTION_REGISTER("object_exists", F_ObjectExists, 1);
    FUNCTION_REGISTER("object_get_name", F_ObjectGetName, 1);
    FUNCTION_REGISTER("object_name", F_ObjectGetName, 1);
    FUNCTION_REGISTER("object_get_sprite", (F_ObjectGet<ObjSprite, -1>), 1);
    FUNCTION_REGISTER("object_get_mask", (F_ObjectGet<ObjMask, -1>), 1);
    FUNCTION_REGISTER("object_get_parent", (F_ObjectGet<ObjParent, -1>), 1);
    // Without the newer model the depth getter and setter exist; with it their names are not
    // registered at all. The unbraced if covers the row only while FUNCTION_REGISTER expands to a
    // single statement.
    if (!g_GameInfo.newerModel) FUNCTION_REGISTER("object_get_depth", (F_ObjectGet<ObjDepth, -1>), 1);
    FUNCTION_REGISTER("object_get_solid", (F_ObjectGet<ObjSolid, 0>), 1);
    FUNCTION_REGISTER("object_get_visible", (F_ObjectGet<ObjVisible, 0>), 1);
    FUNCTION_REGISTER("object_get_persistent", (F_ObjectGet<ObjPersistent, 0>), 1);
    FUNCTION_REGISTER("object_get_physics", (F_ObjectGet<ObjPhysics, 0>), 1);
    FUNCTION_REGISTER("object_is_ancestor", F_ObjectIsAncestor, 2);
    FUNCTION_REGISTER("object_set_sprite", F_ObjectSetSprite, 2);
    FUNCTION_REGISTER("object_set_mask", F_ObjectSetMask, 2);
    if (!g_GameInfo.newerModel) FUNCTION_REGISTER("object_set_depth", F_ObjectSetDepth, 2);
    FUNCTION_REGISTER("object_set_solid", F_ObjectSetFlag<kObjSolid>, 2);
    FUNCTION_REGISTER("object_set_visible", F_ObjectSetFlag<kObjVisible>, 2);
    FUNCTION_REGISTER("object_set_persistent", F_ObjectSetFlag<kObjPersistent>, 2);
    // The one flag setter here without a matching object_get row.
    FUNCTION_REGISTER("object_set_collisions", F_ObjectSetFlag<kObjCollisions>, 2);
    FUNCTION_REGISTER("object_set_parent", F_ObjectSetParent, 2);
    FUNCTION_REGISTER("object_add", F_ObjectAdd, 0);
    FUNCTION_REGISTER("object_delete", F_ObjectDelete, 1);
    FUNCTION_REGISTER("object_event_clear", F_ObjectEventClear, 3);
    FUNCTION_REGISTER("object_event_add", F_ObjectEventAdd, 4);
}

void Resource_RegisterRooms()
{
    FUNCTION_REGISTER("room_exists", F_RoomExists, 1);
    FUNCTION_REGISTER("room_get_name", F_RoomGetName, 1);
    FUNCTION_REGISTER("room_name", F_RoomGetName, 1);
    FUNCTION_REGISTER("room_set_width", F_RoomSetWidth, 2);
    FUNCTION_REGISTER("room_set_height", F_RoomSetHeight, 2);
    FUNCTION_REGISTER("room_set_caption", F_RoomSetCaption, 2);
    FUNCTION_REGISTER("room_set_persistent", F_RoomSetPersistent, 2);
    FUNCTION_REGISTER("room_set_code", F_RoomSetCode, 2);
    FUNCTION_REGISTER("room_set_background_colour", F_RoomSetBackgroundColour, 3);
    FUNCTION_REGISTER("room_set_background_color", F_RoomSetBackgroundColour, 3);
    FUNCTION_REGISTER("room_set_background", F_RoomSetBackground, 12);
    // The older model sets a whole view in one call of 16 arguments. The newer one has the
    // viewport and camera built-ins instead, so a game never sees both sets.
    if (!g_GameInfo.newerModel) FUNCTION_REGISTER("room_set_view", F_RoomSetView, 16);
    if (g_GameInfo.newerModel) {
        FUNCTION_REGISTER("room_set_viewport", F_RoomSetViewport, 7);
        FUNCTION_REGISTER("room_get_viewport", F_RoomGetViewport, 2);
        FUNCTION_REGISTER("room_get_camera", F_RoomGetCamera, 2);
        FUNCTION_REGISTER("room_set_camera", F_RoomSetCamera, 3);
    }
    FUNCTION_REGISTER("room_set_view_enabled", F_RoomSetViewEnabled, 2);
    FUNCTION_REGISTER("room_add", F_RoomAdd, 0);
    FUNCTION_REGISTER("room_duplicate", F_RoomDuplicate, 1);
    FUNCTION_REGISTER("room_assign", F_RoomAssign, 2);
    FUNCTION_REGISTER("room_instance_add", F_RoomInstanceAdd, 4);
    FUNCTION_REGISTER("room_instance_clear", F_RoomInstanceClear, 1);
    FUNCTION_REGISTER("room_tile_add", F_RoomTileAdd, 9);
    // The nine arguments of room_tile_add, followed by the two scales and the alpha.
    FUNCTION_REGISTER("room_tile_add_ext", F_RoomTileAddExt, 12);
    FUNCTION_REGISTER("room_tile_clear", F_RoomTileClear, 1);
}
