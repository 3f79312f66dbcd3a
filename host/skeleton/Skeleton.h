// The engine's own skeletal-animation kit: skeleton data read from a JSON text
// and an atlas text, skins, a pose with world transforms, an animation state
// of tracks with mixing and events, skeleton bounds and a triangle clipper.
// It knows nothing of the engine: page textures come from two hooks that the
// caller installs, and events reach a listener of the caller.
//
// Skeleton JSON (every key optional unless stated):
//   {"bones": [{"name" (required), "parent", "length", "x", "y", "rotation",
//               "scaleX", "scaleY"}...],          the root first, parents before children
//    "slots": [{"name", "bone" (required), "attachment", "colour": "RRGGBBAA",
//               "dark": "RRGGBB", "blend": 0 normal | 1 additive | 2 multiply | 3 screen}...],
//    "skins": [{"name", "attachments": {slot: {attachment name: {"type": "region" |
//               "mesh" | "boundingbox" | "clipping", "path", "x", "y", "rotation",
//               "scaleX", "scaleY", "width", "height", "colour", "vertices": [x, y...],
//               "uvs": [u, v...] (0..1 within the region), "triangles": [i...]
//               (each wound clockwise in y-up space, as a region's corners are),
//               "end": slot}}}}...],
//    "events": [{"name", "int", "float", "string"}...],
//    "animations": [{"name", "bones": {bone: {"rotate": [{"time", "angle"}...],
//               "translate": [{"time", "x", "y"}...], "scale": [{"time", "x", "y"}...]}},
//               "slots": {slot: {"attachment": [{"time", "name"}...],
//               "colour": [{"time", "colour"}...]}},
//               "events": [{"time", "name", "int", "float", "string"}...]}...]}
// A skin named "default" is the default skin. Rotations are degrees counter-
// clockwise in y-up space; animated rotation and translation add to the setup
// values, animated scale multiplies them; keys are interpolated linearly.
//
// Atlas text, one item a line ('#' starts a comment line):
//   page <file name> [<width> <height>]
//   region <name> <x> <y> <width> <height>     on the page last named
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skel {

// ---- atlas ----------------------------------------------------------------

struct AtlasPage
{
    std::string name;
    int32_t width = 0, height = 0;
    intptr_t rendererObject = -1;  // the caller's page texture; -1 for none
};

struct AtlasRegion
{
    std::string name;
    int32_t page = 0;  // index into Atlas::pages
    int32_t x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 1, v2 = 1;  // set once the page size is known
};

struct Atlas
{
    std::vector<AtlasPage> pages;
    std::vector<AtlasRegion> regions;
    const AtlasRegion* FindRegion(const std::string& name) const;
    ~Atlas();
};

// Called once per page while an atlas is made (path = folder + page name), and
// once per page when it is disposed. Either may be left unset.
using PageCreateHook = void (*)(AtlasPage& page, const std::string& path);
using PageDisposeHook = void (*)(AtlasPage& page);
void SetPageHooks(PageCreateHook create, PageDisposeHook dispose);

// Null with error text on malformed input.
std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const std::string& folder, std::string* error);

// ---- skeleton data --------------------------------------------------------

struct Colour
{
    float r = 1, g = 1, b = 1, a = 1;
};

struct BoneData
{
    std::string name;
    int32_t parent = -1;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

enum class AttachmentType { Region, Mesh, BoundingBox, Clipping };

struct Attachment
{
    AttachmentType type = AttachmentType::Region;
    std::string name, path;
    Colour colour;
    // Region: placement on the bone; the four corner offsets follow from these.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    float offset[8] = {};
    // Mesh, bounding box, clipping: bone-local vertices (x, y pairs).
    std::vector<float> vertices;
    std::vector<float> uvs;            // mesh: per vertex; region: 4 corners
    std::vector<uint16_t> triangles;   // mesh
    int32_t endSlot = -1;              // clipping
    const AtlasRegion* region = nullptr;
    const Atlas* atlas = nullptr;
    void UpdateOffset();  // region: corner offsets and uvs from its fields
};

struct SlotData
{
    std::string name;
    int32_t bone = 0;
    std::string attachment;
    Colour colour;
    Colour dark{0, 0, 0, 0};
    bool hasDark = false;
    int32_t blend = 0;
};

struct Skin
{
    std::string name;
    struct Entry
    {
        int32_t slot;
        std::unique_ptr<Attachment> attachment;
    };
    std::vector<Entry> entries;
    Attachment* Find(int32_t slot, const std::string& name) const;
};

struct EventData
{
    std::string name, string;
    int32_t intValue = 0;
    float floatValue = 0;
};

struct Event
{
    const EventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string string;
    bool hasString = false;
};

struct Key
{
    float time = 0, a = 0, b = 0;  // angle, or x and y
    Colour colour;
    std::string name;
};

enum class TimelineKind { Rotate, Translate, Scale, Attachment, Colour };

struct Timeline
{
    TimelineKind kind;
    int32_t target = 0;  // bone or slot index
    std::vector<Key> keys;
};

struct Animation
{
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    std::vector<Event> events;  // sorted by time
};

struct SkeletonData
{
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<Animation> animations;

