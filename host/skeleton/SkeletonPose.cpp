// The skeleton kit's pose, animation state, bounds and clipper.
#include "host/skeleton/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace skel {

namespace {

// Moves animations on in time, poses a skeleton from them and turns the pose into world geometry.
// AnimationState::Update advances the tracks and sends events, Apply blends keys into the local
// values of bones and slots, and UpdateWorldTransform builds world matrices from these.
// ComputeWorldVertices, Bounds and Clipper read those matrices, so they need a fresh
// UpdateWorldTransform after each pose change. What no timeline touches keeps its last value until
// it is reset to the setup pose.
constexpr float kDegRad = 3.14159265358979f / 180.0f;
// Shared by all skeletons and read by UpdateWorldTransform, so a change shows only after its next
// call.
bool g_yDown = false;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The keys around time t: index of the last key at or before t (0 when t is
// before the first) and the blend towards the next.
size_t FindKey(const std::vector<Key>& keys, float t, float& blend)
{
    blend = 0;
    // The keys must not be empty, which ApplyTimeline checks before calling.
    if (t <= keys.front().time) return 0;
    size_t i = 0;
    while (i + 1 < keys.size() && keys[i + 1].time <= t) ++i;
    // With keys at 0, 1 and 3 and t = 1.5, i is 1 and blend is 0.5 / 2 = 0.25. Past the last key
    // blend stays 0, so that key's value holds.
    if (i + 1 < keys.size()) {
        const float span = keys[i + 1].time - keys[i].time;
        blend = span > 0 ? (t - keys[i].time) / span : 0;
    }
    return i;
}

// Blends one timeline into the skeleton's current values: alpha 1 replaces them, less moves them
// part of the way. Rotation and translation keys are added to the setup pose, scale keys multiply
// it, and colour keys stand for themselves.
void ApplyTimeline(const Timeline& tl, Skeleton& skeleton, float t, float alpha)
{
    if (tl.keys.empty()) return;
    float f = 0;
    const size_t i = FindKey(tl.keys, t, f);
    const Key& k = tl.keys[i];
    // At the last key n is the same key as k, which avoids reading past the end.
    const Key& n = tl.keys[std::min(i + 1, tl.keys.size() - 1)];
    switch (tl.kind) {
    case TimelineKind::Rotate: {
        Bone& bone = skeleton.bones[size_t(tl.target)];
        // With setup 30, keys 10 and 20 and f = 0.5, the target is 45. A bone now at 25 with alpha
        // 0.5 then goes to 35.
        const float target = bone.data->rotation + Lerp(k.a, n.a, f);
        bone.rotation = Lerp(bone.rotation, target, alpha);
        break;
    }
    case TimelineKind::Translate: {
        Bone& bone = skeleton.bones[size_t(tl.target)];
        bone.x = Lerp(bone.x, bone.data->x + Lerp(k.a, n.a, f), alpha);
        bone.y = Lerp(bone.y, bone.data->y + Lerp(k.b, n.b, f), alpha);
        break;
    }
    case TimelineKind::Scale: {
        Bone& bone = skeleton.bones[size_t(tl.target)];
        bone.scaleX = Lerp(bone.scaleX, bone.data->scaleX * Lerp(k.a, n.a, f), alpha);
        bone.scaleY = Lerp(bone.scaleY, bone.data->scaleY * Lerp(k.b, n.b, f), alpha);
        break;
    }
    case TimelineKind::Attachment: {
        // Attachments cannot blend: the incoming animation takes over half-way.
        if (alpha < 0.5f) break;
        Slot& slot = skeleton.slots[size_t(tl.target)];
        // An empty name hides the slot's attachment. The value steps from key to key, so only k is
        // used.
        slot.attachment = k.name.empty() ? nullptr : skeleton.GetAttachment(tl.target, k.name);
        break;
    }
    case TimelineKind::Colour: {
        Slot& slot = skeleton.slots[size_t(tl.target)];
        slot.colour.r = Lerp(slot.colour.r, Lerp(k.colour.r, n.colour.r, f), alpha);
        slot.colour.g = Lerp(slot.colour.g, Lerp(k.colour.g, n.colour.g, f), alpha);
        slot.colour.b = Lerp(slot.colour.b, Lerp(k.colour.b, n.colour.b, f), alpha);
        slot.colour.a = Lerp(slot.colour.a, Lerp(k.colour.a, n.colour.a, f), alpha);
        break;
    }
    }
}

// Timelines run in stored order, so at alpha 1 a later one overrides an earlier one of the same
// kind and target.
void ApplyAnimation(const Animation& anim, Skeleton& skeleton, float t, float alpha)
{
    for (const Timeline& tl : anim.timelines) ApplyTimeline(tl, skeleton, t, alpha);
}

// Holds an event until all tracks have moved. The pointer leads into the Animation's own event
// list, which must stay in place until the listener has been called.
struct PendingEvent
{
    int32_t track;
    const Event* event;
};

// Collects the events of an entry whose time went from last to now (forwards).
void CollectEvents(std::vector<PendingEvent>& out, const TrackEntry& entry, float last, float now)
{
    const Animation& anim = *entry.animation;
    if (anim.events.empty() || now <= last) return;
    const float duration = anim.duration;
    // The start is normally left out, because the previous update already fired an event at
    // exactly that time. The first update includes it, so an event at time 0 is not lost.
    auto fireRange = [&](float from, float to, bool includeFrom) {
        for (const Event& e : anim.events)
            if ((includeFrom ? e.time >= from : e.time > from) && e.time <= to) out.push_back({entry.trackIndex, &e});
    };
    if (!entry.loop || duration <= 0) {
        // Limiting the end to duration makes the range empty once the entry has run past its end,
        // so its last events do not fire again.
        fireRange(last, std::min(now, duration), last < 0);
        return;
    }
    // A looping entry passes each event once per lap it crosses.
    const float startLap = std::floor(std::max(last, 0.0f) / duration);
    const float endLap = std::floor(now / duration);
    // Position within the starting lap. With duration 2, last 1.5 and now 4.5, the laps are 0 to
    // 2, and the ranges run from 1.5 to 2, from 0 to 2 and from 0 to 0.5.
    float from = last < 0 ? 0 : last - startLap * duration;
    bool includeFrom = last < 0;
    // At most four laps are walked in one call, which bounds the work after a very large step.
    for (float lap = startLap; lap <= endLap && lap - startLap < 4; ++lap) {
        const float to = lap == endLap ? now - lap * duration : duration;
        if (lap < endLap || to > from) fireRange(from, to, includeFrom);
        from = 0;
        includeFrom = true;
        if (lap < endLap && to == duration) includeFrom = false;  // an event at the loop point fired already
    }
}

}  // namespace

void SetYDown(bool yDown) { g_yDown = yDown; }
bool GetYDown() { return g_yDown; }

// ---- attachments ----------------------------------------------------------

void Attachment::UpdateOffset()
{
    // Scales the half sizes, rotates the corners and then shifts them by x and y, all in the
    // bone's space. Must run again after any of these values or the region changes, since
    // ComputeWorldVertices reads only the stored offset. For a 10 by 4 region at scale 1, rotated
    // by 90 degrees, the bottom left corner (-5, -2) becomes (2, -5) before the shift.
    const float rad = rotation * kDegRad;
    const float cs = std::cos(rad), sn = std::sin(rad);
    const float hw = width * scaleX / 2, hh = height * scaleY / 2;
    const float corners[8] = {-hw, -hh, -hw, hh, hw, hh, hw, -hh};  // BL, TL, TR, BR
    for (int i = 0; i < 4; ++i) {
        const float lx = corners[2 * i], ly = corners[2 * i + 1];
        offset[2 * i] = x + lx * cs - ly * sn;
        offset[2 * i + 1] = y + lx * sn + ly * cs;
    }
    float u = 0, v = 0, u2 = 1, v2 = 1;
    // Without a region the whole texture range from 0 to 1 is used.
    if (region != nullptr) {
        u = region->u;
        v = region->v;
        u2 = region->u2;
        v2 = region->v2;
    }
    // Same corner order as the offsets, so each pair belongs to the corner with the same index;
    // the bottom corners take v2.
    uvs = {u, v2, u, v, u2, v, u2, v2};
}

// The skin keeps ownership, so the pointer is good only while its entry lives.
Attachment* Skin::Find(int32_t slot, const std::string& name) const
{
    for (const Entry& e : entries)
        if (e.slot == slot && e.attachment->name == name) return e.attachment.get();
    return nullptr;
}

int32_t SkeletonData::FindBone(const std::string& name) const
{
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int32_t(i);
    return -1;
}

int32_t SkeletonData::FindSlot(const std::string& name) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return int32_t(i);
    return -1;
}

