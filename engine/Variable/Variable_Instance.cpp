// The built-in instance variables: position, motion, sprite and image, path and
// timeline state, bounding box, physics properties and a few event values.
#include "Code/Code_Error.h"
#include "Collision/Collision_Tree.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Networking/Http_Queue.h"
#include "Physics/Physics.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Sprite/Sprite_Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Common.h"

#include <cmath>
#include <cstdio>

using namespace VariableRows;

namespace {
// Expands to a declaration followed by a separate `if`, so it has to stand on its own at the top
// of a braced function body that returns bool. The variable it declares stays in scope for the
// rest of that body. When AsInstance yields null, the accessor returns false before it touches
// `out` or any field, which is why it comes first in the accessors that work on an instance.
#define INSTANCE_OR_FAIL(name)                                                                                         \
    CInstance* name = AsInstance(self);                                                                                \
    if (name == nullptr) return false

// ---- position and motion ----
bool Get_x(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_x);
}
bool Set_x(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // Moves through SetPosition instead of storing m_x, with the current y passed back in so that
    // only one axis changes. The number is narrowed to float first, so digits beyond float
    // precision are lost. Set_y mirrors this.
    i->SetPosition((float)Number(v), i->m_y);
    return true;
}
bool Get_y(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_y);
}
bool Set_y(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetPosition(i->m_x, (float)Number(v));
    return true;
}

// Generates a getter and setter for a field that can simply be stored. The setter does nothing
// beyond the assignment: no bounding box flag, no collision tree call, no queueing. A field whose
// change must reach other state belongs in SETTER_ROW or in a hand-written setter instead.
#define FLOAT_FIELD_ROW(row, field)                                                                                    \
    bool Get_##row(CInstance* self, int, RValue* out)                                                                  \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        return Real(out, i->field);                                                                                    \
    }                                                                                                                  \
    bool Set_##row(CInstance* self, int, RValue* v)                                                                    \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        i->field = (float)Number(v);                                                                                   \
        return true;                                                                                                   \
    }

// The first argument is pasted into the function names, giving Get_xprevious and Set_xprevious. It
// must match the name used in the registration list at the end, because ROW builds the same
// identifiers from it.
FLOAT_FIELD_ROW(xprevious, m_xprevious)
FLOAT_FIELD_ROW(yprevious, m_yprevious)
FLOAT_FIELD_ROW(xstart, m_xstart)
FLOAT_FIELD_ROW(ystart, m_ystart)
FLOAT_FIELD_ROW(image_speed, m_imageSpeed)

// A row read by an expression on the instance and written through its setter.
#define SETTER_ROW(row, read, setter)                                                                                  \
    bool Get_##row(CInstance* self, int, RValue* out)                                                                  \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        return Real(out, i->read);                                                                                     \
    }                                                                                                                  \
    bool Set_##row(CInstance* self, int, RValue* v)                                                                    \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        i->setter((float)Number(v));                                                                                   \
        return true;                                                                                                   \
    }

#define ACCESSOR_ROW(row, getter, setter) SETTER_ROW(row, getter(), setter)

ACCESSOR_ROW(friction, Friction, SetFriction)
ACCESSOR_ROW(gravity, Gravity, SetGravity)
ACCESSOR_ROW(gravity_direction, GravityDirection, SetGravityDirection)

SETTER_ROW(hspeed, m_hspeed, SetHSpeed)
SETTER_ROW(vspeed, m_vspeed, SetVSpeed)
SETTER_ROW(direction, m_direction, SetDirection)
SETTER_ROW(speed, m_speed, SetSpeed)
SETTER_ROW(image_xscale, m_imageXScale, SetImageXScale)
SETTER_ROW(image_yscale, m_imageYScale, SetImageYScale)
SETTER_ROW(image_angle, m_imageAngle, SetImageAngle)

bool Get_in_collision_tree(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    // Reports the instance's own flag bit as 1 or 0 and does not search the tree.
    return Real(out, (i->m_flags & INSTANCE_IN_TREE) ? 1.0 : 0.0);
}
bool Get_object_index(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_objectIndex);
}
bool Get_id(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_id);
}

