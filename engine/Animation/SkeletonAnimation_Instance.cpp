// An instance's skeleton pose: tracks, skins, the frame rule and the pose
// update with its two events, and the instance hooks.
#include "Animation/SkeletonAnimation_Class.h"

#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Run/Run.h"
#include "Run/TimingSource.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <cmath>
#include <cstring>

// Gives an instance its own skeleton pose, built from the data its sprite holds, and plays
// animations on it by frame number. Skeleton_ForInstance makes or replaces the pose on demand.
// Update turns a change of frame into a step of animation time, applies it, places the root, then
// refreshes world transforms and bounds. Game code run by its events may free the pose, so Update
// holds a SkeletonBusyGuard and Skeleton_Free defers deletion while one is alive. Animation events
// go to the instance in g_CurrentSkeletonOwner and are dropped while it is null.
CInstance* g_CurrentSkeletonOwner = nullptr;

namespace {

// Poses freed while a pose update runs (game code in its events may destroy
// the instance) are deleted once the outermost update is over.
int g_busy = 0;
std::vector<CSkeletonInstance*> g_deferred;

// Other-event subtypes of skeleton animation.
constexpr int kAnimationUpdateEvent = 58;
constexpr int kAnimationEvent = 59;

// fmod keeps the sign of x, so a negative remainder is lifted by m: -15 with m = 60 gives 45.
// Callers check that m is positive first.
float PositiveMod(float x, float m)
{
    const float r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

// The cast relies on Init having stored the pose itself as the state's owner.
void Listener(skel::AnimationState& state, skel::EventType type, int32_t track, const skel::Event* event)
{
    if (state.owner != nullptr) static_cast<CSkeletonInstance*>(state.owner)->OnAnimationEvent(track, type, event);
}

}  // namespace

// Frames per second used to convert between frames and seconds: the game timer's rate for the
// newer model, else the room's speed, or 30 when there is no room.
float Skeleton_FrameRate()
{
    if (g_GameInfo.newerModel) return float(g_GameTimer.GetFps());
    const CRoom* room = Run_GetCurrentRoom();
    return room != nullptr ? float(room->m_speed) : 30.0f;
}

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite) : m_sprite(sprite)
{
    if (sprite != nullptr && sprite->Data() != nullptr) Init(sprite->Data());
}

void CSkeletonInstance::Init(const skel::SkeletonData* data)
{
    Free();
    m_data = data;
    // Without bones there is no root to read, so the pose stays empty; the other methods test
    // m_skeleton or m_state before using them.
    if (data == nullptr || data->bones.empty()) return;
    m_skeleton = std::make_unique<skel::Skeleton>(data);
    // Taken before Update overwrites the root's scale, since Update multiplies the instance's
    // scale by these values on every change.
    m_rootBaseXScale = m_skeleton->Root()->scaleX;
    m_rootBaseYScale = m_skeleton->Root()->scaleY;
    m_stateData = std::make_unique<skel::AnimationStateData>(data);
    m_state = std::make_unique<skel::AnimationState>(m_stateData.get());
    m_state->owner = this;
    m_state->listener = Listener;
    if (!data->animations.empty()) {
        m_state->SetAnimation(0, &data->animations.front(), true);
        m_current = &data->animations.front();
        m_lastFrame = 0;
    }
    if (data->defaultSkin != nullptr) m_skeleton->SetSkinByName(data->defaultSkin->name);
    m_skeleton->SetSlotsToSetupPose();
    m_bounds = std::make_unique<skel::Bounds>();
}

// The state goes before the state data it was built on, and the skeleton before the sprite
// attachments its slots may point to. m_data and m_sprite are kept.
void CSkeletonInstance::Free()
{
    m_state.reset();
    m_stateData.reset();
    m_bounds.reset();
    m_skeleton.reset();
    m_spriteAttachments.clear();
    m_current = nullptr;
}