Skin* SkeletonData::FindSkin(const std::string& name) const
{
    for (const auto& s : skins)
        if (s->name == name) return s.get();
    return nullptr;
}

// Returns an address inside the animations vector. Mixes are matched by this address, so the
// vector must not be reallocated while mixes or tracks hold such pointers.
const Animation* SkeletonData::FindAnimation(const std::string& name) const
{
    for (const Animation& a : animations)
        if (a.name == name) return &a;
    return nullptr;
}

// ---- pose -----------------------------------------------------------------

void Bone::SetToSetupPose()
{
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
}

// Angle of the bone's world x axis (a, c) in degrees, from -180 to 180.
float Bone::WorldRotationX() const { return std::atan2(c, a) / kDegRad; }
// Same for the y axis (b, d): an unrotated bone with positive scale and no flip gives 90, not 0.
float Bone::WorldRotationY() const { return std::atan2(d, b) / kDegRad; }

// Bones must be listed with parents before children, since each parent pointer is taken from the
// bones built so far. Slots start without an attachment; SetSlotsToSetupPose fills them in.
Skeleton::Skeleton(const SkeletonData* d) : data(d)
{
    // Needed for correctness, not only speed: parent pointers lead into this vector, and growth
    // would move the bones and leave them dangling.
    bones.reserve(d->bones.size());
    for (const BoneData& bd : d->bones) {
        Bone bone{&bd};
        bone.parent = bd.parent >= 0 ? &bones[size_t(bd.parent)] : nullptr;
        bone.SetToSetupPose();
        bones.push_back(bone);
    }
    slots.reserve(d->slots.size());
    for (const SlotData& sd : d->slots) slots.push_back(Slot{&sd, &bones[size_t(sd.bone)], sd.colour, sd.dark, nullptr});
    // Runs after all slots exist, so the addresses taken here stay valid.
    for (Slot& s : slots) drawOrder.push_back(&s);
}