bool Get_alarm(CInstance* self, int index, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    // The getter and the setter pass the index through the same Slot call with the same count, so
    // a given script index reaches the same alarm in both directions.
    return Real(out, i->GetAlarm(Slot(index, INSTANCE_ALARM_COUNT)));
}
bool Set_alarm(CInstance* self, int index, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // Rounds down, not towards zero: 2.9 becomes 2 and -0.5 becomes -1. The narrowing to float
    // happens before the floor, so 2.99999999 first becomes 3.0 and gives 3, where flooring the
    // double would give 2.
    i->SetAlarm(Slot(index, INSTANCE_ALARM_COUNT), (int)std::floor((float)Number(v)));
    return true;
}

// ---- flags ----
bool Get_solid(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, (i->m_flags & INSTANCE_SOLID) ? 1 : 0);
}
bool Set_solid(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    if (RoundedF(v) != 0) {
        // Turning solid on also marks the bounding box as stale and tells the collision tree, even
        // if the instance was already solid. The off branch does neither; it only decides whether
        // the instance may leave the tree.
        i->m_flags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        CollisionTree_MarkDirty(i);
    } else {
        i->m_flags &= ~INSTANCE_SOLID;
        // Either object flag is enough to keep the instance in the tree after it stops being
        // solid. An instance without an object counts as having neither flag, and the null test
        // must stay first because the flags are read through that pointer.
        bool objectInPairs =
            i->m_pObject != nullptr && (i->m_pObject->m_flags & (kObjCollisionPair | kObjInCollisionTree));
        // Solidity is only one reason to be in the tree, so the instance is removed only when no
        // other reason remains. With KeepsAllInstances false and an object that has
        // kObjCollisionPair set, clearing solid leaves the instance where it is. With neither
        // object flag set, it is taken out.
        if (!CollisionTree_KeepsAllInstances() && !objectInPairs) CollisionTree_RemoveInstance(i);
    }
    return true;
}

// Differs from FLAG_ROW below only in how the written value is tested: RoundedF(v) != 0 here,
// Flag(v) there. The two conversions are separate helpers, so moving a row from one macro to the
// other can change which values switch it on. `bit` is used without parentheses, so pass a single
// constant: with A | B, `~bit` would expand to ~A | B.
#define FLAG_ROW_F(row, bit)                                                                                           \
    bool Get_##row(CInstance* self, int, RValue* out)                                                                  \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        return Real(out, (i->m_flags & bit) ? 1 : 0);                                                                  \
    }                                                                                                                  \
    bool Set_##row(CInstance* self, int, RValue* v)                                                                    \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        if (RoundedF(v) != 0)                                                                                          \
            i->m_flags |= bit;                                                                                         \
        else                                                                                                           \
            i->m_flags &= ~bit;                                                                                        \
        return true;                                                                                                   \
    }
FLAG_ROW_F(visible, INSTANCE_VISIBLE)
FLAG_ROW_F(persistent, INSTANCE_PERSISTENT)

#define FLAG_ROW(row, bit)                                                                                             \
    bool Get_##row(CInstance* self, int, RValue* out)                                                                  \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        return Real(out, (i->m_flags & bit) ? 1 : 0);                                                                  \
    }                                                                                                                  \
    bool Set_##row(CInstance* self, int, RValue* v)                                                                    \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        if (Flag(v))                                                                                                   \
            i->m_flags |= bit;                                                                                         \
        else                                                                                                           \
            i->m_flags &= ~bit;                                                                                        \
        return true;                                                                                                   \
    }
FLAG_ROW(timeline_running, INSTANCE_TIMELINE_RUNNING)
FLAG_ROW(timeline_loop, INSTANCE_TIMELINE_LOOP)

bool Get_depth(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_depth);
}
bool Set_depth(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    float d = (float)Number(v);
    // Writing the depth the instance already has costs nothing and does not queue it. The
    // comparison is made after narrowing to float, so 100.000000001 counts as equal to a stored
    // 100.
    if (d == i->m_depth) return true;
    i->m_depth = d;
    // The field already holds the new depth, so a script that reads it back sees the change at
    // once. Adding the instance to changeDepth records that its depth has changed; storing m_depth
    // alone would leave that list unaware of it.
    Instance_State.changeDepth.Add(i);
    return true;
}