    int32_t FindBone(const std::string& name) const;
    int32_t FindSlot(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    const Animation* FindAnimation(const std::string& name) const;
};

// Reads skeleton JSON over an atlas (regions are looked up by attachment path,
// else name). Null with error text on malformed input or a missing region.
std::unique_ptr<SkeletonData> SkeletonData_Read(const char* text, size_t length, const Atlas* atlas, std::string* error);

// ---- pose -----------------------------------------------------------------

// Program-wide: when set, world y grows downwards.
void SetYDown(bool yDown);
bool GetYDown();

struct Bone
{
    const BoneData* data;
    Bone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    void SetToSetupPose();
    float WorldRotationX() const;
    float WorldRotationY() const;
};

struct Slot
{
    const SlotData* data;
    Bone* bone;
    Colour colour;
    Colour dark;
    const Attachment* attachment = nullptr;
};

struct Skeleton
{
    explicit Skeleton(const SkeletonData* data);
    const SkeletonData* data;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<Slot*> drawOrder;
    const Skin* skin = nullptr;
    Colour colour;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;

    Bone* Root() { return bones.empty() ? nullptr : &bones[0]; }
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);
    void SetSkin(const Skin* skin);  // shows the new skin's attachments where the old one's were
    bool SetSkinByName(const std::string& name);
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    const Attachment* GetAttachment(int32_t slot, const std::string& name) const;
    void UpdateWorldTransform();
};

// World positions of an attachment's vertices on a slot: 8 floats for a
// region (corners bottom-left, top-left, top-right, bottom-right in the
// attachment's own frame), 2 per vertex otherwise.
void ComputeWorldVertices(const Slot& slot, const Attachment& attachment, std::vector<float>& out);

// ---- animation state ------------------------------------------------------

struct TrackEntry
{
    const Animation* animation = nullptr;
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0, lastTime = -1;
    std::unique_ptr<TrackEntry> mixingFrom;
    float mixTime = 0, mixDuration = 0;
    float AnimationTime() const;
};

struct AnimationStateData
{
    explicit AnimationStateData(const SkeletonData* data) : skeletonData(data) {}
    const SkeletonData* skeletonData;
    struct Mix
    {
        const Animation* from;
        const Animation* to;
        float duration;
    };
    std::vector<Mix> mixes;
    float defaultMix = 0;
    bool SetMix(const std::string& from, const std::string& to, float duration);
    void SetMix(const Animation* from, const Animation* to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;
};

enum class EventType { Start = 0, Interrupt = 1, End = 2, Complete = 3, Dispose = 4, Event = 5 };

struct AnimationState;
using Listener = void (*)(AnimationState& state, EventType type, int32_t trackIndex, const Event* event);

struct AnimationState
{
    explicit AnimationState(const AnimationStateData* data) : data(data) {}
    const AnimationStateData* data;
    std::vector<std::unique_ptr<TrackEntry>> tracks;
    Listener listener = nullptr;
    void* owner = nullptr;

    TrackEntry* SetAnimation(int32_t track, const Animation* animation, bool loop);
    void ClearTrack(int32_t track);
    // Advances every track; user events whose time was passed fire now.
    void Update(float delta);
    void Apply(Skeleton& skeleton) const;
};

// ---- bounds ---------------------------------------------------------------

struct Bounds
{
    std::vector<std::vector<float>> polygons;
    std::vector<const Attachment*> attachments;
    int32_t count = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Update(const Skeleton& skeleton);
    bool ContainsPoint(float x, float y) const;               // even-odd per polygon
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
};

// ---- clipping -------------------------------------------------------------

// Clips triangles against the convex polygon of a clipping attachment until
// the slot that ends it has been drawn.
struct Clipper
{
    bool IsClipping() const { return active; }
    void Start(const Slot& slot, const Attachment& clip);
    void EndSlot(int32_t slotIndex);  // ends the clip after its end slot
    void End();
    void ClipTriangles(const float* vertices, const float* uvs, const uint16_t* triangles, size_t triangleCount);
    std::vector<float> clippedVertices, clippedUvs;
    std::vector<uint16_t> clippedTriangles;

private:
    bool active = false;
    int32_t endSlot = -1;
    std::vector<float> polygon;  // counter-clockwise
};

}  // namespace skel