Bone* Skeleton::FindBone(const std::string& name)
{
    const int32_t i = data->FindBone(name);
    return i < 0 ? nullptr : &bones[size_t(i)];
}

Slot* Skeleton::FindSlot(const std::string& name)
{
    const int32_t i = data->FindSlot(name);
    return i < 0 ? nullptr : &slots[size_t(i)];
}

// The current skin goes first and the default skin fills its gaps. Null means neither has this
// name for the slot.
const Attachment* Skeleton::GetAttachment(int32_t slot, const std::string& name) const
{
    if (skin != nullptr)
        if (const Attachment* a = skin->Find(slot, name)) return a;
    if (data->defaultSkin != nullptr) return data->defaultSkin->Find(slot, name);
    return nullptr;
}

void Skeleton::SetSkin(const Skin* newSkin)
{
    // When one skin replaces another, shown attachments change to those of the same name in the
    // new skin; slots without a match keep the old one. If no skin was set before, nothing shown
    // changes until the attachments are looked up again.
    if (newSkin != nullptr && skin != nullptr) {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].attachment != nullptr)
                if (const Attachment* a = newSkin->Find(int32_t(i), slots[i].attachment->name)) slots[i].attachment = a;
    }
    skin = newSkin;
}

// An unknown name returns false and keeps the current skin.
bool Skeleton::SetSkinByName(const std::string& name)
{
    const Skin* s = data->FindSkin(name);
    if (s == nullptr) return false;
    SetSkin(s);
    return true;
}