// ---- bounding box ----
#define BBOX_ROW(row, edge)                                                                                            \
    bool Get_##row(CInstance* self, int, RValue* out)                                                                  \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        if (i->m_flags & INSTANCE_BBOX_DIRTY) i->ComputeBoundingBox();                                                 \
        return Real(out, i->m_bbox.edge);                                                                              \
    }
// These getters can modify the instance: if INSTANCE_BBOX_DIRTY is set, the box is recomputed
// before the edge is read. Setters such as Set_mask_index therefore only raise the flag, and a
// read straight after them still gives the box for the new state. Code that reads m_bbox directly
// has to make the same check.
BBOX_ROW(bbox_left, left)
BBOX_ROW(bbox_right, right)
BBOX_ROW(bbox_top, top)
BBOX_ROW(bbox_bottom, bottom)

// ---- sprite and image ----
bool Get_sprite_index(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_spriteIndex);
}
bool Set_sprite_index(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetSpriteIndex(RValue_ToInt32(v));
    return true;
}
bool Get_image_index(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    // Reads through GetImageIndex, while the setter stores m_imageIndex directly, so the value
    // read is whatever that method makes of the stored one.
    return Real(out, i->GetImageIndex());
}
bool Set_image_index(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // Stored as given, with no range check at this point: a negative frame or one past the last
    // goes into the field unchanged.
    i->m_imageIndex = (float)Number(v);
    return true;
}
bool Get_image_single(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    // Combines two fields into one value: -1 while the image speed is anything but zero, otherwise
    // the current frame. With speed 0 and frame 3 it gives 3; with speed 0.5 it gives -1 whatever
    // the frame.
    return Real(out, i->m_imageSpeed != 0.0f ? -1.0 : (double)i->GetImageIndex());
}
bool Set_image_single(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    double n = Number(v);
    // A negative value starts the animation at speed 1 and leaves the frame alone. The former
    // speed is not restored: an instance that ran at 0.5, was frozen and then gets -1 runs at 1.
    // Zero takes the other branch and freezes the instance on frame 0.
    if (n < 0.0) {
        i->m_imageSpeed = 1.0f;
    } else {
        i->m_imageSpeed = 0.0f;
        i->m_imageIndex = (float)n;
    }
    return true;
}
bool Get_image_number(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->GetImageNumber());
}

// Sprite measure rows: 0 when the sprite does not exist.
bool SpriteMeasure(CInstance* i, int which, RValue* out)
{
    int w = 0, h = 0, xo = 0, yo = 0;
    // A missing sprite is a successful read of 0, not a failure, so the getter still returns true.
    if (!Sprite_GetMeasures(i->m_spriteIndex, &w, &h, &xo, &yo)) return Real(out, 0.0);
    // The selector is 0 for width, 1 for height, 2 for x offset and 3 for y offset, matching the
    // four getters below. The default case serves 3.
    switch (which) {
    case 0:
        // The scale keeps its sign, so a sprite 32 wide with an x scale of -2 reports -64. The
        // image angle plays no part in these measures.
        return Real(out, w * i->m_imageXScale);
    case 1:
        return Real(out, h * i->m_imageYScale);
    case 2:
        return Real(out, xo * i->m_imageXScale);
    default:
        return Real(out, yo * i->m_imageYScale);
    }
}
bool Get_sprite_width(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return SpriteMeasure(i, 0, out);
}
bool Get_sprite_height(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return SpriteMeasure(i, 1, out);
}
bool Get_sprite_xoffset(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return SpriteMeasure(i, 2, out);
}
bool Get_sprite_yoffset(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return SpriteMeasure(i, 3, out);
}