// Rebuilds the pose from the shared data and replays the source's choices by name, because slots
// and attachments of the source belong to the source.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance& source)
{
    m_sprite = source.m_sprite;
    Init(source.m_data);
    if (!m_skeleton || !source.m_skeleton) return;
    if (source.m_state && !source.m_state->tracks.empty() && source.m_state->tracks[0])
        if (const skel::Animation* a = m_data->FindAnimation(source.m_state->tracks[0]->animation->name)) {
            m_state->SetAnimation(0, a, true);
            m_current = a;
            m_lastFrame = 0;
        }
    if (const skel::Skin* skin = source.m_skeleton->skin) {
        if (!skin->name.empty())
            m_skeleton->SetSkinByName(skin->name);
        else if (m_data->defaultSkin != nullptr)
            m_skeleton->SetSkinByName(m_data->defaultSkin->name);
    }
    m_skeleton->SetSlotsToSetupPose();
    // Sprite attachments must exist here before the slot loop below looks them up by name.
    for (const SpriteAttachment& s : source.m_spriteAttachments) {
        const skel::Attachment& a = *s.attachment;
        const skel::AtlasRegion& r = s.atlas->regions.front();
        // Packed with red in the low byte, the layout CreateAttachmentFromRegion unpacks; alpha
        // travels separately.
        const uint32_t colour = uint32_t(a.colour.r * 255) | uint32_t(a.colour.g * 255) << 8 | uint32_t(a.colour.b * 255) << 16;
        CreateAttachmentFromRegion(a.name.c_str(), s.atlas->pages.front().name.c_str(), s.texture, r.width, r.height, r.u,
                                   r.v, r.u2, r.v2, a.x, a.y, a.scaleX, a.scaleY, a.rotation, colour, a.colour.a);
    }
    for (const skel::SlotData& slot : m_data->slots) {
        const skel::Slot* from = source.m_skeleton->FindSlot(slot.name);
        if (from != nullptr && from->attachment != nullptr)
            SetAttachment(slot.name.c_str(), from->attachment->name.c_str(), false);
    }
    if (source.m_stateData)
        for (const auto& m : source.m_stateData->mixes) m_stateData->SetMix(m.from, m.to, m.duration);
    m_drawBounds = source.m_drawBounds;
    const skel::Bone* root = const_cast<skel::Skeleton&>(*source.m_skeleton).Root();
    // For a nonzero x the flipped sign makes Update's position test fail, so the copied frame is
    // applied rather than skipped as unchanged.
    m_skeleton->x = -source.m_skeleton->x;
    Update(source.m_lastFrame, source.m_skeleton->x, source.m_skeleton->y, root->scaleX, root->scaleY, -root->rotation,
           nullptr, nullptr);
    m_lastDirection = 0;
    m_poseDirty = false;
}

// A null name picks the first animation, and an unknown one leaves the current animation playing.
// Resetting m_lastFrame makes the next Update measure its step from frame 0.
void CSkeletonInstance::SetAnimation(const char* name)
{
    if (!m_state || m_data->animations.empty()) return;
    const skel::Animation* a = name == nullptr ? &m_data->animations.front() : m_data->FindAnimation(name);
    if (a == nullptr) return;
    m_state->SetAnimation(0, a, true);
    m_current = a;
    m_lastFrame = 0;
}

// Tracks 0 to 65535 are accepted, and a null name only on track 0. Other tracks leave m_current
// and m_lastFrame alone because Update takes its frame count from track 0.
bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track)
{
    if (!m_state || track < 0 || track > 0xFFFF) return false;
    const skel::Animation* a = nullptr;
    if (name == nullptr) {
        if (track == 0 && !m_data->animations.empty()) a = &m_data->animations.front();
    } else {
        a = m_data->FindAnimation(name);
    }
    if (a == nullptr) return false;
    m_state->SetAnimation(track, a, true);
    if (track == 0) {
        m_current = a;
        m_lastFrame = 0;
    }
    return true;
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    if (m_state) m_state->ClearTrack(track);
}

// The track list can have empty places, so both the range and the entry are checked; either
// failure gives an empty string.
std::string CSkeletonInstance::GetTrackAnimationName(int32_t track) const
{
    if (!m_state || track < 0 || size_t(track) >= m_state->tracks.size() || !m_state->tracks[size_t(track)]) return "";
    return m_state->tracks[size_t(track)]->animation->name;
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float seconds)
{
    if (m_stateData && from != nullptr && to != nullptr) m_stateData->SetMix(from, to, seconds);
}

