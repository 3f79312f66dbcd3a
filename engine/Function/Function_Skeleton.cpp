// The skeleton built-ins: the calling instance's animation tracks, skins,
// attachments, slots, bones and bounds, the name lists of a skeleton sprite,
// and drawing skeleton sprites posed at a frame or a time.
#include "Animation/SkeletonAnimation_Class.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Graphics.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Connects script calls to two kinds of skeleton object: the state of the calling instance, found
// through Self, and the record of a sprite, found through Skeleton_ForSprite. Routines convert
// their arguments, look the object up, test it for null and forward the call. Number, Text and
// Array write the result and first free what it held, so a routine can store a default early and
// overwrite it later. InitFunctions_Skeleton ties the script names to the routines.
void Number(RValue& result, double value)
{
    RValue_Free(&result);
    result = RValue_Real(value);
}

// Frees the old value before storing the new one, so calling it twice on one result, as the
// getters do, does not leak the first text.
void Text(RValue& result, const std::string& text)
{
    RValue_Free(&result);
    RValue_MakeString(&result, text.c_str());
}

// Fills an array result from the last element down, so the row is sized once.
void Array(RValue& result, const std::vector<RValue>& values)
{
    RValue_Free(&result);
    result.kind = static_cast<uint32_t>(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    // Testing before decrementing lets the unsigned index stop after 0 without wrapping: four
    // values are stored at 3, 2, 1, 0. An empty vector stores nothing and leaves an array without
    // elements. The caller still owns its values; F_GetBounds frees its own afterwards.
    for (size_t i = values.size(); i-- > 0;) RValue_ArraySetElement(&result, &values[i], int32_t(i));
}

// Null means the instance has no skeleton state, so callers test the pointer before using it.
CSkeletonInstance* Self(CInstance* self) { return Skeleton_ForInstance(self); }

// A skeleton sprite argument: the sprite's record, or null.
CSkeletonSprite* SkeletonSprite(RValue* args, int i)
{
    CSkeletonSprite* s = Skeleton_ForSprite(Sprite_Get(KTGetInt32(args, i)));
    // A record that exists but is not valid counts as no skeleton, so the list built-ins report it
    // like any other unsuitable sprite.
    return s != nullptr && s->IsValid() ? s : nullptr;
}

// Gives the routines the one signature the registration table needs. The second instance and the
// argument count are unnamed, so a routine cannot check how many arguments came and relies on the
// count in its row.
#define BUILTIN(name)                                                                                                  \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, CInstance*, int,                     \
              [[maybe_unused]] RValue* args)

// Gives 0 without a skeleton, where many of the other setters give -1.
BUILTIN(F_AnimationSet)
{
    const char* name = KTGetString(args, 0);
    CSkeletonInstance* s = Self(self);
    if (s == nullptr) {
        Number(result, 0);
        return;
    }
    s->SetAnimation(name);
    // The instance's image index and the frame of track 0 go back to the start together, so the
    // new animation does not begin at the position the old one had reached.
    self->m_imageIndex = 0;
    s->SetAnimationFrame(0, 0);
    Number(result, 1);
}

BUILTIN(F_AnimationSetExt)
{
    const char* name = KTGetString(args, 0);
    const int32_t track = KTGetInt32(args, 1);
    CSkeletonInstance* s = Self(self);
    if (s == nullptr) {
        Number(result, -1);
        return;
    }
    s->SetAnimationOnTrack(name, track);
    // Track 0 alone is tied to the instance's image index. Setting an animation on track 1, say,
    // must leave the index alone, or the main animation would jump back to its start.
    if (track == 0) {
        self->m_imageIndex = 0;
        s->SetAnimationFrame(0, 0);
    }
    Number(result, 1);
}

BUILTIN(F_AnimationGet)
{
    // The empty text goes in first, so the script receives a string even when the instance has no
    // skeleton.
    Text(result, "");
    if (CSkeletonInstance* s = Self(self)) Text(result, s->GetTrackAnimationName(0));
}

