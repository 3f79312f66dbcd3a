// Skeleton sprites and instance poses over the skeleton kit (host/skeleton):
// a kind-2 sprite's CSkeletonSprite (texts, atlas with its page textures,
// skeleton data) and an instance's CSkeletonInstance (pose, animation tracks,
// skin, attachments made from sprites, bounds).
#pragma once

#include "host/skeleton/Skeleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSprite;
class CSkeletonInstance;

// The first key of the unscrambling of the record's texts (the data-file
// writer uses the same).
constexpr uint8_t kSkeletonTextKey = 0x5B;

// Unscrambles a record text in place.
void Skeleton_Unscramble(uint8_t* text, size_t length);

class CSkeletonSprite
{
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // A whole record (version word onwards) of `size` bytes: false with an
    // error text when it is damaged or the kit refuses its texts.
    bool LoadRecord(const uint8_t* record, size_t size);
    // Record bytes after word 3 (version 2) or after word 5 (versions 0 and 1);
    // `size` bounds what may be read.
    bool LoadFromData(const uint8_t* bytes, size_t size, int32_t jsonLength, int32_t atlasLength, int32_t imageCount);
    bool LoadFromDataOneTexture(const uint8_t* bytes, size_t size, int32_t jsonLength, int32_t atlasLength,
                                int32_t imageLength, int32_t width, int32_t height);
    bool LoadFromFile(const char* path);
    bool LoadAtlasAndJson(const std::string& baseName, const std::string& folder);

    bool IsValid() const { return m_data != nullptr && m_atlas != nullptr; }
    const std::string& LastError() const { return m_error; }
    int32_t GetPageCount() const;
    int32_t GetPageTexture(int32_t index) const;
    const skel::SkeletonData* Data() const { return m_data.get(); }

    void ListAnimations(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;
    void Free();

    // Drawing.
    void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawWithPose(const char* animation, const char* skin, float frame, float x, float y, float xscale, float yscale,
                      float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha);
    void DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin, float frame, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       CSprite* sprite);
    void DrawSkeleton(const skel::Skeleton& skeleton, uint32_t colour, float alpha);
    static void DrawBounds(const skel::Bounds& bounds);

    void FindSlotsAtPoint(CInstance* owner, float frame, float x, float y, float xscale, float yscale, float angle,
                          float px, float py, int32_t list);

    bool m_premultiplied = false;

private:
    std::unique_ptr<skel::Atlas> m_atlas;
    std::unique_ptr<skel::SkeletonData> m_data;
    std::unique_ptr<skel::Clipper> m_clipper;
    std::string m_error;
};

class CSkeletonInstance
{
public:
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    ~CSkeletonInstance() { Free(); }
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(const skel::SkeletonData* data);
    void Free();
    void CopyFrom(const CSkeletonInstance& source);

    void SetAnimation(const char* name);
    bool SetAnimationOnTrack(const char* name, int32_t track);
    void ClearTrack(int32_t track);
    std::string GetTrackAnimationName(int32_t track) const;
    void SetMix(const char* from, const char* to, float seconds);
    void SetSkin(const char* name);
    std::string GetSkinName() const;
    float GetAnimationFrames(const CSprite* sprite, int32_t track) const;
    void SetAnimationFrame(int32_t track, float frame);
    float GetAnimationFrame(int32_t track) const;
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFramesByName(const char* name) const;

    // The pose update; owner and sprite may be null.
    void Update(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* owner, CSprite* sprite);
    void UpdateAtTime(float seconds, float x, float y, float xscale, float yscale, float angle);
    void OnAnimationEvent(int32_t track, skel::EventType type, const skel::Event* event);