bool Get_image_alpha(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_imageAlpha);
}
bool Set_image_alpha(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->m_imageAlpha = (float)Number(v);
    // UpdateSimpleDraw takes no arguments and can only see the new alpha if the field has been
    // stored first. Set_image_blend depends on the same order.
    i->UpdateSimpleDraw();
    return true;
}
bool Get_image_blend(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_imageBlend);
}
bool Set_image_blend(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // Read as an unsigned 32-bit integer instead of going through float like many of the other
    // rows. A float holds only 24 significant bits, so a value such as 0xFF000001 would not
    // survive that trip.
    i->m_imageBlend = KTGetUint32(v, 0);
    i->UpdateSimpleDraw();
    return true;
}

bool Get_mask_index(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    return Real(out, i->m_maskIndex);
}
bool Set_mask_index(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    int mask = RoundedF(v);
    // Compared after rounding, so writing the current mask again neither invalidates the box nor
    // disturbs the tree.
    if (mask != i->m_maskIndex) {
        i->m_maskIndex = mask;
        // Two separate notices are needed. The flag makes the next bbox read recompute the box,
        // and the call below tells the collision tree that this instance has changed. Dropping
        // either leaves one of them working from the old mask.
        i->m_flags |= INSTANCE_BBOX_DIRTY;
        CollisionTree_MarkDirty(i);
    }
    return true;
}

// ---- path and timeline ----
bool Get_path_index(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    // PathTimeline() is null for an instance that has no path or timeline record. That case reads
    // as -1, not as an error.
    return Real(out, i->PathTimeline() ? int(i->PathTimeline()->pathIndex) : -1);
}

// Reads one field of the path and timeline record, or reports `absent` when the instance has none,
// so the read succeeds either way. Both arms are cast to double because the fields and the
// fallback may differ in type.
#define PATH_READ(row, field, absent)                                                                                  \
    bool Get_##row(CInstance* self, int, RValue* out)                                                                  \
    {                                                                                                                  \
        INSTANCE_OR_FAIL(i);                                                                                           \
        return Real(out, i->PathTimeline() ? (double)i->PathTimeline()->field : (double)(absent));                   \
    }
// Only the getters are generated here; the setters are written out below because they go through
// different methods. Without a record the path rows read 0 and the timeline rows read -1,
// including timeline_position and timeline_speed.
PATH_READ(path_position, pathPosition, 0)
PATH_READ(path_positionprevious, pathPositionPrevious, 0)
PATH_READ(path_speed, pathSpeed, 0)
PATH_READ(path_scale, pathScale, 0)
PATH_READ(path_orientation, pathOrientation, 0)
PATH_READ(path_endaction, pathEndAction, 0)
PATH_READ(timeline_index, timelineIndex, -1)
PATH_READ(timeline_position, timelinePosition, -1)
PATH_READ(timeline_speed, timelineSpeed, -1)

bool Set_path_position(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetPathPosition((float)Number(v));
    return true;
}
bool Set_path_positionprevious(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetPathPositionPrevious((float)Number(v));
    return true;
}
bool Set_path_speed(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetPathSpeed((float)Number(v));
    return true;
}
bool Set_path_scale(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetPathScale((float)Number(v));
    return true;
}
bool Set_path_orientation(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetPathOrientation((float)Number(v));
    return true;
}
bool Set_path_endaction(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // The end action is a whole number, so it goes through RoundedF, while the other path setters
    // pass a float.
    i->SetPathEndAction(RoundedF(v));
    return true;
}
bool Set_timeline_index(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->SetTimelineIndex(RoundedF(v));
    return true;
}
bool Set_timeline_position(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // Reaches the record through GetPathTimeline(), not the PathTimeline() that the getters test
    // for null. Using the latter here would dereference null on an instance that has no record
    // yet. The speed setter below does the same.
    i->GetPathTimeline()->timelinePosition = (float)Number(v);
    return true;
}
bool Set_timeline_speed(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    i->GetPathTimeline()->timelineSpeed = (float)Number(v);
    return true;
}

// ---- event values ----
bool Get_async_load(CInstance*, int, RValue* out) { return Real(out, Event_GetAsyncLoadMap()); }
// Ignores the instance, so it also works when self is null. The value comes from the event state,
// as it does for async_load.
bool Get_event_data(CInstance*, int, RValue* out) { return Real(out, Event_GetEventDataMap()); }