BUILTIN(F_AnimationGetExt)
{
    const int32_t track = KTGetInt32(args, 0);
    Text(result, "");
    if (CSkeletonInstance* s = Self(self)) Text(result, s->GetTrackAnimationName(track));
}

BUILTIN(F_AnimationMix)
{
    // Both names are copied into strings, so the first does not depend on what the second
    // conversion does with its storage.
    const std::string from = KTGetString(args, 0);
    const std::string to = KTGetString(args, 1);
    const float duration = KTGetFloat(args, 2);
    CSkeletonInstance* s = Self(self);
    if (s != nullptr) s->SetMix(from.c_str(), to.c_str(), duration);
    Number(result, s != nullptr ? 1 : -1);
}

BUILTIN(F_AnimationGetFrame)
{
    const int32_t track = KTGetInt32(args, 0);
    CSkeletonInstance* s = Self(self);
    // Gives -1 without a skeleton, a value apart from frame 0.
    Number(result, s != nullptr ? s->GetAnimationFrame(track) : -1);
}

BUILTIN(F_AnimationSetFrame)
{
    const int32_t track = KTGetInt32(args, 0);
    const float frame = KTGetFloat(args, 1);
    // Moves the track only. The instance's image index is not touched, even for track 0, and the
    // result is 0 whether or not there was a skeleton.
    if (CSkeletonInstance* s = Self(self)) s->SetAnimationFrame(track, frame);
    Number(result, 0);
}

BUILTIN(F_AnimationClear)
{
    const int32_t track = KTGetInt32(args, 0);
    // Does nothing without a skeleton, and the result of 0 does not show the difference.
    if (CSkeletonInstance* s = Self(self)) s->ClearTrack(track);
    Number(result, 0);
}

BUILTIN(F_AnimationGetDuration)
{
    const char* name = KTGetString(args, 0);
    CSkeletonInstance* s = Self(self);
    // Gives 0 without a skeleton, so a script that divides by the duration has to test it first.
    Number(result, s != nullptr ? s->GetAnimationDuration(name) : 0);
}

BUILTIN(F_AnimationGetFrames)
{
    const char* name = KTGetString(args, 0);
    CSkeletonInstance* s = Self(self);
    Number(result, s != nullptr ? s->GetAnimationFramesByName(name) : 0);
}

BUILTIN(F_SkinGet)
{
    Text(result, "");
    if (CSkeletonInstance* s = Self(self)) Text(result, s->GetSkinName());
}

BUILTIN(F_SkinSet)
{
    const char* name = KTGetString(args, 0);
    CSkeletonInstance* s = Self(self);
    if (s != nullptr) s->SetSkin(name);
    // The 1 says that the instance has a skeleton, not that a skin of that name was found.
    Number(result, s != nullptr ? 1 : -1);
}

BUILTIN(F_AttachmentGet)
{
    // The slot name is copied before the result is freed and rewritten, so the lookup does not
    // depend on the argument's storage.
    const std::string slot = KTGetString(args, 0);
    Text(result, "");
    if (CSkeletonInstance* s = Self(self)) Text(result, s->GetAttachmentName(slot.c_str()));
}

