// The action family (InitFunctions_Action): registration, the relative flag,
// and the actions for motion, paths, instances, sprite settings, timelines,
// alarms and inherited events. The tests, score, rooms, game, sound and
// system actions are in Function_ActionGame.cpp, drawing and particles in
// Function_ActionDraw.cpp.
#include "Function/Function_Action.h"

#include "Base/Common.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Function/Function_ActionInternal.h"
#include "Function/Function_String.h"
#include "Motion/Motion_Grid.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_Command.h"
#include "Support/Support_Various.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Runs the actions that games call as built-in functions, mostly by changing the calling instance
// through its setters or a Command_ routine. One shared switch, the relative flag in
// Object_EventState, decides whether many values replace or add to the current ones, so it has to
// be set before the action that should obey it. Some work is passed on to other built-ins, looked
// up by name in the registered table, which must be filled by then. InitFunctions_Action adds the
// rows and puts the particle state declared here at its starting values.
ActionParticleState Action_Particles;

// ---- Shared helpers --------------------------------------------------------------------

bool Action_Relative() { return Object_EventState.argumentRelative; }

// The offset is added only with the flag set and an instance at hand; without an instance the
// value stays a room position. With self at x 100, a relative 32 gives 132 and an absolute 32
// stays 32.
float Action_X(CInstance* self, float x) { return Action_Relative() && self != nullptr ? x + self->m_x : x; }
float Action_Y(CInstance* self, float y) { return Action_Relative() && self != nullptr ? y + self->m_y : y; }

namespace {

// The first built-in row of a name; -1 when none. The actions call a few
// built-ins by name (particle actions may run every step), so each name's row
// is kept until the table changes.
int BuiltinRow(const char* name)
{
    // Keeps the caller's pointer, not a copy of the text, so a name given to BuiltinRow must
    // outlive the cache. String literals do.
    struct Cached
    {
        const char* name;
        int index;
    };
    static std::vector<Cached> cache;
    static const BuiltinFunctionRow* cachedTable = nullptr;
    static int cachedCount = -1;
    // A different table or row count drops all kept rows. This also keeps each cached index below
    // the current count, so the lookup below can read that row without a range check.
    if (cachedTable != g_pBuiltinFunctions || cachedCount != g_BuiltinFunctionCount) {
        cache.clear();
        cachedTable = g_pBuiltinFunctions;
        cachedCount = g_BuiltinFunctionCount;
    }
    // A kept row still of that name (a table built again may reuse the memory).
    for (const Cached& c : cache)
        if (std::strcmp(c.name, name) == 0 && std::strcmp(g_pBuiltinFunctions[c.index].name, name) == 0) return c.index;
    // Only built-in rows: a script of the same name is not what an action means.
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        // The first match wins, so with two rows of one name the later one is not reached from
        // here.
        if (std::strcmp(g_pBuiltinFunctions[i].name, name) == 0) {
            cache.push_back(Cached{name, i});
            return i;
        }
    }
    // A miss is not remembered: an unknown name walks the whole table again on each call.
    return -1;
}

}  // namespace

// Builds RValues from the arguments, calls the routine and frees the arguments again. Returns
// false, with result untouched, when no row or routine is found. With a result pointer the caller
// takes over the returned value and has to free it; with null it is freed here.
bool Action_CallBuiltin(const char* name, CInstance* self, CInstance* other, std::initializer_list<ActionArg> args,
                        RValue* result)
{
    const int index = BuiltinRow(name);
    BuiltinFunction routine = nullptr;
    if (index >= 0) Function_GetByIndex(index, nullptr, &routine, nullptr);
    // Covers both an unknown name, where routine was never filled in, and a row that gave no
    // routine.
    if (routine == nullptr) return false;
    // Sized once up front, so the elements stay in place while their addresses are handed to
    // RValue_MakeString.
    std::vector<RValue> values(args.size());
    size_t k = 0;
    for (const ActionArg& a : args) {
        if (a.isText)
            RValue_MakeString(&values[k], a.text.c_str());
        else
            values[k] = RValue_Real(a.number);
        ++k;
    }
    // Starts as undefined because a routine may write no result; the caller and RValue_Free then
    // still see a definite kind.
    RValue out;
    out.kind = uint32_t(RValueKind::Undefined);
    // The routine only borrows the arguments: they are freed right after it returns. An empty list
    // is passed as a null pointer with count 0.
    routine(out, self, other, int(values.size()), values.empty() ? nullptr : values.data());
    for (RValue& v : values)
        RValue_Free(&v);
    // Exactly one side ends up responsible for the value: it is either handed to the caller
    // unfreed or released here.
    if (result != nullptr)
        *result = out;
    else
        RValue_Free(&out);
    return true;
}