void Skeleton::SetBonesToSetupPose()
{
    for (Bone& b : bones) b.SetToSetupPose();
}

// Also puts the draw order back to slot order. Attachments are looked up through the current skin,
// so set the skin first.
void Skeleton::SetSlotsToSetupPose()
{
    drawOrder.clear();
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        drawOrder.push_back(&s);
        s.colour = s.data->colour;
        s.dark = s.data->dark;
        s.attachment = s.data->attachment.empty() ? nullptr : GetAttachment(int32_t(i), s.data->attachment);
    }
}

// One pass is enough because parents stand before children, so a parent's matrix is already new
// when its child reads it.
void Skeleton::UpdateWorldTransform()
{
    // Used only on root bones; the others inherit the flip through the parent matrix.
    const float flipY = g_yDown ? -1.0f : 1.0f;
    for (Bone& bone : bones) {
        bone.appliedRotation = bone.rotation;
        const float rad = bone.rotation * kDegRad;
        const float cs = std::cos(rad), sn = std::sin(rad);
        // Local matrix of rotation and scale, with the x axis in la, lc and the y axis in lb, ld.
        // At 90 degrees and scaleX 2 the x axis becomes (0, 2).
        const float la = cs * bone.scaleX, lb = -sn * bone.scaleY, lc = sn * bone.scaleX, ld = cs * bone.scaleY;
        if (bone.parent == nullptr) {
            const float sx = scaleX, sy = scaleY * flipY;
            bone.a = la * sx;
            bone.b = lb * sx;
            bone.c = lc * sy;
            bone.d = ld * sy;
            // The skeleton's scale and flip act on the root's position, while its own x and y are
            // added afterwards unchanged.
            bone.worldX = bone.x * sx + x;
            bone.worldY = bone.y * sy + y;
        } else {
            const Bone& p = *bone.parent;
            bone.a = p.a * la + p.b * lc;
            bone.b = p.a * lb + p.b * ld;
            bone.c = p.c * la + p.d * lc;
            bone.d = p.c * lb + p.d * ld;
            // The parent's matrix carries the child's position. With a parent at (10, 0) turned by
            // 90 degrees and unscaled, a child at x = 5 lands at (10, 5).
            bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
            bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        }
    }
}

// Regions use the four corners stored by UpdateOffset, other types their own vertices, both taken
// as positions in the space of the slot's bone. The vector out is resized, so its old contents are
// lost but its storage can be reused.
void ComputeWorldVertices(const Slot& slot, const Attachment& attachment, std::vector<float>& out)
{
    const Bone& b = *slot.bone;
    const float* local = attachment.offset;
    size_t count = 8;
    if (attachment.type != AttachmentType::Region) {
        local = attachment.vertices.data();
        count = attachment.vertices.size();
    }
    out.resize(count);
    for (size_t i = 0; i + 1 < count; i += 2) {
        out[i] = local[i] * b.a + local[i + 1] * b.b + b.worldX;
        out[i + 1] = local[i] * b.c + local[i + 1] * b.d + b.worldY;
    }
}

// ---- animation state ------------------------------------------------------

float TrackEntry::AnimationTime() const
{
    const float duration = animation->duration;
    // Without looping the time stops at the end, so the last pose holds.
    if (!loop || duration <= 0) return std::clamp(trackTime, 0.0f, duration);
    float t = std::fmod(trackTime, duration);
    // fmod keeps the sign of the time: with duration 2, -0.5 becomes 1.5 here, while 5.5 already
    // gave 1.5.
    if (t < 0) t += duration;
    return t;
}

// Both names must be known; otherwise no mix is stored.
bool AnimationStateData::SetMix(const std::string& from, const std::string& to, float duration)
{
    const Animation* a = skeletonData->FindAnimation(from);
    const Animation* b = skeletonData->FindAnimation(to);
    if (a == nullptr || b == nullptr) return false;
    SetMix(a, b, duration);
    return true;
}