// ---- physics ----
enum PhysicsRow
{
    // The enumerators travel as plain ints into Physics_GetInstanceProperty and
    // Physics_SetInstanceProperty, so their order is part of that interface. They count from 0
    // here to 27 for PHY_COL_NORMAL_Y; inserting one in the middle would shift the meaning of all
    // that follow it.
    PHY_ROTATION,
    PHY_POSITION_X,
    PHY_POSITION_Y,
    PHY_ANGULAR_VELOCITY,
    PHY_LINEAR_VELOCITY_X,
    PHY_LINEAR_VELOCITY_Y,
    PHY_SPEED_X,
    PHY_SPEED_Y,
    PHY_ANGULAR_DAMPING,
    PHY_LINEAR_DAMPING,
    PHY_BULLET,
    PHY_FIXED_ROTATION,
    PHY_ACTIVE,
    // From here to the end of the enum the rows are read-only: they are generated with PHY_ROW_R
    // and have no setter.
    PHY_MASS,
    PHY_INERTIA,
    PHY_COM_X,
    PHY_COM_Y,
    PHY_SPEED,
    PHY_DYNAMIC,
    PHY_KINEMATIC,
    PHY_SLEEPING,
    PHY_POSITION_XPREVIOUS,
    PHY_POSITION_YPREVIOUS,
    PHY_COLLISION_POINTS,
    PHY_COLLISION_X,
    PHY_COLLISION_Y,
    PHY_COL_NORMAL_X,
    PHY_COL_NORMAL_Y,
};

bool PhysicsRead(CInstance* self, int row, int index, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    // The old value is released before it is overwritten, since replacing it first would lose
    // whatever it held. Presetting undefined gives the read a defined result even if the property
    // call writes nothing, and the function returns true in either case.
    RValue_Free(out);
    *out = RValue_Undefined();
    Physics_GetInstanceProperty(i, row, index, out);
    return true;
}