// Calls a built-in with neither self nor other, so it suits only routines that need no instance.
// The fallback none comes back both when the name is not found and when the result is not a
// number.
double Action_CallNumber(const char* name, std::initializer_list<ActionArg> args, double none)
{
    RValue out;
    if (!Action_CallBuiltin(name, nullptr, nullptr, args, &out)) return none;
    const RValueKind kind = out.Kind();
    // Only these four kinds are converted. A string or undefined result gives none instead of
    // going through RValue_ToReal.
    const bool number = kind == RValueKind::Number || kind == RValueKind::Int32 || kind == RValueKind::Int64 ||
                        kind == RValueKind::Bool;
    // Read before the free below, while the value is still held.
    const double d = number ? RValue_ToReal(&out) : none;
    RValue_Free(&out);
    return d;
}

// Turns a value into display text, with the hash conversion applied. It works on a copy because
// Support_HashToNewline takes a writable, zero-terminated buffer, which a std::string's c_str()
// does not offer.
std::string Action_ValueText(const RValue* v)
{
    std::string text = Value_ToText(v);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Support_HashToNewline(buffer.data());
    // Built up to the first zero character, so the length follows whatever the conversion left,
    // and the terminator is not part of the text.
    return std::string(buffer.data());
}

// ---- Registration and the relative flag ---------------------------------------------------

// The rows that only keep a name of older action sets.
BUILTIN(F_ActionNothing) {}

// Sets the flag that Action_Relative reads. It holds for the actions that follow, not just one,
// until it is written again.
BUILTIN(F_ActionSetRelative) { Object_EventState.argumentRelative = KTGetBool(args, 0); }

// ---- Motion ----------------------------------------------------------------------------------

namespace {

// A value for a setting: with the relative flag set, added to the current one.
float Setting(float value, float current) { return Action_Relative() ? value + current : value; }

// A text argument that may be left out: null for an undefined value.
const char* OptionalText(const RValue* args, int index)
{
    // Tested before KTGetString, so that a left-out argument is told apart from an empty string:
    // the first gives null, the second a pointer to empty text.
    const RValueKind kind = args[index].Kind();
    if (kind == RValueKind::Undefined || kind == RValueKind::Unset) return nullptr;
    return KTGetString(args, index);
}

}  // namespace

// Sets the speed and then a random direction among those marked '1'. The text has nine characters:
// "000001000" marks only index 5, direction 0, while "000000101" picks between 135 and 45.
BUILTIN(F_ActionMove)
{
    const char* directions = OptionalText(args, 0);
    // Runs before the check on self, so a malformed argument is reported even without an instance.
    // The exact length also keeps the indexing by k below inside the text.
    if (directions == nullptr || std::strlen(directions) != 9) {
        Error_ReportRuntime("Wrong argument to action_move().", false);
        return;
    }
    // The test for a '1' is also what lets the loop below end: with none marked it would draw
    // forever.
    if (self == nullptr || std::strchr(directions, '1') == nullptr) return;
    // Applied before the draw, relative to the present speed if the flag is set; picking the
    // middle direction overrides it with 0.
    self->SetSpeed(Setting(KTGetFloat(args, 1), self->m_speed));
    // The nine characters are the keypad's directions, bottom row first; the
    // middle one stops.
    static constexpr float kDirection[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    uint32_t k = 0;
    do {
        // Draws again until a marked direction comes up, so the number of random values used
        // varies from call to call.
        k = Random_Int(9);
    } while (directions[k] != '1');
    // The table's entry for index 4 is only a filler, since this branch returns before it is read.
    // The stop is absolute, even with the relative flag set.
    if (k == 4) {
        self->SetDirection(0);
        self->SetSpeed(0);
        return;
    }
    self->SetDirection(kDirection[k]);
}

// With the flag set, direction and speed go to AddMotion together as one motion, rather than each
// being added to its current value as Setting would do. Otherwise both are replaced.
BUILTIN(F_ActionSetMotion)
{
    if (self == nullptr) return;
    const float direction = KTGetFloat(args, 0), speed = KTGetFloat(args, 1);
    if (Action_Relative()) {
        self->AddMotion(direction, speed);
        return;
    }
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

// Goes through the setter rather than writing m_hspeed, as the instance also keeps speed and
// direction.
BUILTIN(F_ActionSetHSpeed)
{
    if (self != nullptr) self->SetHSpeed(Setting(KTGetFloat(args, 0), self->m_hspeed));
}

BUILTIN(F_ActionSetVSpeed)
{
    if (self != nullptr) self->SetVSpeed(Setting(KTGetFloat(args, 0), self->m_vspeed));
}

// The flag applies to both values alike. A relative direction of 90 on a current 180 passes 270 to
// the setter, and the strength is summed in the same way.
BUILTIN(F_ActionSetGravity)
{
    if (self == nullptr) return;
    const float direction = KTGetFloat(args, 0), gravity = KTGetFloat(args, 1);
    self->SetGravityDirection(Setting(direction, self->GravityDirection()));
    self->SetGravity(Setting(gravity, self->Gravity()));
}

BUILTIN(F_ActionSetFriction)
{
    if (self != nullptr) self->SetFriction(Setting(KTGetFloat(args, 0), self->Friction()));
}

// Negates the current horizontal speed whatever the relative flag says; the vertical speed is not
// passed or read.
BUILTIN(F_ActionReverseXDir)
{
    if (self != nullptr) self->SetHSpeed(-self->m_hspeed);
}

BUILTIN(F_ActionReverseYDir)
{
    if (self != nullptr) self->SetVSpeed(-self->m_vspeed);
}

// Only the target point follows the relative flag; the third argument, the speed, is used as
// given.
BUILTIN(F_ActionMovePoint)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    Command_MoveTowardsPoint(self, x, y, KTGetFloat(args, 2));
}

// With the flag set this is a step from the current place: (8, -4) from (100, 50) leads to (108,
// 46).
BUILTIN(F_ActionMoveTo)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    if (self != nullptr) self->SetPosition(x, y);
}