// A pair has a direction, so a mix from one animation to another says nothing about the way back.
// Setting the same pair again replaces its duration.
void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration)
{
    for (Mix& m : mixes)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    mixes.push_back({from, to, duration});
}

// Pairs are compared by address, and a pair that was never set gets defaultMix.
float AnimationStateData::GetMix(const Animation* from, const Animation* to) const
{
    for (const Mix& m : mixes)
        if (m.from == from && m.to == to) return m.duration;
    return defaultMix;
}

// Starts the animation on its track at once, growing the list of tracks if needed. The state owns
// the returned entry, which dies when its track is cleared, when it is replaced without a mix or
// when its blend out ends.
TrackEntry* AnimationState::SetAnimation(int32_t track, const Animation* animation, bool loop)
{
    if (track < 0 || animation == nullptr) return nullptr;
    if (size_t(track) >= tracks.size()) tracks.resize(size_t(track) + 1);
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    if (std::unique_ptr<TrackEntry>& old = tracks[size_t(track)]) {
        const float mix = data->GetMix(old->animation, animation);
        if (mix > 0) {
            // If C starts while A still blends into B, A is dropped at once and C blends from B
            // alone. This keeps the chain at two entries.
            old->mixingFrom.reset();  // only the latest animation blends out
            entry->mixDuration = mix;
            entry->mixingFrom = std::move(old);
        }
    }
    // With no mix time the old entry is still in this place and is destroyed here, which gives a
    // hard cut.
    tracks[size_t(track)] = std::move(entry);
    return tracks[size_t(track)].get();
}

// Empties the place without shrinking the list, so other tracks keep their numbers. The skeleton
// keeps the pose last applied.
void AnimationState::ClearTrack(int32_t track)
{
    if (track >= 0 && size_t(track) < tracks.size()) tracks[size_t(track)].reset();
}

void AnimationState::Update(float delta)
{
    // Events reach the listener after every track has moved: its code may set
    // or clear tracks, which must not happen under this loop.
    std::vector<PendingEvent> events;
    for (auto& entry : tracks) {
        if (!entry) continue;
        const float last = entry->trackTime;
        entry->trackTime += delta;
        if (entry->mixingFrom) {
            // The outgoing animation keeps playing while it fades, but only the current entry's
            // events are collected.
            entry->mixingFrom->trackTime += delta;
            entry->mixTime += delta;
            if (entry->mixTime >= entry->mixDuration) entry->mixingFrom.reset();
        }
        // A negative lastTime marks an entry not yet updated. It is passed on as -1, so
        // CollectEvents includes events at time 0, even when delta is 0.
        const float from = entry->lastTime < 0 ? -1.0f : last;
        entry->lastTime = entry->trackTime;
        if (listener != nullptr && (delta > 0 || from < 0)) CollectEvents(events, *entry, from, entry->trackTime);
    }
    // The listener is tested before each call because an earlier call may have removed it. The
    // list holds no track entries, so the listener may replace or clear them.
    for (const PendingEvent& e : events)
        if (listener != nullptr) listener(*this, EventType::Event, e.track, e.event);
}

// Tracks are applied in rising order, so a higher track writes over what lower ones set. Times do
// not move here; that is left to Update.
void AnimationState::Apply(Skeleton& skeleton) const
{
    for (const auto& entry : tracks) {
        if (!entry) continue;
        if (entry->mixingFrom) {
            // The outgoing pose is written in full first, and the incoming one is then blended
            // over it. With mixTime 0.1 and mixDuration 0.4, alpha is 0.25, so a value keyed by
            // both is still three quarters the old one.
            ApplyAnimation(*entry->mixingFrom->animation, skeleton, entry->mixingFrom->AnimationTime(), 1.0f);
            const float alpha = entry->mixDuration > 0 ? std::clamp(entry->mixTime / entry->mixDuration, 0.0f, 1.0f) : 1.0f;
            ApplyAnimation(*entry->animation, skeleton, entry->AnimationTime(), alpha);
        } else {
            ApplyAnimation(*entry->animation, skeleton, entry->AnimationTime(), 1.0f);
        }
    }
}