BUILTIN(F_AttachmentSet)
{
    const std::string slot = KTGetString(args, 0);
    CSkeletonInstance* s = Self(self);
    if (s == nullptr) {
        Number(result, -1);
        return;
    }
    // A string names an attachment directly. Any other kind is read as a sprite index, and the
    // sprite's own name then serves as the attachment name.
    if (args[1].kind == static_cast<uint32_t>(RValueKind::String)) {
        const std::string name = KTGetString(args, 1);
        s->SetAttachment(slot.c_str(), name.c_str(), false);
    } else {
        CSprite* sprite = Sprite_Get(KTGetInt32(args, 1));
        if (sprite != nullptr && sprite->m_name != nullptr) {
            // Makes the attachment just when the slot has none under that name, from frame 0 at
            // the sprite's origin, unscaled and unrotated. One that is found is used as it stands,
            // with the placement it was created with.
            if (s->FindAttachmentName(slot.c_str(), sprite->m_name) == nullptr)
                s->CreateAttachmentFromSprite(sprite->m_name, sprite, 0, float(sprite->m_originX),
                                              float(sprite->m_originY), 1, 1, 0, 0xFFFFFFFFu, 1);
            s->SetAttachment(slot.c_str(), sprite->m_name, false);
        } else {
            // An index without a usable sprite, such as -1, passes a null attachment name for the
            // slot. The result is still 1.
            s->SetAttachment(slot.c_str(), nullptr, false);
        }
    }
    Number(result, 1);
}

// Serves both create built-ins. The plain one is registered with eight arguments, so indices 8 and
// 9 may be read only when withColour is set; otherwise full white and an alpha of 1 stand in.
void CreateAttachment(RValue& result, CInstance* self, RValue* args, bool withColour)
{
    const std::string name = KTGetString(args, 0);
    const int32_t spriteIndex = KTGetInt32(args, 1);
    const int32_t frame = KTGetInt32(args, 2);
    const float x = KTGetFloat(args, 3), y = KTGetFloat(args, 4);
    const float xs = KTGetFloat(args, 5), ys = KTGetFloat(args, 6), angle = KTGetFloat(args, 7);
    const uint32_t colour = withColour ? uint32_t(KTGetInt32(args, 8)) : 0xFFFFFFFFu;
    const float alpha = withColour ? KTGetFloat(args, 9) : 1.0f;
    // Stored before the checks, so each early return below reports failure without writing it
    // again.
    Number(result, -1);
    CSkeletonInstance* s = Self(self);
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (s == nullptr || sprite == nullptr || frame < 0) return;
    // Other kinds are refused with a console line, not a runtime error, so the script runs on with
    // -1. The name may be null, and an empty text takes its place in the format.
    if (sprite->m_kind != kSpriteBitmap) {
        g_pOutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                                 sprite->m_name != nullptr ? sprite->m_name : "");
        return;
    }
    s->CreateAttachmentFromSprite(name.c_str(), sprite, frame, x, y, xs, ys, angle, colour, alpha);
    Number(result, 1);
}

BUILTIN(F_AttachmentCreate) { CreateAttachment(result, self, args, false); }
BUILTIN(F_AttachmentCreateColour) { CreateAttachment(result, self, args, true); }

BUILTIN(F_SlotColourGet)
{
    const std::string slot = KTGetString(args, 0);
    CSkeletonInstance* s = Self(self);
    // The unsigned cast comes before the widening to double, so a colour with its top bit set
    // stays positive: 0xFFFFFFFF reads as 4294967295 and not as -1, the answer for no skeleton.
    Number(result, s != nullptr ? double(uint32_t(s->GetSlotColour(slot.c_str()))) : -1);
}

BUILTIN(F_SlotColourSet)
{
    const std::string slot = KTGetString(args, 0);
    const uint32_t colour = uint32_t(KTGetInt32(args, 1));
    const float alpha = KTGetFloat(args, 2);
    CSkeletonInstance* s = Self(self);
    if (s != nullptr) {
        // Colour and alpha are set by separate calls. Alpha goes last, so the script's value is
        // the one that stands.
        s->SetSlotColour(slot.c_str(), colour);
        s->SetSlotAlpha(slot.c_str(), alpha);
    }
    Number(result, s != nullptr ? 1 : -1);
}

BUILTIN(F_SlotAlphaGet)
{
    const std::string slot = KTGetString(args, 0);
    CSkeletonInstance* s = Self(self);
    Number(result, s != nullptr ? s->GetSlotAlpha(slot.c_str()) : -1);
}