// Uses the stored start position and ignores the relative flag.
BUILTIN(F_ActionMoveStart)
{
    if (self != nullptr) self->SetPosition(self->m_xstart, self->m_ystart);
}

// The snaps are whole numbers here; the placement is move_random's.
BUILTIN(F_ActionMoveRandom)
{
    const int hsnap = KTGetInt32(args, 0), vsnap = KTGetInt32(args, 1);
    Action_CallBuiltin("move_random", self, other, {double(hsnap), double(vsnap)});
}

BUILTIN(F_ActionSnap) { Command_MoveSnap(self, KTGetFloat(args, 0), KTGetFloat(args, 1)); }

// 0 turns on the first of the two switches, 1 the second and 2 both. Any other number leaves both
// off.
BUILTIN(F_ActionWrap)
{
    const int direction = KTGetInt32(args, 0);
    Command_MoveWrap(self, direction == 0 || direction == 2, direction == 1 || direction == 2);
}

BUILTIN(F_ActionMoveContact)
{
    const float direction = KTGetFloat(args, 0), maximum = KTGetFloat(args, 1);
    Command_MoveContact(self, direction, maximum, KTGetBool(args, 2));
}

BUILTIN(F_ActionBounce) { Command_MoveBounce(self, KTGetBool(args, 0), KTGetBool(args, 1)); }

// ---- Paths and steps -------------------------------------------------------------------------

BUILTIN(F_ActionPath)
{
    // The arguments are read into locals before self is tested. The relative flag has no part
    // here; the fourth argument decides how the path is placed.
    const int path = KTGetInt32(args, 0);
    const float speed = KTGetFloat(args, 1);
    const int endAction = KTGetInt32(args, 2);
    const bool absolute = KTGetBool(args, 3);
    // StartPath takes the opposite sense of the fourth argument, hence the negation; without it
    // the two placements would swap. Scale 1 and orientation 0 leave the path as it was drawn.
    if (self != nullptr) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

BUILTIN(F_ActionPathEnd)
{
    // Ending uses StartPath too, with -1 in place of a path index and a speed of 0.
    if (self != nullptr) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// A relative value adds to the current position, and an instance with no path record counts as
// being at 0. So 0.25 gives 0.75 from 0.5, and 0.25 without a record.
BUILTIN(F_ActionPathPosition)
{
    if (self == nullptr) return;
    const PathTimelineState* record = self->PathTimeline();
    self->SetPathPosition(Setting(KTGetFloat(args, 0), record != nullptr ? record->pathPosition : 0.0f));
}

BUILTIN(F_ActionPathSpeed)
{
    if (self == nullptr) return;
    // PathTimeline() may return null and is used for reading; GetPathTimeline() supplies the
    // record to write to. The old speed is read first, so the sum is complete before the write.
    const PathTimelineState* record = self->PathTimeline();
    const float speed = Setting(KTGetFloat(args, 0), record != nullptr ? record->pathSpeed : 0.0f);
    self->GetPathTimeline()->pathSpeed = speed;
}

BUILTIN(F_ActionLinearStep)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    const float step = KTGetFloat(args, 2);
    const bool all = KTGetBool(args, 3);
    if (self != nullptr) Motion_LinearStep(self, x, y, step, -3, all);
}

BUILTIN(F_ActionPotentialStep)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    const float step = KTGetFloat(args, 2);
    // Only values above zero count as true here, so -1 is the same as 0.
    const bool all = KTGetInt32(args, 3) > 0;
    if (self != nullptr) Motion_PotentialStep(self, x, y, step, -3, all);
}