// A null name means the default skin. The slots then return to their setup pose, so choose
// attachments after this call, as CopyFrom does.
void CSkeletonInstance::SetSkin(const char* name)
{
    if (!m_skeleton) return;
    if (name != nullptr)
        m_skeleton->SetSkinByName(name);
    else if (m_data->defaultSkin != nullptr)
        m_skeleton->SetSkinByName(m_data->defaultSkin->name);
    m_skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkinName() const
{
    return m_skeleton && m_skeleton->skin != nullptr ? m_skeleton->skin->name : "";
}

// Length in frames, possibly fractional: a 2 second animation at 30 per second gives 60. Under the
// newer model a sprite's own playback speed can replace the general rate. An empty track gives 0,
// which makes Update skip its time step.
float CSkeletonInstance::GetAnimationFrames(const CSprite* sprite, int32_t track) const
{
    if (!m_state || track < 0 || size_t(track) >= m_state->tracks.size() || !m_state->tracks[size_t(track)]) return 0;
    float rate = Skeleton_FrameRate();
    if (g_GameInfo.newerModel && sprite != nullptr && sprite->m_playbackSpeedKind != 1) rate = sprite->m_playbackSpeed;
    return m_state->tracks[size_t(track)]->animation->duration * rate;
}

// Wraps the frame into the animation, using the rate cut to a whole number. With 2 seconds at 30
// per second, frame 75 becomes 15, or 0.5 seconds, and -15 becomes 45, or 1.5 seconds.
void CSkeletonInstance::SetAnimationFrame(int32_t track, float frame)
{
    const float r = float(int32_t(Skeleton_FrameRate()));
    if (!m_state || r <= 0 || track < 0 || size_t(track) >= m_state->tracks.size() || !m_state->tracks[size_t(track)])
        return;
    skel::TrackEntry& entry = *m_state->tracks[size_t(track)];
    const float frames = entry.animation->duration * r;
    // Written as a negated test so that a NaN length is refused too.
    if (!(frames > 0) || !std::isfinite(frame)) return;
    entry.trackTime = PositiveMod(frame, frames) / r;
    entry.lastTime = entry.trackTime;
    // The next Update may get the same arguments as the last one; the flag makes it apply the new
    // time anyway.
    m_poseDirty = true;
}

float CSkeletonInstance::GetAnimationFrame(int32_t track) const
{
    const float r = float(int32_t(Skeleton_FrameRate()));
    if (!m_state || r <= 0 || track < 0 || size_t(track) >= m_state->tracks.size() || !m_state->tracks[size_t(track)])
        return 0;
    const skel::TrackEntry& entry = *m_state->tracks[size_t(track)];
    const float frames = entry.animation->duration * r;
    return frames > 0 ? PositiveMod(entry.trackTime * r, frames) : 0;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const skel::Animation* a = m_data != nullptr && name != nullptr ? m_data->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        g_pDebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return a->duration;
}

// Rounds to the nearest frame: 1.25 seconds at 30 per second is 37.5, giving 38. An unknown name
// logs a warning and gives 0.
int32_t CSkeletonInstance::GetAnimationFramesByName(const char* name) const
{
    const float seconds = GetAnimationDuration(name);
    return int32_t(float(int32_t(Skeleton_FrameRate())) * seconds + 0.5f);
}

void CSkeletonInstance::Update(float f, float x, float y, float xs, float ys, float a, CInstance* owner, CSprite* sprite)
{
    if (!m_skeleton) return;
    // Keeps this pose allocated until the function ends, even if event code frees it.
    SkeletonBusyGuard busy;
    skel::Skeleton& sk = *m_skeleton;
    skel::Bone& root = *sk.Root();
    // The sign goes to the skeleton and the size to the root bone: a base of 0.5 with xs = -2
    // gives flipX = -1 and a root scale of 1.
    const float sx = m_rootBaseXScale * xs, sy = m_rootBaseYScale * ys;
    const float flipX = sx < 0 ? -1.0f : 1.0f, flipY = sy < 0 ? -1.0f : 1.0f;
    const bool unchanged = !m_poseDirty && f == m_lastFrame && sk.x == x && sk.y == y && sk.scaleX == flipX &&
                           sk.scaleY == flipY && root.scaleX == std::fabs(sx) && root.scaleY == std::fabs(sy) &&
                           root.rotation == -a;
    if (!unchanged) {
        if (sprite == nullptr && owner != nullptr) sprite = Sprite_Get(owner->m_spriteIndex);
        const float m = GetAnimationFrames(sprite, 0);
        if (m > 0 && m_state && std::isfinite(f)) {
            float u = PositiveMod(f, m);
            const float v = PositiveMod(m_lastFrame, m);
            int32_t direction = u > v ? 1 : (u < v ? -1 : 0);
            // A jump of half the length or more is ambiguous, so it records no direction.
            if (std::fabs(u - v) >= m / 2) direction = 0;
            // After a forward step, a smaller frame counts as passing the end: with m = 60, going
            // from 58 to 61 gives v = 58 and u = 1, raised to 61, so time moves on by 3 frames.
            if (m_lastDirection > 0 && u < v) u += m;
            // Catches the wrap when no forward direction is known: from 59 to 0 with m = 60
            // becomes one frame forward instead of 59 back.
            if (v - u >= m - 1) u += m;
            const float duration = m_current != nullptr ? m_current->duration : 0;
            m_state->Update((u - v) / m * duration);
            m_lastDirection = direction;
        }
        // Applied before the root is written, so the instance's scale, angle and position win over
        // what the animation sets there.
        if (m_state) m_state->Apply(sk);
        m_lastFrame = f;
        sk.scaleX = flipX;
        sk.scaleY = flipY;
        root.scaleX = std::fabs(sx);
        root.scaleY = std::fabs(sy);
        root.rotation = -a;
        sk.x = x;
        sk.y = y;
        m_poseDirty = false;
    } else if (owner == nullptr) {
        return;
    }
    // Runs even for an unchanged pose, and before the world transforms, so bones moved by the
    // event count in this update.
    if (owner != nullptr) PerformEventInstance(owner, owner, ev_other, kAnimationUpdateEvent);
    if (!m_skeleton) return;  // the event may have changed the owner's sprite
    m_skeleton->UpdateWorldTransform();
    if (m_bounds) m_bounds->Update(*m_skeleton);
}

// Converts seconds to the nearest whole frame of track 0: 0.51 seconds of a 2 second animation at
// 30 per second is 15.3, so frame 15. With no owner passed, the update event does not run.
void CSkeletonInstance::UpdateAtTime(float seconds, float x, float y, float xs, float ys, float a)
{
    float g = 0;
    if (m_state && !m_state->tracks.empty() && m_state->tracks[0])
        g = m_state->tracks[0]->animation->duration * Skeleton_FrameRate();
    float frame = 0;
    if (m_current != nullptr && m_current->duration > 0 && std::isfinite(seconds))
        frame = float(int32_t(seconds / m_current->duration * g + 0.5f));
    Update(frame, x, y, xs, ys, a, nullptr, nullptr);
}

void CSkeletonInstance::OnAnimationEvent(int32_t track, skel::EventType type, const skel::Event* event)
{
    CInstance* owner = g_CurrentSkeletonOwner;
    if (type != skel::EventType::Event || event == nullptr || owner == nullptr) return;
    const std::string& name = event->data != nullptr ? event->data->name : std::string();
    const std::string& text = event->hasString ? event->string : (event->data != nullptr ? event->data->string : std::string());
    const int map = DS_MapCreateFromPairs(5, "name", 0.0, name.c_str(), "track", double(track), nullptr, "integer",
                                          double(event->intValue), nullptr, "float", double(event->floatValue), nullptr,
                                          "string", 0.0, text.c_str());
    const uint64_t serial = DS_MapSerialById(map);
    // Events can nest, so the outer event's map is put back afterwards.
    const int previous = Object_EventState.eventDataMap;
    Object_EventState.eventDataMap = map;
    PerformEventInstance(owner, owner, ev_other, kAnimationEvent);
    {
        DS_LockGuard lock;
        Object_EventState.eventDataMap = previous;
    }
    // Game code may have destroyed the map and another taken its id.
    DS_MapDestroyIfSerial(map, serial);
}

// ---- instance hooks -------------------------------------------------------

CSkeletonInstance* Skeleton_ForInstance(CInstance* instance)
{
    if (instance == nullptr) return nullptr;
    CSkeletonSprite* sprite = Skeleton_ForSprite(Sprite_Get(instance->m_spriteIndex));
    auto* pose = static_cast<CSkeletonInstance*>(instance->Skeleton());
    // A pose is tied to one set of skeleton data; comparing the data pointers shows when it no
    // longer fits the sprite.
    if (pose != nullptr && (sprite == nullptr || pose->Skeleton() == nullptr || pose->Skeleton()->data != sprite->Data())) {
        // The sprite changed since the pose was made.
        Skeleton_Free(pose);
        pose = nullptr;
        // Cleared at once, because Skeleton_Free may only have queued the old pose.
        instance->SetSkeleton(nullptr);
    }
    if (pose == nullptr && sprite != nullptr && sprite->IsValid()) {
        pose = new CSkeletonInstance(sprite);
        instance->SetSkeleton(pose);
    }
    return pose;
}

SkeletonBusyGuard::SkeletonBusyGuard() { ++g_busy; }

SkeletonBusyGuard::~SkeletonBusyGuard()
{
    if (--g_busy > 0) return;
    std::vector<CSkeletonInstance*> pending;
    // The list is emptied before deleting, so a pose freed by one of these deletions cannot alter
    // the vector being walked.
    pending.swap(g_deferred);
    for (CSkeletonInstance* p : pending) delete p;
}

void Skeleton_Free(void* skeleton)
{
    auto* pose = static_cast<CSkeletonInstance*>(skeleton);
    if (pose == nullptr) return;
    if (g_busy > 0)
        g_deferred.push_back(pose);
    else
        delete pose;
}

// Built with a null sprite to skip an Init that CopyFrom does anyway. The caller owns the result
// and releases it through Skeleton_Free.
void* Skeleton_Copy(const void* skeleton)
{
    if (skeleton == nullptr) return nullptr;
    auto* copy = new CSkeletonInstance(nullptr);
    copy->CopyFrom(*static_cast<const CSkeletonInstance*>(skeleton));
    return copy;
}

CSkeletonSprite* Skeleton_ForSprite(const CSprite* sprite)
{
    return sprite != nullptr && sprite->m_kind == kSpriteSkeleton ? sprite->m_pSkeletonSprite : nullptr;
}