// One body for the two bone setters, with the method chosen at compile time. The result has three
// values: -1 for no skeleton, 0 when the method returns false, 1 when it returns true.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t)> void BoneMap(RValue& result, CInstance* self, RValue* args)
{
    const std::string bone = KTGetString(args, 0);
    const int32_t map = KTGetInt32(args, 1);
    CSkeletonInstance* s = Self(self);
    Number(result, s != nullptr ? ((s->*Op)(bone.c_str(), map) ? 1 : 0) : -1);
}

BUILTIN(F_BoneDataGet)
{
    const std::string bone = KTGetString(args, 0);
    const int32_t map = KTGetInt32(args, 1);
    CSkeletonInstance* s = Self(self);
    // The result is a status and not the data: -1 without a skeleton, otherwise 0 or 1 from
    // GetBoneData, which is given the script's map index.
    Number(result, s != nullptr ? (s->GetBoneData(bone.c_str(), map) ? 1 : 0) : -1);
}

BUILTIN(F_BoneDataSet) { BoneMap<&CSkeletonInstance::SetBoneData>(result, self, args); }

BUILTIN(F_BoneStateGet)
{
    const std::string bone = KTGetString(args, 0);
    const int32_t map = KTGetInt32(args, 1);
    CSkeletonInstance* s = Self(self);
    // Uses the same three results as F_BoneDataGet, but asks for the bone's state.
    Number(result, s != nullptr ? (s->GetBoneState(bone.c_str(), map) ? 1 : 0) : -1);
}

BUILTIN(F_BoneStateSet) { BoneMap<&CSkeletonInstance::SetBoneState>(result, self, args); }

BUILTIN(F_CollisionDrawSet)
{
    const bool on = KTGetBool(args, 0);
    CSkeletonInstance* s = Self(self);
    // Only stores the switch in the instance's skeleton state; nothing is drawn here.
    if (s != nullptr) s->m_drawBounds = on;
    Number(result, s != nullptr ? 1 : -1);
}

BUILTIN(F_GetMinMax)
{
    float box[4] = {0, 0, 0, 0};
    CSkeletonInstance* s = Self(self);
    // Clears the box again on failure, so values written before GetMinMax returned false cannot
    // reach the script. The array has four elements in either case.
    if (s == nullptr || !s->GetMinMax(box)) box[0] = box[1] = box[2] = box[3] = 0;
    Array(result, {RValue_Real(box[0]), RValue_Real(box[1]), RValue_Real(box[2]), RValue_Real(box[3])});
}

BUILTIN(F_GetNumBounds)
{
    CSkeletonInstance* s = Self(self);
    // Zero without a skeleton, so a script loop over the bounds simply does not run.
    Number(result, s != nullptr ? s->GetBoundsCount() : 0);
}

BUILTIN(F_GetBounds)
{
    const int32_t index = KTGetInt32(args, 0);
    CSkeletonInstance* s = Self(self);
    std::string name;
    int32_t count = 0;
    std::vector<float> points;
    std::vector<RValue> values;
    // The short-circuit leaves name, count and points at their empty defaults when there is no
    // skeleton, and the reserve below then asks for just two elements.
    const bool found = s != nullptr && s->GetBoundsPolygon(index, &name, &count, &points);
    values.reserve(2 + points.size());  // growing would copy the text's reference
    if (found) {
        // The array holds the count, then the name, then the coordinates from element 2 on. Eight
        // coordinate values give ten elements, which is what was reserved.
        values.push_back(RValue_Real(count));
        values.emplace_back();
        // The text is made inside the element already in the vector, so no temporary value holds a
        // second reference to it.
        RValue_MakeString(&values.back(), name.c_str());
        for (float p : points) values.push_back(RValue_Real(p));
    } else {
        // When nothing is found the layout is kept: a count of 0 and an empty name, so a script
        // can read elements 0 and 1 without a test.
        values.push_back(RValue_Real(0));
        values.emplace_back();
        RValue_MakeString(&values.back(), "");
    }
    Array(result, values);
    // The vector does not release what its values refer to, so they are freed by hand, after Array
    // has stored them in the result.
    for (RValue& v : values) RValue_Free(&v);
}