// ---- Instances ---------------------------------------------------------------------------------

namespace {

void ReportMissingObject(int object)
{
    char message[256];
    // The fixed text plus the longest int, 11 characters, fits well within the buffer.
    std::snprintf(message, sizeof message, "Creating instance for non-existing object: %d", object);
    Error_ReportRuntime(message, false);
}

// A new instance of an existing object at (x, y) with its pre-create and
// create events performed; with motion, its speed and direction are set
// before those events run.
void CreateWithEvents(int object, float x, float y, bool withMotion, float speed, float direction)
{
    // Without a current room nothing is created and no error is reported.
    if (Run_Room == nullptr) return;
    CInstance* created = Run_Room->CreateInstance(x, y, object);
    if (created == nullptr) return;
    if (withMotion) {
        created->SetSpeed(speed);
        created->SetDirection(direction);
    }
    // The new instance is passed as both self and other, so its events do not see the instance
    // that ran the action as other.
    PerformEventInstance(created, created, ev_pre_create, 0);
    PerformEventInstance(created, created, ev_create, 0);
    // Set only once both events have returned, so code that runs inside them does not yet find
    // this flag set from here.
    created->m_flags |= INSTANCE_CREATED;
}

}  // namespace

BUILTIN(F_ActionCreateObject)
{
    const int object = KTGetInt32(args, 0);
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2);
    // Checked before anything is created; an unknown index is reported with its number and the
    // action ends.
    if (!Object_Exists(object)) return ReportMissingObject(object);
    CreateWithEvents(object, Action_X(self, x), Action_Y(self, y), false, 0, 0);
}

BUILTIN(F_ActionCreateObjectMotion)
{
    const int object = KTGetInt32(args, 0);
    const float x = KTGetFloat(args, 1), y = KTGetFloat(args, 2);
    // Speed and direction are taken as given, even with the relative flag set; the flag moves only
    // the position.
    const float speed = KTGetFloat(args, 3), direction = KTGetFloat(args, 4);
    if (!Object_Exists(object)) return ReportMissingObject(object);
    CreateWithEvents(object, Action_X(self, x), Action_Y(self, y), true, speed, direction);
}

// Creates one of up to four objects at random. Slots naming no existing object are passed over,
// and an object listed twice holds two slots: with 5, 5, 7 and -1, where 5 and 7 exist, object 5
// fills two of the three usable ones.
BUILTIN(F_ActionCreateObjectRandom)
{
    int objects[4];
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        objects[k] = KTGetInt32(args, k);
        any = any || Object_Exists(objects[k]);
    }
    const float x = KTGetFloat(args, 4), y = KTGetFloat(args, 5);
    // Ends quietly, unlike the other create actions, which report a missing object. It also keeps
    // the draw below from looping forever.
    if (!any) return;
    uint32_t k = 0;
    do {
        k = Random_Int(4);
    } while (!Object_Exists(objects[k]));
    CreateWithEvents(objects[k], Action_X(self, x), Action_Y(self, y), false, 0, 0);
}

BUILTIN(F_ActionChangeObject) { Command_InstanceChange(self, KTGetInt32(args, 0), KTGetBool(args, 1)); }

// Instance_Destroy skips an instance whose destroy has begun already.
BUILTIN(F_ActionKillObject) { Instance_Destroy(self); }

// Acts on a place rather than on self, which serves only as the origin when the flag is set.
BUILTIN(F_ActionKillPosition)
{
    const float x = Action_X(self, KTGetFloat(args, 0)), y = Action_Y(self, KTGetFloat(args, 1));
    Command_PositionDestroy(x, y);
}

BUILTIN(F_ActionInherited)
{
    CObject* owner = Object_Get(Object_EventState.currentObject);
    // Object_EventState.currentObject, not self's own object, is the starting point, so in an
    // event that is itself inherited the search goes on from the object whose code is running.
    // Without a parent the action does nothing.
    if (self == nullptr || owner == nullptr || Object_Get(owner->m_parentIndex) == nullptr) return;
    Direct_EventInherited(self, other);
}

// ---- Sprite settings ------------------------------------------------------------------------------

BUILTIN(F_ActionSetSprite)
{
    const int sprite = KTGetInt32(args, 0);
    const float scale = KTGetFloat(args, 1);
    if (self == nullptr) return;
    Command_SetSprite(self, sprite);
    // Zero or a negative scale means leave the scaling alone, so 0 changes only the sprite.
    if (scale > 0.0f) {
        self->SetImageXScale(scale);
        self->SetImageYScale(scale);
    }
}