    // Attachments, bones and slots.
    void CreateAttachmentFromSprite(const char* name, CSprite* sprite, int32_t frame, float originX, float originY,
                                    float xscale, float yscale, float rotation, uint32_t colour, float alpha);
    bool CreateAttachmentFromRegion(const char* name, const char* pageName, int32_t texture, int32_t width,
                                    int32_t height, float ul, float vt, float ur, float vb, float x, float y,
                                    float xscale, float yscale, float rotation, uint32_t colour, float alpha);
    const char* FindAttachmentName(const char* slot, const char* attachment) const;
    void SetAttachment(const char* slot, const char* attachment, bool spriteAttachmentsOnly);
    std::string GetAttachmentName(const char* slot) const;
    bool GetBoneData(const char* bone, int32_t map) const;
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool SetBoneState(const char* bone, int32_t map);
    float GetSlotAlpha(const char* slot) const;
    int64_t GetSlotColour(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    void ListSlotData(int32_t list) const;

    // Bounds and collision.
    bool GetBoundingBox(int32_t box[4], float frame, float x, float y, float xscale, float yscale, float angle);
    bool GetMinMax(float out[4]);
    int32_t GetBoundsCount();
    bool GetBoundsPolygon(int32_t index, std::string* name, int32_t* count, std::vector<float>* points);
    struct Pose
    {
        float frame, x, y, xscale, yscale, angle;
    };
    bool CollidePoint(const Pose& pose, float px, float py);
    bool CollideLine(const Pose& pose, float x1, float y1, float x2, float y2);
    bool CollideRectangle(const Pose& pose, float x1, float y1, float x2, float y2);
    bool CollideEllipse(const Pose& pose, int32_t left, int32_t top, int32_t right, int32_t bottom);
    bool CollideSkeleton(const Pose& pose, CSkeletonInstance& other, const Pose& otherPose);
    bool CollideMask(const Pose& pose, CSprite* other, const int32_t otherBox[4], int32_t otherFrame, float ox, float oy,
                     float oxscale, float oyscale, float oangle);

    skel::Skeleton* Skeleton() const { return m_skeleton.get(); }
    const skel::Bounds* Bounds() const { return m_bounds.get(); }
    const skel::AnimationState* State() const { return m_state.get(); }
    const skel::Animation* CurrentAnimation() const { return m_current; }

    float m_lastFrame = 0;
    int32_t m_lastDirection = 0;
    bool m_drawBounds = false;
    bool m_poseDirty = false;
    float m_rootBaseXScale = 1, m_rootBaseYScale = 1;

private:
    void PoseNoOwner(const Pose& p) { Update(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, nullptr, nullptr); }
    void PushAttachment(std::unique_ptr<skel::Attachment> attachment, std::unique_ptr<skel::Atlas> atlas);

    struct SpriteAttachment
    {
        std::unique_ptr<skel::Attachment> attachment;
        std::unique_ptr<skel::Atlas> atlas;
        int32_t texture = -1;
    };
    std::vector<SpriteAttachment> m_spriteAttachments;
    std::unique_ptr<skel::Skeleton> m_skeleton;
    std::unique_ptr<skel::Bounds> m_bounds;
    const skel::Animation* m_current = nullptr;
    std::unique_ptr<skel::AnimationState> m_state;
    std::unique_ptr<skel::AnimationStateData> m_stateData;
    const skel::SkeletonData* m_data = nullptr;
    const CSkeletonSprite* m_sprite = nullptr;
};

// The instance whose sprite drawing or collision test is running; animation
// events go to it.
extern CInstance* g_CurrentSkeletonOwner;

// The frames per second of skeleton animations (game speed in the newer
// mode, else the room speed, 30 without a room).
float Skeleton_FrameRate();

// Held while poses are in use: a pose freed meanwhile (an instance destroyed
// by game code in a skeleton event) is deleted when the last guard ends.
struct SkeletonBusyGuard
{
    SkeletonBusyGuard();
    ~SkeletonBusyGuard();
    SkeletonBusyGuard(const SkeletonBusyGuard&) = delete;
    SkeletonBusyGuard& operator=(const SkeletonBusyGuard&) = delete;
};

// Instance hooks: the pose of an instance whose sprite is a skeleton sprite
// (made on first use; null otherwise), release and copy.
CSkeletonInstance* Skeleton_ForInstance(CInstance* instance);
void Skeleton_Free(void* skeleton);
void* Skeleton_Copy(const void* skeleton);
// Sprite drawing of a kind-2 sprite: the owner (or none) is the current
// skeleton owner around the draw; its image index is wrapped into its track-0
// frames.
void Skeleton_DrawSprite(CSprite* sprite, CInstance* owner, float imageIndex, float x, float y, float xs, float ys,
                         float angle, uint32_t colour, float alpha);
void Skeleton_MapBlendMode(int32_t mode, bool premultiplied, uint32_t* source, uint32_t* destination);
void SkeletonDraw_Line(float x1, float y1, float x2, float y2);
void Skeleton_ReadMapReal(class CDS_Map* map, const char* key, float* out);

// The skeleton record of a sprite, null for other sprites.
CSkeletonSprite* Skeleton_ForSprite(const CSprite* sprite);