// ---- bounds ---------------------------------------------------------------

void Bounds::Update(const Skeleton& skeleton)
{
    // Polygons are not cleared, so their storage is reused from call to call. Entries from count
    // onwards are left over from earlier poses and must not be read.
    count = 0;
    attachments.clear();
    // Starts with the limits reversed, so the first vertex sets all four.
    minX = minY = 1e30f;
    maxX = maxY = -1e30f;
    for (const Slot* slot : skeleton.drawOrder) {
        const Attachment* a = slot->attachment;
        if (a == nullptr || a->type != AttachmentType::BoundingBox) continue;
        if (polygons.size() <= size_t(count)) polygons.emplace_back();
        std::vector<float>& poly = polygons[size_t(count)];
        ComputeWorldVertices(*slot, *a, poly);
        for (size_t i = 0; i + 1 < poly.size(); i += 2) {
            minX = std::min(minX, poly[i]);
            maxX = std::max(maxX, poly[i]);
            minY = std::min(minY, poly[i + 1]);
            maxY = std::max(maxY, poly[i + 1]);
        }
        attachments.push_back(a);
        ++count;
    }
    // Without any bounding box the limits become 0 instead of staying reversed.
    if (count == 0) minX = minY = maxX = maxY = 0;
}

// Counts the edges crossed to the left of the point; an odd number means inside. In a square from
// 0 to 10, the point (5, 5) has only the left edge on that side, so one crossing puts it inside.
bool Bounds::ContainsPoint(float x, float y) const
{
    for (int32_t p = 0; p < count; ++p) {
        const std::vector<float>& v = polygons[size_t(p)];
        const size_t n = v.size();
        bool inside = false;
        for (size_t i = 0, j = n - 2; i < n; j = i, i += 2) {
            const float yi = v[i + 1], yj = v[j + 1];
            // One end must lie strictly below y and the other at or above it. A corner shared by
            // two edges is thus not counted twice by a line passing through it, and level edges
            // are skipped, so yj - yi is not 0 in the division.
            if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
                const float xi = v[i], xj = v[j];
                if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
            }
        }
        if (inside) return true;
    }
    return false;
}

// Tests the segment against each polygon edge, so one lying wholly inside a polygon, touching no
// edge, gives false.
bool Bounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    const float w12 = x1 - x2, h12 = y1 - y2, det1 = x1 * y2 - y1 * x2;
    for (int32_t p = 0; p < count; ++p) {
        const std::vector<float>& v = polygons[size_t(p)];
        const size_t n = v.size();
        // Starting from the last vertex makes the closing edge the first one tested.
        float x3 = v[n - 2], y3 = v[n - 1];
        for (size_t i = 0; i < n; i += 2) {
            const float x4 = v[i], y4 = v[i + 1];
            const float det2 = x3 * y4 - y3 * x4, w34 = x3 - x4, h34 = y3 - y4;
            const float det3 = w12 * h34 - h12 * w34;
            // Zero means the two lines are parallel and have no single crossing point.
            if (det3 != 0) {
                // Crossing point of the two endless lines. For (0, 5) to (10, 5) against the edge
                // (5, 0) to (5, 10), det1 is -50, det2 is 50 and det3 is 100, which gives (5, 5).
                // The test below then checks that it lies within both pieces.
                const float x = (det1 * w34 - w12 * det2) / det3;
                const float y = (det1 * h34 - h12 * det2) / det3;
                if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1)) &&
                    ((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                    return true;
            }
            x3 = x4;
            y3 = y4;
        }
    }
    return false;
}

// ---- clipping -------------------------------------------------------------