BUILTIN(F_FindSlot)
{
    const float x = KTGetFloat(args, 0), y = KTGetFloat(args, 1);
    const int32_t list = KTGetInt32(args, 2);
    // The guards return without touching the result, and the matches go to the script's list.
    if (self == nullptr) return;
    CSprite* sprite = Sprite_Get(self->m_spriteIndex);
    CSkeletonSprite* data = Skeleton_ForSprite(sprite);
    if (data == nullptr) return;
    if (DS_FindList(list) == nullptr) return;  // reports the missing list
    float frame = self->GetImageIndex();
    if (const CSkeletonInstance* pose = Skeleton_ForInstance(self)) {
        const float frames = pose->GetAnimationFrames(sprite, 0);
        // Wraps the image index into the animation's length. With 10 frames, 13.5 becomes 3.5, and
        // -2 stays -2 after fmod and then becomes 8. A length of zero or an infinite index would
        // make fmod give NaN, so both skip the wrap.
        if (frames > 0 && std::isfinite(frame)) {
            frame = std::fmod(frame, frames);
            if (frame < 0) frame += frames;
        }
    }
    // The skeleton is placed by the instance's own position, scale and angle; x and y are the
    // point being tested.
    data->FindSlotsAtPoint(self, frame, self->m_x, self->m_y, self->m_imageXScale, self->m_imageYScale,
                           self->m_imageAngle, x, y, list);
}

BUILTIN(F_SlotDataInstance)
{
    const int32_t list = KTGetInt32(args, 0);
    CSkeletonInstance* s = Self(self);
    if (s == nullptr) {
        Number(result, -1);
        return;
    }
    // Works on the instance's current state, whereas F_SlotData lists the slots of a sprite given
    // by index.
    s->ListSlotData(list);
    Number(result, 1);
}

// The list built-ins of a sprite: a bad sprite is a runtime error of the
// routine's own, a bad list reports the missing structure.
void ListOf(RValue& result, RValue* args, const char* error, void (CSkeletonSprite::*op)(int32_t) const, double done)
{
    // Preset so that both failure paths return -1. The sprite is tested before the list, so a call
    // with both wrong reports the sprite alone.
    Number(result, -1);
    CSkeletonSprite* s = SkeletonSprite(args, 0);
    const int32_t list = KTGetInt32(args, 1);
    if (s == nullptr) {
        Error_ReportRuntime(error, false);
        return;
    }
    if (DS_FindList(list) == nullptr) return;
    (s->*op)(list);
    // The caller chooses the value for success. The four name lists pass -1, the same as for
    // failure, so a script has to look at its list to learn what happened.
    Number(result, done);
}

BUILTIN(F_AnimationList)
{
    ListOf(result, args, "skeleton_animation_list: Sprite is not a Skeleton", &CSkeletonSprite::ListAnimations, -1);
}
BUILTIN(F_BoneList)
{
    ListOf(result, args, "skeleton_bone_list: Sprite is not a Skeleton", &CSkeletonSprite::ListBones, -1);
}
BUILTIN(F_SkinList)
{
    ListOf(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSkins, -1);
}
BUILTIN(F_SlotList)
{
    ListOf(result, args, "skeleton_slot_list: Sprite is not a Skeleton", &CSkeletonSprite::ListSlots, -1);
}
BUILTIN(F_SlotData)
{
    // Passes 1 for success, so here the result does tell a filled list from a failure.
    ListOf(result, args, "skeleton_slot_map: Sprite is not a Skeleton", &CSkeletonSprite::ListSlotData, 1);
}

// Text arguments that may be given as undefined or a number: none.
const char* OptionalText(RValue* args, int i, std::string& keep)
{
    // Null tells the draw methods that no name was given, which is not the same as an empty
    // string.
    if (args[i].kind != static_cast<uint32_t>(RValueKind::String)) return nullptr;
    keep = KTGetString(args, i);
    // The pointer refers to the caller's string, which must stay alive and unchanged until the
    // draw call is over.
    return keep.c_str();
}