BUILTIN(F_ActionSpriteSet)
{
    const int sprite = KTGetInt32(args, 0);
    const float subimage = KTGetFloat(args, 1), speed = KTGetFloat(args, 2);
    if (self == nullptr) return;
    Command_SetSprite(self, sprite);
    // A negative subimage keeps the image index as it stands after the sprite change. The speed
    // below has no such exception and is written in each case.
    if (subimage >= 0.0f) self->m_imageIndex = subimage;
    self->m_imageSpeed = speed;
}

BUILTIN(F_ActionSpriteTransform)
{
    const float xscale = KTGetFloat(args, 0), yscale = KTGetFloat(args, 1), angle = KTGetFloat(args, 2);
    const int mirror = KTGetInt32(args, 3);
    if (self == nullptr) return;
    self->SetImageXScale(xscale);
    self->SetImageYScale(yscale);
    self->SetImageAngle(angle);
    // Mirror 1 flips x, 2 flips y and 3 both; other values flip neither. It negates the argument,
    // not the current scale, so repeating the action does not flip back: xscale 2 with mirror 1
    // gives -2 each time.
    if (mirror == 1 || mirror == 3) self->SetImageXScale(-xscale);
    if (mirror == 2 || mirror == 3) self->SetImageYScale(-yscale);
}

BUILTIN(F_ActionSpriteColour)
{
    const auto colour = uint32_t(KTGetInt32(args, 0));
    const float alpha = KTGetFloat(args, 1);
    if (self == nullptr) return;
    self->m_imageBlend = colour;
    // The blend and alpha fields are written directly, with no setter in between, so
    // UpdateSimpleDraw has to follow each write.
    self->UpdateSimpleDraw();
    self->m_imageAlpha = alpha;
    self->UpdateSimpleDraw();
}

// ---- Timelines and alarms ----------------------------------------------------------------------------

namespace {

// Changes just the given bits and leaves the other instance flags as they are.
void SetFlag(CInstance* self, uint32_t flag, bool on)
{
    if (on)
        self->m_flags |= flag;
    else
        self->m_flags &= ~flag;
}

}  // namespace

// Selects a timeline and sets it running at once. The loop flag and the speed keep their earlier
// values.
BUILTIN(F_ActionSetTimeline)
{
    const int timeline = KTGetInt32(args, 0);
    const float position = KTGetFloat(args, 1);
    if (self == nullptr) return;
    self->SetTimelineIndex(timeline);
    self->GetPathTimeline()->timelinePosition = position;
    SetFlag(self, INSTANCE_TIMELINE_RUNNING, true);
}

BUILTIN(F_ActionSetTimelinePosition)
{
    if (self == nullptr) return;
    const PathTimelineState* record = self->PathTimeline();
    // With no record yet, a relative set counts from -1: a relative 5 then gives 4. An absolute
    // value ignores the record.
    const float position = Setting(KTGetFloat(args, 0), record != nullptr ? record->timelinePosition : -1.0f);
    self->GetPathTimeline()->timelinePosition = position;
}

BUILTIN(F_ActionSetTimelineSpeed)
{
    if (self == nullptr) return;
    const PathTimelineState* record = self->PathTimeline();
    // An absent record counts as -1 here as well, so a relative 2 gives 1.
    const float speed = Setting(KTGetFloat(args, 0), record != nullptr ? record->timelineSpeed : -1.0f);
    self->GetPathTimeline()->timelineSpeed = speed;
}

BUILTIN(F_ActionTimelineSet)
{
    const int timeline = KTGetInt32(args, 0);
    const float position = KTGetFloat(args, 1);
    const int start = KTGetInt32(args, 2), loop = KTGetInt32(args, 3);
    if (self == nullptr) return;
    self->SetTimelineIndex(timeline);
    self->GetPathTimeline()->timelinePosition = position;
    // The start choice is "start now" (0) or "don't start".
    SetFlag(self, INSTANCE_TIMELINE_RUNNING, start == 0);
    // Loop is on only for exactly 1. Any other value clears the flag, so a loop set earlier does
    // not carry over.
    SetFlag(self, INSTANCE_TIMELINE_LOOP, loop == 1);
}

BUILTIN(F_ActionTimelineStart)
{
    if (self != nullptr) SetFlag(self, INSTANCE_TIMELINE_RUNNING, true);
}

// Clears only the running flag. The position stays, so action_timeline_start goes on from the same
// place.
BUILTIN(F_ActionTimelinePause)
{
    if (self != nullptr) SetFlag(self, INSTANCE_TIMELINE_RUNNING, false);
}

BUILTIN(F_ActionTimelineStop)
{
    if (self == nullptr) return;
    // This is what sets stop apart from pause: a later start begins again at 0.
    self->GetPathTimeline()->timelinePosition = 0.0f;
    SetFlag(self, INSTANCE_TIMELINE_RUNNING, false);
}