void Clipper::Start(const Slot& slot, const Attachment& clip)
{
    // Clips do not nest: a second one is ignored until the first has ended.
    if (active) return;
    std::vector<float> world;
    ComputeWorldVertices(slot, clip, world);
    // Make the polygon counter-clockwise so that "inside" is the left side.
    float area = 0;
    const size_t n = world.size();
    // Sums twice the signed area, positive when counter-clockwise: a 10 by 10 square gives 200 or
    // -200.
    for (size_t i = 0, j = n - 2; i < n; j = i, i += 2) area += world[j] * world[i + 1] - world[i] * world[j + 1];
    polygon.clear();
    if (area >= 0) {
        polygon = world;
    } else {
        // Walks back by whole vertices, so each x stays in front of its y.
        for (size_t i = n; i >= 2; i -= 2) {
            polygon.push_back(world[i - 2]);
            polygon.push_back(world[i - 1]);
        }
    }
    endSlot = clip.endSlot;
    active = true;
}

// Ends the clip only at the slot it named, so other slots leave it running.
void Clipper::EndSlot(int32_t slotIndex)
{
    if (active && endSlot == slotIndex) End();
}

// Also serves to stop a clip whose end slot was not reached, so that Start can take a new one.
void Clipper::End()
{
    active = false;
    endSlot = -1;
    polygon.clear();
}

// Cuts each triangle by one polygon edge after another and collects what remains. The polygon must
// be convex, because each edge cuts along its whole endless line. With no polygon the triangles
// pass through uncut. The results replace those of the previous call.
void Clipper::ClipTriangles(const float* vertices, const float* uvs, const uint16_t* triangles, size_t triangleCount)
{
    clippedVertices.clear();
    clippedUvs.clear();
    clippedTriangles.clear();
    const size_t edges = polygon.size() / 2;
    struct P
    {
        float x, y, u, v;
    };
    std::vector<P> in, out;
    for (size_t t = 0; t < triangleCount; ++t) {
        in.clear();
        for (int k = 0; k < 3; ++k) {
            const size_t i = triangles[3 * t + size_t(k)];
            in.push_back({vertices[2 * i], vertices[2 * i + 1], uvs[2 * i], uvs[2 * i + 1]});
        }
        for (size_t e = 0; e < edges && !in.empty(); ++e) {
            const float ax = polygon[2 * e], ay = polygon[2 * e + 1];
            const float bx = polygon[(2 * e + 2) % polygon.size()], by = polygon[(2 * e + 3) % polygon.size()];
            // Positive to the left of the edge, which is inside because Start made the polygon
            // counter-clockwise; 0 lies on the edge and counts as inside.
            auto side = [&](const P& p) { return (bx - ax) * (p.y - ay) - (by - ay) * (p.x - ax); };
            out.clear();
            for (size_t i = 0; i < in.size(); ++i) {
                const P& cur = in[i];
                const P& prev = in[(i + in.size() - 1) % in.size()];
                const float sc = side(cur), sp = side(prev);
                if ((sc >= 0) != (sp >= 0)) {
                    // Share of the way from prev to cur at which the edge is met: sp = -2 and sc =
                    // 6 give 0.25. The signs differ here, so the divisor is not 0. The new corner
                    // goes in before cur to keep the outline in order.
                    const float f = sp / (sp - sc);
                    out.push_back({Lerp(prev.x, cur.x, f), Lerp(prev.y, cur.y, f), Lerp(prev.u, cur.u, f), Lerp(prev.v, cur.v, f)});
                }
                if (sc >= 0) out.push_back(cur);
            }
            // What this edge left over becomes the input of the next one.
            std::swap(in, out);
        }
        // Fewer than three corners means that nothing of the triangle is left to draw.
        if (in.size() < 3) continue;
        // Each clipped triangle gets its own vertices, and its indices count from this first one.
        const uint16_t base = uint16_t(clippedVertices.size() / 2);
        for (const P& p : in) {
            clippedVertices.push_back(p.x);
            clippedVertices.push_back(p.y);
            clippedUvs.push_back(p.u);
            clippedUvs.push_back(p.v);
        }
        // Splits the convex remainder into a fan around its first corner: five corners give the
        // triangles 0 1 2, 0 2 3 and 0 3 4, each offset by base.
        for (size_t i = 1; i + 1 < in.size(); ++i) {
            clippedTriangles.push_back(base);
            clippedTriangles.push_back(uint16_t(base + i));
            clippedTriangles.push_back(uint16_t(base + i + 1));
        }
    }
}

}  // namespace skel