BUILTIN(F_DrawSkeleton)
{
    // The result is -1 on every path, drawn or not.
    Number(result, -1);
    const int32_t index = KTGetInt32(args, 0);
    std::string a, k;
    const char* animation = OptionalText(args, 1, a);
    const char* skin = OptionalText(args, 2, k);
    // Read as an integer, so this built-in poses at whole frames, while draw_skeleton_instance
    // takes a fractional one.
    const float frame = float(KTGetInt32(args, 3));
    const float x = KTGetFloat(args, 4), y = KTGetFloat(args, 5), xs = KTGetFloat(args, 6), ys = KTGetFloat(args, 7),
                angle = KTGetFloat(args, 8);
    const uint32_t colour = uint32_t(KTGetInt32(args, 9));
    const float alpha = KTGetFloat(args, 10);
    CSkeletonSprite* s = Skeleton_ForSprite(Sprite_Get(index));
    if (s == nullptr) return;
    // The calling instance is handed over as owner only when it uses the very sprite being drawn;
    // otherwise the pose is drawn without one.
    CInstance* owner = self != nullptr && self->m_spriteIndex == index ? self : nullptr;
    s->DrawWithPose(animation, skin, frame, x, y, xs, ys, angle, colour, alpha, owner);
}

BUILTIN(F_DrawSkeletonTime)
{
    Number(result, -1);
    const int32_t index = KTGetInt32(args, 0);
    std::string a, k;
    const char* animation = OptionalText(args, 1, a);
    const char* skin = OptionalText(args, 2, k);
    // A time takes the place of the frame; the other arguments keep the positions they have in
    // draw_skeleton. No owner is passed.
    const float time = KTGetFloat(args, 3);
    const float x = KTGetFloat(args, 4), y = KTGetFloat(args, 5), xs = KTGetFloat(args, 6), ys = KTGetFloat(args, 7),
                angle = KTGetFloat(args, 8);
    const uint32_t colour = uint32_t(KTGetInt32(args, 9));
    const float alpha = KTGetFloat(args, 10);
    if (CSkeletonSprite* s = Skeleton_ForSprite(Sprite_Get(index)))
        s->DrawTime(animation, skin, time, x, y, xs, ys, angle, colour, alpha);
}

BUILTIN(F_DrawSkeletonCollision)
{
    Number(result, -1);
    const int32_t index = KTGetInt32(args, 0);
    std::string a;
    // There is no skin argument, so from the frame on each argument sits one place earlier than in
    // the other draw built-ins.
    const char* animation = OptionalText(args, 1, a);
    const float frame = KTGetFloat(args, 2);
    const float x = KTGetFloat(args, 3), y = KTGetFloat(args, 4), xs = KTGetFloat(args, 5), ys = KTGetFloat(args, 6),
                angle = KTGetFloat(args, 7);
    (void)KTGetInt32(args, 8);  // the lines take the current draw colour
    CSprite* sprite = Sprite_Get(index);
    if (CSkeletonSprite* s = Skeleton_ForSprite(sprite)) s->DrawCollision(animation, frame, x, y, xs, ys, angle, sprite);
}

