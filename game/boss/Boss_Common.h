// What the final boss and its parts share: the variables they read of one
// another, the hero and the controller, and small helpers over the kit.
#pragma once

#include "game/levels/Levels_Common.h"

namespace boss {

// Binds engine functions and variables to named handles and wraps the common uses in small helpers
// for the boss's walk and step code. A handle reaches a variable on the running instance, on
// another instance or object, or among the globals, depending on the method called. The helpers
// pass self and other on because the engine calls they make run on behalf of an instance.
inline const kit::Builtin kPlaceMeeting("place_meeting");
inline const kit::Builtin kInstanceFind("instance_find");
inline const kit::Builtin kInstancePlace("instance_place");
inline const kit::Builtin kRandomRange("random_range");
inline const kit::Builtin kIrandomRange("irandom_range");
inline const kit::Builtin kPointDirection("point_direction");
inline const kit::Builtin kDistanceToPoint("distance_to_point");
inline const kit::Builtin kShowDebugMessage("show_debug_message");

inline const kit::Var kX("x");
inline const kit::Var kY("y");
inline const kit::Var kXstart("xstart");
inline const kit::Var kYstart("ystart");
inline const kit::Var kSpriteWidth("sprite_width");
inline const kit::Var kSpriteIndex("sprite_index");
inline const kit::Var kImageIndex("image_index");
inline const kit::Var kImageSpeed("image_speed");
inline const kit::Var kImageAngle("image_angle");
inline const kit::Var kImageXscale("image_xscale");
inline const kit::Var kImageYscale("image_yscale");
inline const kit::Var kImageAlpha("image_alpha");
inline const kit::Var kDepth("depth");
inline const kit::Var kSpeed("speed");
inline const kit::Var kDirection("direction");
inline const kit::Var kRoom("room");
inline const kit::Var kRoomWidth("room_width");
inline const kit::Var kRoomHeight("room_height");
inline const kit::Var kRoomSpeed("room_speed");
inline const kit::Var kObjectIndex("object_index");
inline const kit::Var kId("id");

inline const kit::Var kState("state");
inline const kit::Var kTimeinstate("timeinstate");
inline const kit::Var kShakiness("shakiness");
inline const kit::Var kDefpos("defpos");
inline const kit::Var kDefposy("defposy");
inline const kit::Var kArm("arm");
inline const kit::Var kDir("dir");
inline const kit::Var kXflip("xflip");
inline const kit::Var kYflip("yflip");
inline const kit::Var kActive("active");
inline const kit::Var kNosound("nosound");
inline const kit::Var kLookdir("lookdir");

// The hero's and the controller's.
inline const kit::Var kControlable("controlable");
inline const kit::Var kShake("shake");
inline const kit::Var kCheckY("checky");
inline const kit::Var kActivecount("activecount");
inline const kit::Var kPlatcount("platcount");

inline double HeroX() { return kX.Of(obj::o_hero).Real(); }
inline double HeroY() { return kY.Of(obj::o_hero).Real(); }
// Play runs: the controller is not paused and the hero can be steered.
inline bool PlayRuns()
{
    // The boss's Step leaves at this test, so its timer and attacks stand still while the hero has
    // no control.
    return !levels::Paused() && kit::Truth(levels::NumberOf(kControlable, obj::o_hero, 0));
}
inline double R(const kit::Var& v, CInstance* self) { return levels::Own(v, self, 0); }

inline bool Meets(CInstance* self, CInstance* other, double x, double y, int object)
{
    // place_meeting tests the caller as if it stood at (x, y) without moving it, so a place can be
    // probed before stepping there. Inside a With loop the instance tested is the loop's current
    // one.
    return kit::Truth(kPlaceMeeting.Real(self, other, {kit::Real(x), kit::Real(y), kit::Real(object)}));
}
inline void Sound(CInstance* self, CInstance* other, int sound, double pitch, double volume)
{
    // Pitch goes before volume; both are plain doubles, so a swapped pair would still compile.
    kit::CallScript(tsl_Script_scr_sound, self, other, {kit::Real(sound), kit::Real(pitch), kit::Real(volume)});
}
inline double RandomPitch(CInstance* self, CInstance* other)
{
    return kRandomRange.Real(self, other, {kit::Real(0.8), kit::Real(1.2)});
}
// An afterimage of an instance's sprite at its place.
inline int AfterImage(CInstance* self, CInstance* other, double lookdir)
{
    const int dot = levels::Create(self, other, kX.Real(self), kY.Real(self), obj::o_dot);
    kSpriteIndex.SetOn(dot, kSpriteIndex.Get(self));
    kImageIndex.SetOn(dot, kImageIndex.Get(self));
    kImageAngle.SetOn(dot, kImageAngle.Get(self));
    kLookdir.SetOn(dot, lookdir);
    // The id goes back to the caller, which can then change the dot further.
    return dot;
}
// The room speed the "Slowdown" setting asks for: 12, 18, 24 or 30.
inline const kit::Var kSetting("setting");
inline double SlowdownSpeed()
{
    // One step of the setting is worth 0.2 * 30 = 6: a setting of 3 gives 0.4 * 30 = 12 and 6
    // gives 1.0 * 30 = 30. The value must stay above 1, where the result reaches 0.
    const double s = kit::RealAt(kSetting.Global(), 8, 2);
    return ((s - 3) * 0.2 + 0.4) * 30;
}

}  // namespace boss