BUILTIN(F_ActionSetAlarm)
{
    int steps = KTGetInt32(args, 0);
    const int alarm = KTGetInt32(args, 1);
    if (self == nullptr) return;
    // A relative set counts from the alarm's steps only while it runs.
    if (Action_Relative() && self->GetAlarm(alarm) >= 0) steps = int(uint32_t(steps) + uint32_t(self->GetAlarm(alarm)));
    // An alarm with 10 steps left and a relative 5 becomes 15; one at -1 is simply set to 5. The
    // sum above is made in unsigned arithmetic, so a very large total wraps instead of overflowing
    // a signed int.
    self->SetAlarm(alarm, steps);
}

// ---- Registration -------------------------------------------------------------------------------------

void InitFunctions_Action()
{
    // Replaces the whole state, so nothing from an earlier registration stays behind, and then
    // starts the system index at -1.
    Action_Particles = ActionParticleState{};
    Action_Particles.system = -1;

    // The empty routine reads no argument, so it needs no padding and is one routine for all.
    Function_Register(NameKey("action_path_old"), F_ActionNothing, 3);
    // The last number is the argument count. The routines above read their arguments by fixed
    // index without looking at how many were given, so one that reads a further argument needs its
    // count raised here too.
    FUNCTION_REGISTER("action_set_sprite", F_ActionSetSprite, 2);
    // Giving such a name a real routine that reads arguments means moving it to FUNCTION_REGISTER,
    // which the other rows use.
    Function_Register(NameKey("action_draw_font"), F_ActionNothing, 1);
    Function_Register(NameKey("action_draw_font_old"), F_ActionNothing, 6);
    Function_Register(NameKey("action_fill_color"), F_ActionNothing, 1);
    Function_Register(NameKey("action_fill_colour"), F_ActionNothing, 1);
    Function_Register(NameKey("action_line_color"), F_ActionNothing, 1);
    Function_Register(NameKey("action_line_colour"), F_ActionNothing, 1);
    // Only the name is kept; action_highscore_show and action_highscore_clear below have working
    // routines.
    Function_Register(NameKey("action_highscore"), F_ActionNothing, 0);
    FUNCTION_REGISTER("action_set_relative", F_ActionSetRelative, 1);
    FUNCTION_REGISTER("action_move", F_ActionMove, 2);
    FUNCTION_REGISTER("action_set_motion", F_ActionSetMotion, 2);
    FUNCTION_REGISTER("action_set_hspeed", F_ActionSetHSpeed, 1);
    FUNCTION_REGISTER("action_set_vspeed", F_ActionSetVSpeed, 1);
    FUNCTION_REGISTER("action_set_gravity", F_ActionSetGravity, 2);
    FUNCTION_REGISTER("action_set_friction", F_ActionSetFriction, 1);
    FUNCTION_REGISTER("action_move_point", F_ActionMovePoint, 3);
    FUNCTION_REGISTER("action_move_to", F_ActionMoveTo, 2);
    FUNCTION_REGISTER("action_move_start", F_ActionMoveStart, 0);
    FUNCTION_REGISTER("action_move_random", F_ActionMoveRandom, 2);
    FUNCTION_REGISTER("action_snap", F_ActionSnap, 2);
    FUNCTION_REGISTER("action_wrap", F_ActionWrap, 1);
    FUNCTION_REGISTER("action_reverse_xdir", F_ActionReverseXDir, 0);
    FUNCTION_REGISTER("action_reverse_ydir", F_ActionReverseYDir, 0);
    FUNCTION_REGISTER("action_move_contact", F_ActionMoveContact, 3);
    FUNCTION_REGISTER("action_bounce", F_ActionBounce, 2);
    FUNCTION_REGISTER("action_path", F_ActionPath, 4);
    FUNCTION_REGISTER("action_path_end", F_ActionPathEnd, 0);
    FUNCTION_REGISTER("action_path_position", F_ActionPathPosition, 1);
    FUNCTION_REGISTER("action_path_speed", F_ActionPathSpeed, 1);
    FUNCTION_REGISTER("action_linear_step", F_ActionLinearStep, 4);
    FUNCTION_REGISTER("action_potential_step", F_ActionPotentialStep, 4);
    FUNCTION_REGISTER("action_kill_object", F_ActionKillObject, 0);
    FUNCTION_REGISTER("action_create_object", F_ActionCreateObject, 3);
    FUNCTION_REGISTER("action_create_object_motion", F_ActionCreateObjectMotion, 5);
    FUNCTION_REGISTER("action_create_object_random", F_ActionCreateObjectRandom, 6);
    FUNCTION_REGISTER("action_change_object", F_ActionChangeObject, 2);
    FUNCTION_REGISTER("action_kill_position", F_ActionKillPosition, 2);
    FUNCTION_REGISTER("action_sprite_set", F_ActionSpriteSet, 3);
    FUNCTION_REGISTER("action_sprite_transform", F_ActionSpriteTransform, 4);
    // Both spellings share one routine, so a change to it reaches both names. Their argument
    // counts must stay equal.
    FUNCTION_REGISTER("action_sprite_color", F_ActionSpriteColour, 2);
    FUNCTION_REGISTER("action_sprite_colour", F_ActionSpriteColour, 2);
    FUNCTION_REGISTER("action_sound", F_ActionSound, 2);
    FUNCTION_REGISTER("action_end_sound", F_ActionEndSound, 1);
    FUNCTION_REGISTER("action_if_sound", F_ActionIfSound, 1);
    FUNCTION_REGISTER("action_another_room", F_ActionAnotherRoom, 1);
    FUNCTION_REGISTER("action_current_room", F_ActionCurrentRoom, 0);
    FUNCTION_REGISTER("action_previous_room", F_ActionPreviousRoom, 0);
    FUNCTION_REGISTER("action_next_room", F_ActionNextRoom, 0);
    FUNCTION_REGISTER("action_if_previous_room", F_ActionIfPreviousRoom, 0);
    FUNCTION_REGISTER("action_if_next_room", F_ActionIfNextRoom, 0);
    FUNCTION_REGISTER("action_set_alarm", F_ActionSetAlarm, 2);
    FUNCTION_REGISTER("action_sleep", F_ActionSleep, 2);
    FUNCTION_REGISTER("action_set_timeline", F_ActionSetTimeline, 2);
    FUNCTION_REGISTER("action_set_timeline_position", F_ActionSetTimelinePosition, 1);
    FUNCTION_REGISTER("action_set_timeline_speed", F_ActionSetTimelineSpeed, 1);
    FUNCTION_REGISTER("action_timeline_set", F_ActionTimelineSet, 4);
    FUNCTION_REGISTER("action_timeline_start", F_ActionTimelineStart, 0);
    FUNCTION_REGISTER("action_timeline_pause", F_ActionTimelinePause, 0);
    FUNCTION_REGISTER("action_timeline_stop", F_ActionTimelineStop, 0);
    FUNCTION_REGISTER("action_message", F_ActionMessage, 1);
    FUNCTION_REGISTER("action_show_info", F_ActionShowInfo, 0);
    FUNCTION_REGISTER("action_show_video", F_ActionShowVideo, 3);
    FUNCTION_REGISTER("action_end_game", F_ActionEndGame, 0);
    FUNCTION_REGISTER("action_restart_game", F_ActionRestartGame, 0);
    FUNCTION_REGISTER("action_save_game", F_ActionSaveGame, 1);
    FUNCTION_REGISTER("action_load_game", F_ActionLoadGame, 1);
    FUNCTION_REGISTER("action_replace_sprite", F_ActionReplaceSprite, 3);
    FUNCTION_REGISTER("action_replace_sound", F_ActionReplaceSound, 2);
    FUNCTION_REGISTER("action_replace_background", F_ActionReplaceBackground, 2);
    FUNCTION_REGISTER("action_if_empty", F_ActionIfEmpty, 3);
    FUNCTION_REGISTER("action_if_collision", F_ActionIfCollision, 3);
    FUNCTION_REGISTER("action_if", F_ActionIf, 1);
    FUNCTION_REGISTER("action_if_number", F_ActionIfNumber, 3);
    FUNCTION_REGISTER("action_if_object", F_ActionIfObject, 3);
    FUNCTION_REGISTER("action_if_question", F_ActionIfQuestion, 1);
    FUNCTION_REGISTER("action_if_dice", F_ActionIfDice, 1);
    FUNCTION_REGISTER("action_if_mouse", F_ActionIfMouse, 1);
    FUNCTION_REGISTER("action_if_aligned", F_ActionIfAligned, 2);
    FUNCTION_REGISTER("action_execute_script", F_ActionExecuteScript, 6);
    FUNCTION_REGISTER("action_inherited", F_ActionInherited, 0);
    FUNCTION_REGISTER("action_if_variable", F_ActionIfVariable, 3);
    FUNCTION_REGISTER("action_draw_variable", F_ActionDrawVariable, 3);
    FUNCTION_REGISTER("action_set_score", F_ActionSetScore, 1);
    FUNCTION_REGISTER("action_if_score", F_ActionIfScore, 2);
    FUNCTION_REGISTER("action_draw_score", F_ActionDrawScore, 3);
    FUNCTION_REGISTER("action_highscore_show", F_ActionHighscoreShow, 11);
    FUNCTION_REGISTER("action_highscore_clear", F_ActionHighscoreClear, 0);
    FUNCTION_REGISTER("action_set_life", F_ActionSetLife, 1);
    FUNCTION_REGISTER("action_if_life", F_ActionIfLife, 2);
    FUNCTION_REGISTER("action_draw_life", F_ActionDrawLife, 3);
    FUNCTION_REGISTER("action_draw_life_images", F_ActionDrawLifeImages, 3);
    FUNCTION_REGISTER("action_set_health", F_ActionSetHealth, 1);
    FUNCTION_REGISTER("action_if_health", F_ActionIfHealth, 2);
    FUNCTION_REGISTER("action_draw_health", F_ActionDrawHealth, 6);
    FUNCTION_REGISTER("action_set_caption", F_ActionSetCaption, 6);
    FUNCTION_REGISTER("action_partsyst_create", F_ActionPartsystCreate, 1);
    FUNCTION_REGISTER("action_partsyst_destroy", F_ActionPartsystDestroy, 0);
    FUNCTION_REGISTER("action_partsyst_clear", F_ActionPartsystClear, 0);
    FUNCTION_REGISTER("action_parttype_create_old", F_ActionParttypeCreateOld, 6);
    FUNCTION_REGISTER("action_parttype_create", F_ActionParttypeCreate, 6);
    FUNCTION_REGISTER("action_parttype_color", F_ActionParttypeColour, 6);
    FUNCTION_REGISTER("action_parttype_colour", F_ActionParttypeColour, 6);
    FUNCTION_REGISTER("action_parttype_life", F_ActionParttypeLife, 3);
    FUNCTION_REGISTER("action_parttype_speed", F_ActionParttypeSpeed, 6);
    FUNCTION_REGISTER("action_parttype_gravity", F_ActionParttypeGravity, 3);
    FUNCTION_REGISTER("action_parttype_secondary", F_ActionParttypeSecondary, 5);
    FUNCTION_REGISTER("action_partemit_create", F_ActionPartemitCreate, 6);
    FUNCTION_REGISTER("action_partemit_destroy", F_ActionPartemitDestroy, 1);
    FUNCTION_REGISTER("action_partemit_burst", F_ActionPartemitBurst, 3);
    FUNCTION_REGISTER("action_partemit_stream", F_ActionPartemitStream, 3);
    FUNCTION_REGISTER("action_cd_play", F_ActionCdPlay, 2);
    FUNCTION_REGISTER("action_cd_stop", F_ActionCdStop, 0);
    FUNCTION_REGISTER("action_cd_pause", F_ActionCdPause, 0);
    FUNCTION_REGISTER("action_cd_resume", F_ActionCdResume, 0);
    FUNCTION_REGISTER("action_cd_present", F_ActionCdPresent, 0);
    FUNCTION_REGISTER("action_cd_playing", F_ActionCdPlaying, 0);
    FUNCTION_REGISTER("action_set_cursor", F_ActionSetCursor, 2);
    FUNCTION_REGISTER("action_webpage", F_ActionWebpage, 1);
    FUNCTION_REGISTER("action_draw_sprite", F_ActionDrawSprite, 4);
    FUNCTION_REGISTER("action_draw_background", F_ActionDrawBackground, 4);
    FUNCTION_REGISTER("action_draw_text", F_ActionDrawText, 3);
    FUNCTION_REGISTER("action_draw_text_transformed", F_ActionDrawTextTransformed, 6);
    FUNCTION_REGISTER("action_draw_rectangle", F_ActionDrawRectangle, 5);
    FUNCTION_REGISTER("action_draw_gradient_hor", F_ActionDrawGradientHor, 6);
    FUNCTION_REGISTER("action_draw_gradient_vert", F_ActionDrawGradientVert, 6);
    FUNCTION_REGISTER("action_draw_ellipse", F_ActionDrawEllipse, 5);
    FUNCTION_REGISTER("action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6);
    FUNCTION_REGISTER("action_draw_line", F_ActionDrawLine, 4);
    FUNCTION_REGISTER("action_draw_arrow", F_ActionDrawArrow, 5);
    // Another pair of spellings with one routine; a name added in one spelling needs its twin row
    // as well.
    FUNCTION_REGISTER("action_color", F_ActionColour, 1);
    FUNCTION_REGISTER("action_colour", F_ActionColour, 1);
    FUNCTION_REGISTER("action_font", F_ActionFont, 2);
    FUNCTION_REGISTER("action_fullscreen", F_ActionFullscreen, 1);
    FUNCTION_REGISTER("action_snapshot", F_ActionSnapshot, 1);
    FUNCTION_REGISTER("action_effect", F_ActionEffect, 6);
}