BUILTIN(F_DrawSkeletonInstance)
{
    Number(result, -1);
    const int32_t id = KTGetInt32(args, 0);
    std::string a, k;
    const char* animation = OptionalText(args, 1, a);
    const char* skin = OptionalText(args, 2, k);
    const float frame = KTGetFloat(args, 3);
    const float x = KTGetFloat(args, 4), y = KTGetFloat(args, 5), xs = KTGetFloat(args, 6), ys = KTGetFloat(args, 7),
                angle = KTGetFloat(args, 8);
    const uint32_t colour = uint32_t(KTGetInt32(args, 9));
    const float alpha = KTGetFloat(args, 10);
    // Here the first argument is an instance and not a sprite, and it need not be the caller. A
    // missing instance and one without skeleton data each get a log line of their own, and nothing
    // is drawn.
    CInstance* instance = Instance_Find(id);
    if (instance == nullptr) {
        g_pDebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* pose = Skeleton_ForInstance(instance);
    if (pose == nullptr) {
        g_pDebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The sprite record comes from the found instance's current sprite, and the pose from that
    // instance's skeleton state. Position, scale, angle and colour come from the arguments and not
    // from the instance.
    if (CSkeletonSprite* s = Skeleton_ForSprite(Sprite_Get(instance->m_spriteIndex)))
        s->DrawInstance(pose, animation, skin, frame, x, y, xs, ys, angle, colour, alpha);
}

}  // namespace

void InitFunctions_Skeleton()
{
    using Row = BuiltinSpec;
    // Each row holds the script name, the routine and its argument count, which must cover the
    // highest index read: draw_skeleton reads up to 10 and has 11. The colour and color spellings
    // share one routine, so a change to one count must be made in both rows.
    static const Row rows[] = {
        {"skeleton_animation_set", F_AnimationSet, 1},
        {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
        {"skeleton_animation_get", F_AnimationGet, 0},
        {"skeleton_animation_get_ext", F_AnimationGetExt, 1},
        {"skeleton_animation_mix", F_AnimationMix, 3},
        {"skeleton_animation_get_frame", F_AnimationGetFrame, 1},
        {"skeleton_animation_set_frame", F_AnimationSetFrame, 2},
        {"skeleton_animation_clear", F_AnimationClear, 1},
        {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
        {"skeleton_animation_get_frames", F_AnimationGetFrames, 1},
        {"skeleton_skin_get", F_SkinGet, 0},
        {"skeleton_skin_set", F_SkinSet, 1},
        {"skeleton_attachment_get", F_AttachmentGet, 1},
        {"skeleton_attachment_set", F_AttachmentSet, 2},
        {"skeleton_attachment_create", F_AttachmentCreate, 8},
        {"skeleton_attachment_create_colour", F_AttachmentCreateColour, 10},
        {"skeleton_attachment_create_color", F_AttachmentCreateColour, 10},
        {"skeleton_slot_colour_get", F_SlotColourGet, 1},
        {"skeleton_slot_color_get", F_SlotColourGet, 1},
        {"skeleton_slot_colour_set", F_SlotColourSet, 3},
        {"skeleton_slot_color_set", F_SlotColourSet, 3},
        {"skeleton_slot_alpha_get", F_SlotAlphaGet, 1},
        {"skeleton_bone_data_get", F_BoneDataGet, 2},
        {"skeleton_bone_data_set", F_BoneDataSet, 2},
        {"skeleton_bone_state_get", F_BoneStateGet, 2},
        {"skeleton_bone_state_set", F_BoneStateSet, 2},
        {"skeleton_collision_draw_set", F_CollisionDrawSet, 1},
        {"skeleton_get_minmax", F_GetMinMax, 0},
        {"skeleton_get_num_bounds", F_GetNumBounds, 0},
        {"skeleton_get_bounds", F_GetBounds, 1},
        {"skeleton_find_slot", F_FindSlot, 3},
        {"skeleton_slot_data_instance", F_SlotDataInstance, 1},
        {"skeleton_animation_list", F_AnimationList, 2},
        {"skeleton_bone_list", F_BoneList, 2},
        {"skeleton_skin_list", F_SkinList, 2},
        {"skeleton_slot_list", F_SlotList, 2},
        {"skeleton_slot_data", F_SlotData, 2},
        {"draw_skeleton", F_DrawSkeleton, 11},
        {"draw_skeleton_time", F_DrawSkeletonTime, 11},
        {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
        {"draw_skeleton_instance", F_DrawSkeletonInstance, 11},
    };
    Function_RegisterRows(rows);
}