bool PhysicsWrite(CInstance* self, int row, int index, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // Only position, linear velocity and speed require a physics world in the current room. Other
    // rows, such as rotation or damping, skip this test and need only the physics object checked
    // below.
    bool needsWorld = row == PHY_POSITION_X || row == PHY_POSITION_Y || row == PHY_LINEAR_VELOCITY_X ||
                      row == PHY_LINEAR_VELOCITY_Y || row == PHY_SPEED_X || row == PHY_SPEED_Y;
    // Tested before the physics object, so in a room without a world a write to one of these six
    // rows reports the room as the cause and not the object.
    if (needsWorld && !Physics_RoomHasWorld(Physics_CurrentRoom())) {
        Error_Runtime("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    // Applies to every row that can be written. It comes before the property call, so
    // Physics_SetInstanceProperty is only reached for an instance that has a physics object.
    if (i->PhysicsObject() == nullptr) {
        Error_Runtime(
            "Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
            Object_GetName(i->m_objectIndex));
        return false;
    }
    // The outcome of the write is passed straight back, so a false from the physics side becomes
    // the setter's own result. The number is not narrowed to float here.
    return Physics_SetInstanceProperty(i, row, index, Number(v));
}

// The generated functions only bind a row number. The null check on self and the physics checks
// sit in PhysicsRead and PhysicsWrite, and the array index is handed through untouched.
#define PHY_ROW_RW(row, id)                                                                                            \
    bool Get_##row(CInstance* self, int index, RValue* out) { return PhysicsRead(self, id, index, out); }              \
    bool Set_##row(CInstance* self, int index, RValue* v) { return PhysicsWrite(self, id, index, v); }
// Defines no Set_ function, so these rows have to be registered with ROW_RO; ROW would not compile
// for them.
#define PHY_ROW_R(row, id)                                                                                             \
    bool Get_##row(CInstance* self, int index, RValue* out) { return PhysicsRead(self, id, index, out); }

PHY_ROW_RW(phy_rotation, PHY_ROTATION)
PHY_ROW_RW(phy_position_x, PHY_POSITION_X)
PHY_ROW_RW(phy_position_y, PHY_POSITION_Y)
PHY_ROW_RW(phy_angular_velocity, PHY_ANGULAR_VELOCITY)
PHY_ROW_RW(phy_linear_velocity_x, PHY_LINEAR_VELOCITY_X)
PHY_ROW_RW(phy_linear_velocity_y, PHY_LINEAR_VELOCITY_Y)
PHY_ROW_RW(phy_speed_x, PHY_SPEED_X)
PHY_ROW_RW(phy_speed_y, PHY_SPEED_Y)
PHY_ROW_RW(phy_angular_damping, PHY_ANGULAR_DAMPING)
PHY_ROW_RW(phy_linear_damping, PHY_LINEAR_DAMPING)
PHY_ROW_RW(phy_bullet, PHY_BULLET)
PHY_ROW_RW(phy_fixed_rotation, PHY_FIXED_ROTATION)
PHY_ROW_RW(phy_active, PHY_ACTIVE)
PHY_ROW_R(phy_mass, PHY_MASS)
PHY_ROW_R(phy_inertia, PHY_INERTIA)
PHY_ROW_R(phy_com_x, PHY_COM_X)
PHY_ROW_R(phy_com_y, PHY_COM_Y)
PHY_ROW_R(phy_speed, PHY_SPEED)
PHY_ROW_R(phy_dynamic, PHY_DYNAMIC)
PHY_ROW_R(phy_kinematic, PHY_KINEMATIC)
PHY_ROW_R(phy_sleeping, PHY_SLEEPING)
PHY_ROW_R(phy_position_xprevious, PHY_POSITION_XPREVIOUS)
PHY_ROW_R(phy_position_yprevious, PHY_POSITION_YPREVIOUS)
PHY_ROW_R(phy_collision_points, PHY_COLLISION_POINTS)
PHY_ROW_R(phy_collision_x, PHY_COLLISION_X)
PHY_ROW_R(phy_collision_y, PHY_COLLISION_Y)
PHY_ROW_R(phy_col_normal_x, PHY_COL_NORMAL_X)
PHY_ROW_R(phy_col_normal_y, PHY_COL_NORMAL_Y)

// ---- renderer, clock and layers ----
bool Get_display_aa(CInstance*, int, RValue* out) { return Real(out, Graphics_GetSupportedAAMask()); }
bool Get_delta_time(CInstance*, int, RValue* out) { return Real(out, (double)Run_GetFrameDelta()); }
// Constant: it reads 1 whatever the renderer or instance.
bool Get_webgl_enabled(CInstance*, int, RValue* out) { return Real(out, 1.0); }

bool Get_layer(CInstance* self, int, RValue* out)
{
    INSTANCE_OR_FAIL(i);
    // Reads -1 unless the instance is flagged as being on a layer and a room is current. The room
    // test also guards the lookup below, which needs the room.
    if (!(i->m_flags & INSTANCE_ON_LAYER) || Run_Room == nullptr) return Real(out, -1.0);
    CLayer* layer = Layer_FindById(Run_Room, i->m_layerId);
    // A layer marked dynamic is hidden from scripts: it reads as -1, just like a layer id that is
    // not found.
    return Real(out, layer != nullptr && !layer->m_dynamic ? layer->m_id : -1);
}
bool Set_layer(CInstance* self, int, RValue* v)
{
    INSTANCE_OR_FAIL(i);
    // The removal runs while m_layerId still holds the old id. Keep it ahead of the assignment, so
    // that the instance leaves its old layer before it is described as belonging to another.
    if (Run_Room != nullptr) Layer_RemoveInstance(Run_Room, i);
    // Cuts towards zero: 3.7 gives 3 and -1.5 gives -1. The alarm setter, by contrast, rounds
    // down.
    i->m_layerId = (int)std::trunc(Number(v));
    // Without a current room only the id is recorded, and the write still counts as successful.
    if (Run_Room == nullptr) return true;
    // An id that matches no layer is not an error. The instance has already left its old layer, is
    // added to none and keeps the unknown id, so reading `layer` afterwards gives -1.
    if (CLayer* layer = Layer_FindById(Run_Room, i->m_layerId)) Layer_AddInstanceToLayer(Run_Room, layer, i);
    return true;
}
}  // namespace

// Builds the script name and both function names from one word, so a row whose getter or setter is
// missing fails to compile. For `x` it registers NameKey("x") with Get_x and Set_x.
#define ROW(name) Variable_BuiltIn_Add(NameKey(#name), Get_##name, Set_##name)
// A null setter is how a row is registered as read-only. It is also the form for rows that define
// only a getter.
#define ROW_RO(name) Variable_BuiltIn_Add(NameKey(#name), Get_##name, nullptr)

// Connects the accessors above to their script names. They live in an unnamed namespace, so this
// list is their only way out: a new variable needs both its accessors and a row here. Choose ROW
// or ROW_RO to match whether a setter exists.
void Variable_BuiltIn_RegisterInstanceVariables()
{
    ROW(x);
    ROW(y);
    ROW(xprevious);
    ROW(yprevious);
    ROW(xstart);
    ROW(ystart);
    ROW(hspeed);
    ROW(vspeed);
    ROW(direction);
    ROW(speed);
    ROW(friction);
    ROW(gravity);
    ROW(gravity_direction);
    ROW_RO(in_collision_tree);
    ROW_RO(object_index);
    ROW_RO(id);
    ROW(alarm);
    ROW(solid);
    ROW(visible);
    ROW(persistent);
    ROW(depth);
    ROW_RO(bbox_left);
    ROW_RO(bbox_right);
    ROW_RO(bbox_top);
    ROW_RO(bbox_bottom);
    ROW(sprite_index);
    ROW(image_index);
    ROW(image_single);
    ROW_RO(image_number);
    ROW_RO(sprite_width);
    ROW_RO(sprite_height);
    ROW_RO(sprite_xoffset);
    ROW_RO(sprite_yoffset);
    ROW(image_xscale);
    ROW(image_yscale);
    ROW(image_angle);
    ROW(image_alpha);
    ROW(image_blend);
    ROW(image_speed);
    ROW(mask_index);
    // The only path row without a setter; the other path values can be written on their own.
    ROW_RO(path_index);
    ROW(path_position);
    ROW(path_positionprevious);
    ROW(path_speed);
    ROW(path_scale);
    ROW(path_orientation);
    ROW(path_endaction);
    ROW(timeline_index);
    ROW(timeline_position);
    ROW(timeline_speed);
    ROW(timeline_running);
    ROW(timeline_loop);
    ROW_RO(async_load);
    ROW_RO(event_data);
    ROW(phy_rotation);
    ROW(phy_position_x);
    ROW(phy_position_y);
    ROW(phy_angular_velocity);
    ROW(phy_linear_velocity_x);
    ROW(phy_linear_velocity_y);
    ROW(phy_speed_x);
    ROW(phy_speed_y);
    ROW(phy_angular_damping);
    ROW(phy_linear_damping);
    ROW(phy_bullet);
    ROW(phy_fixed_rotation);
    ROW(phy_active);
    ROW_RO(phy_mass);
    ROW_RO(phy_inertia);
    ROW_RO(phy_com_x);
    ROW_RO(phy_com_y);
    ROW_RO(phy_speed);
    ROW_RO(phy_dynamic);
    ROW_RO(phy_kinematic);
    ROW_RO(phy_sleeping);
    ROW_RO(phy_position_xprevious);
    ROW_RO(phy_position_yprevious);
    ROW_RO(phy_collision_points);
    ROW_RO(phy_collision_x);
    ROW_RO(phy_collision_y);
    ROW_RO(phy_col_normal_x);
    ROW_RO(phy_col_normal_y);
    // This row and the next two ignore self and describe the renderer and the clock, yet they are
    // registered in the same way as the instance rows.
    ROW_RO(display_aa);
    ROW_RO(delta_time);
    ROW_RO(webgl_enabled);
    ROW(layer);
}
