// An instance pose's attachments made from sprites, attachment choice, bone
// maps, slot colours, and its bounds and precise collision tests.
#include "Animation/SkeletonAnimation_Class.h"

#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Sprite/Sprite_Class.h"
#include "Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A null text stores the number; PutText below passes a text and a dummy 0.
void Put(CDS_Map* map, const char* key, double value) { map->AddNamedValue(key, value, nullptr); }
void PutText(CDS_Map* map, const char* key, const std::string& text) { map->AddNamedValue(key, 0.0, text.c_str()); }

}  // namespace

// Leaves *out unchanged when the key is absent, so a script can pass a map holding just the values
// it wants to change. The key value made here must be freed on both paths. Callers hold the data
// structure lock, since the entry points into the map.
void Skeleton_ReadMapReal(CDS_Map* map, const char* key, float* out)
{
    RValue k;
    RValue_MakeString(&k, key);
    if (const CDS_MapEntry* e = map->Find(&k)) *out = float(RValue_ToReal(&e->m_value));
    RValue_Free(&k);
}

// ---- attachments ----------------------------------------------------------

void CSkeletonInstance::CreateAttachmentFromSprite(const char* name, CSprite* sprite, int32_t frame, float originX,
                                                   float originY, float xs, float ys, float rotation, uint32_t colour,
                                                   float alpha)
{
    // A negative frame is refused here, which lets the index below be taken as unsigned.
    if (sprite == nullptr || sprite->m_entries.empty() || frame < 0) {
        g_pOutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                                 sprite != nullptr && sprite->m_name != nullptr ? sprite->m_name : "");
        return;
    }
    // Frames past the end wrap: frame 7 of a 3 frame sprite uses entry 1.
    const TexturePageEntry* entry = sprite->m_entries[size_t(frame) % sprite->m_entries.size()];
    const TextureEntry* texture = entry != nullptr ? Texture_GetEntry(entry->texture) : nullptr;
    if (texture == nullptr) {
        g_pOutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", sprite->m_name);
        return;
    }
    // Texture coordinates are pixel positions times the size of one texel: x = 64 on a texture 256
    // wide gives 0.25.
    const float ul = float(entry->x) * texture->texelWidth, vt = float(entry->y) * texture->texelHeight;
    const float ur = float(entry->x + entry->width) * texture->texelWidth;
    const float vb = float(entry->y + entry->height) * texture->texelHeight;
    // Only a warning: the attachment is still made, using the cropped size.
    if (entry->width != entry->fullWidth || entry->height != entry->fullHeight)
        g_pDebugConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n", sprite->m_name);
    // The origin is measured on the full sprite, so the trimmed margin is taken off: origin 10
    // with a trim of 3 becomes 7 within the stored region.
    CreateAttachmentFromRegion(name, sprite->m_name, entry->texture, entry->width, entry->height, ul, vt, ur, vb,
                               originX - float(entry->trimX), originY - float(entry->trimY), xs, ys, rotation, colour,
                               alpha);
}

bool CSkeletonInstance::CreateAttachmentFromRegion(const char* name, const char* pageName, int32_t texture, int32_t width,
                                                   int32_t height, float ul, float vt, float ur, float vb, float x,
                                                   float y, float xs, float ys, float rotation, uint32_t colour,
                                                   float alpha)
{
    // Attachments live in a skin; a skeleton without any has none to hold them.
    if (!m_skeleton || m_data->skins.empty() || name == nullptr) return false;
    // Each attachment gets a heap atlas of its own with one page and one region. The attachment
    // keeps raw pointers into it, so the two must live and die together.
    auto atlas = std::make_unique<skel::Atlas>();
    skel::AtlasPage page;
    page.name = pageName != nullptr ? pageName : "";
    page.rendererObject = texture;
    // An unresolved texture leaves the page at its default size; creation still goes on.
    if (const TextureEntry* t = Texture_GetEntry(texture)) {
        page.width = t->width;
        page.height = t->height;
    }
    atlas->pages.push_back(page);
    skel::AtlasRegion region;
    region.name = name;
    region.width = width;
    region.height = height;
    region.u = ul;
    region.v = vt;
    region.u2 = ur;
    region.v2 = vb;
    atlas->regions.push_back(region);
    auto a = std::make_unique<skel::Attachment>();
    a->type = skel::AttachmentType::Region;
    a->name = a->path = name;
    a->atlas = atlas.get();
    // The address is taken after the region is in the vector, and nothing may be added to regions
    // later, or this pointer could dangle.
    a->region = &atlas->regions.front();
    a->width = float(width);
    a->height = float(height);
    a->x = x;
    a->y = y;
    a->scaleX = xs;
    a->scaleY = ys;
    a->rotation = rotation;
    // Red is the low byte, so 0x0000FF gives full red. The top byte is ignored, as alpha is its
    // own argument.
    a->colour = skel::Colour{Clamp01(float(colour & 0xFF) / 255.0f), Clamp01(float((colour >> 8) & 0xFF) / 255.0f),
                             Clamp01(float((colour >> 16) & 0xFF) / 255.0f), Clamp01(alpha)};
    // Has to follow the size, position, scale and rotation above, as the corner offsets are worked
    // out from them.
    a->UpdateOffset();
    PushAttachment(std::move(a), std::move(atlas));
    // PushAttachment stores -1 as the texture; the real handle is filled in here because CopyFrom
    // needs it to rebuild the attachment.
    m_spriteAttachments.back().texture = texture;
    return true;
}

// Slots hold raw pointers to attachments. Growing the vector moves only the owning pointers, so
// those addresses stay valid until Free clears the list.
void CSkeletonInstance::PushAttachment(std::unique_ptr<skel::Attachment> attachment, std::unique_ptr<skel::Atlas> atlas)
{
    // The one-region atlas borrows the sprite's texture; its page is disposed
    // outside CSkeletonSprite::Free, so the texture is left alone.
    m_spriteAttachments.push_back({std::move(attachment), std::move(atlas), -1});
}

// Returns the stored name, or null when neither a skin nor a sprite attachment has it for this
// slot. The pointer belongs to the attachment, so it must not be freed or kept beyond the
// attachment's life.
const char* CSkeletonInstance::FindAttachmentName(const char* slot, const char* attachment) const
{
    if (!m_skeleton || slot == nullptr || attachment == nullptr) return nullptr;
    const int32_t index = m_data->FindSlot(slot);
    if (index < 0) return nullptr;
    for (const auto& skin : m_data->skins)
        if (const skel::Attachment* a = skin->Find(index, attachment)) return a->name.c_str();
    for (const SpriteAttachment& s : m_spriteAttachments)
        if (s.attachment->name == attachment) return s.attachment->name.c_str();
    return nullptr;
}

// A null attachment empties the slot, while an unknown name leaves it as it was. With
// spriteAttachmentsOnly the skins are skipped, so a sprite attachment can be chosen even if a skin
// has one of the same name.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment, bool spriteAttachmentsOnly)
{
    if (!m_skeleton || slotName == nullptr) return;
    skel::Slot* slot = m_skeleton->FindSlot(slotName);
    if (slot == nullptr) return;
    if (attachment == nullptr) {
        slot->attachment = nullptr;
        return;
    }
    const int32_t index = m_data->FindSlot(slotName);
    if (!spriteAttachmentsOnly) {
        // The active skin has first say; the others are tried in order only if it has no match.
        const skel::Attachment* found = m_skeleton->skin != nullptr ? m_skeleton->skin->Find(index, attachment) : nullptr;
        for (size_t i = 0; found == nullptr && i < m_data->skins.size(); ++i) found = m_data->skins[i]->Find(index, attachment);
        if (found != nullptr) {
            slot->attachment = found;
            return;
        }
    }
    // Names are not kept unique, so the attachment created first wins.
    for (const SpriteAttachment& s : m_spriteAttachments)
        if (s.attachment->name == attachment) {
            slot->attachment = s.attachment.get();
            return;
        }
}

std::string CSkeletonInstance::GetAttachmentName(const char* slotName) const
{
    const skel::Slot* slot = m_skeleton && slotName != nullptr ? m_skeleton->FindSlot(slotName) : nullptr;
    return slot != nullptr && slot->attachment != nullptr ? slot->attachment->name : "";
}

// ---- bones ----------------------------------------------------------------

bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t mapId) const
{
    // Reads the setup values from the shared data, so it works even when the pose has no skeleton.
    const int32_t index = m_data != nullptr && boneName != nullptr ? m_data->FindBone(boneName) : -1;
    if (index < 0) return false;
    // Held for as long as the map pointer is used, so that no other thread can destroy the map
    // meanwhile.
    DS_LockGuard lock;
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr) return false;
    const skel::BoneData& b = m_data->bones[size_t(index)];
    // Cleared only once both bone and map are known to be good, so a failed call leaves the map's
    // old contents.
    map->Clear();
    Put(map, "length", b.length);
    Put(map, "x", b.x);
    Put(map, "y", b.y);
    Put(map, "angle", b.rotation);
    Put(map, "xscale", b.scaleX);
    Put(map, "yscale", b.scaleY);
    // The root bone gets an empty parent here, whereas GetBoneState leaves the key out.
    PutText(map, "parent", b.parent >= 0 ? m_data->bones[size_t(b.parent)].name : "");
    return true;
}

// Local values are the current pose; the world values date from the last UpdateWorldTransform, so
// a change made by SetBoneState does not show in them at once.
bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t mapId) const
{
    const skel::Bone* b = m_skeleton && boneName != nullptr ? m_skeleton->FindBone(boneName) : nullptr;
    if (b == nullptr) return false;
    DS_LockGuard lock;
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr) return false;
    map->Clear();
    Put(map, "x", b->x);
    Put(map, "y", b->y);
    Put(map, "angle", b->rotation);
    Put(map, "xscale", b->scaleX);
    Put(map, "yscale", b->scaleY);
    Put(map, "worldX", b->worldX);
    Put(map, "worldY", b->worldY);
    Put(map, "worldAngleX", b->WorldRotationX());
    Put(map, "worldAngleY", b->WorldRotationY());
    // World scale is the length of a matrix column: a = 3 and c = 4 give 5. A flip is lost, since
    // a length has no sign.
    Put(map, "worldScaleX", std::sqrt(b->a * b->a + b->c * b->c));
    Put(map, "worldScaleY", std::sqrt(b->b * b->b + b->d * b->d));
    Put(map, "appliedAngle", b->appliedRotation);
    if (b->parent != nullptr) PutText(map, "parent", b->parent->data->name);
    return true;
}

// Only keys present in the map are changed. The root's base scale, copied in Init, stays the same
// for poses that already exist.
bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t mapId)
{
    const int32_t index = m_data != nullptr && boneName != nullptr ? m_data->FindBone(boneName) : -1;
    if (index < 0) return false;
    DS_LockGuard lock;
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr) return false;
    // Setup values are shared by every instance of the sprite.
    skel::BoneData& b = const_cast<skel::BoneData&>(m_data->bones[size_t(index)]);
    Skeleton_ReadMapReal(map, "length", &b.length);
    Skeleton_ReadMapReal(map, "x", &b.x);
    Skeleton_ReadMapReal(map, "y", &b.y);
    Skeleton_ReadMapReal(map, "angle", &b.rotation);
    Skeleton_ReadMapReal(map, "xscale", &b.scaleX);
    Skeleton_ReadMapReal(map, "yscale", &b.scaleY);
    return true;
}

// Changes this pose alone, and shows after the next UpdateWorldTransform. A later Update that
// finds a change applies the animation again and may overwrite these values, so the animation
// update event, which runs after that step, is a good place to call it. For the root, Update sets
// scale and rotation itself.
bool CSkeletonInstance::SetBoneState(const char* boneName, int32_t mapId)
{
    skel::Bone* b = m_skeleton && boneName != nullptr ? m_skeleton->FindBone(boneName) : nullptr;
    if (b == nullptr) return false;
    DS_LockGuard lock;
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr) return false;
    Skeleton_ReadMapReal(map, "x", &b->x);
    Skeleton_ReadMapReal(map, "y", &b->y);
    Skeleton_ReadMapReal(map, "angle", &b->rotation);
    Skeleton_ReadMapReal(map, "xscale", &b->scaleX);
    Skeleton_ReadMapReal(map, "yscale", &b->scaleY);
    return true;
}

// ---- slots ----------------------------------------------------------------

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const
{
    // An unknown slot reads as fully opaque.
    const skel::Slot* s = m_skeleton && slotName != nullptr ? m_skeleton->FindSlot(slotName) : nullptr;
    return s != nullptr ? s->colour.a : 1.0f;
}

// The 64-bit result keeps -1, meaning no such slot, apart from white, which is 4294967295.
// Channels are cut, not rounded: red 1, green 0.5, blue 0 gives 0xFF007FFF, with the top byte
// fixed at 0xFF whatever the slot's alpha.
int64_t CSkeletonInstance::GetSlotColour(const char* slotName) const
{
    const skel::Slot* s = m_skeleton && slotName != nullptr ? m_skeleton->FindSlot(slotName) : nullptr;
    if (s == nullptr) return -1;
    const uint32_t r = uint32_t(Clamp01(s->colour.r) * 255), g = uint32_t(Clamp01(s->colour.g) * 255),
                   b = uint32_t(Clamp01(s->colour.b) * 255);
    return int64_t(0xFF000000u | b << 16 | g << 8 | r);
}

void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour)
{
    skel::Slot* s = m_skeleton && slotName != nullptr ? m_skeleton->FindSlot(slotName) : nullptr;
    if (s == nullptr) return;
    s->colour.r = Clamp01(float(colour & 0xFF) / 255.0f);
    s->colour.g = Clamp01(float((colour >> 8) & 0xFF) / 255.0f);
    s->colour.b = Clamp01(float((colour >> 16) & 0xFF) / 255.0f);
    s->colour.a = Clamp01(s->colour.a);
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha)
{
    skel::Slot* s = m_skeleton && slotName != nullptr ? m_skeleton->FindSlot(slotName) : nullptr;
    if (s != nullptr) s->colour.a = Clamp01(alpha);
}

void CSkeletonInstance::ListSlotData(int32_t listId) const
{
    CDS_List* list = DS_FindList(listId);
    if (list == nullptr || !m_skeleton) return;
    // Appends one new map per slot and stores its id as a number. Entries already in the list
    // stay, and nothing here destroys the maps.
    for (const skel::Slot& s : m_skeleton->slots) {
        const char* attachment = s.attachment != nullptr ? s.attachment->name.c_str() : "(none)";
        RValue v = RValue_Real(DS_MapCreateFromPairs(3, "name", 0.0, s.data->name.c_str(), "bone", 0.0,
                                                     s.bone->data->name.c_str(), "attachment", 0.0, attachment));
        list->Add(&v);
    }
}

// ---- bounds and collision -------------------------------------------------

bool CSkeletonInstance::GetBoundingBox(int32_t box[4], float frame, float x, float y, float xs, float ys, float angle)
{
    // Judged by the bounds of the last update: if that found none, the pose is not updated and box
    // is left untouched.
    if (!m_bounds || m_bounds->count == 0) return false;
    // Passing the current owner lets the animation update event run, so game code may change the
    // pose before the box is read.
    Update(frame, x, y, xs, ys, angle, g_CurrentSkeletonOwner, nullptr);
    if (!m_bounds) return false;
    // Adding 0.5 before the cut rounds to the nearest pixel: 10.6 becomes 11.
    box[0] = int32_t(m_bounds->minX + 0.5f);
    box[1] = int32_t(m_bounds->minY + 0.5f);
    box[2] = int32_t(m_bounds->maxX + 0.5f);
    box[3] = int32_t(m_bounds->maxY + 0.5f);
    return true;
}

// Recomputes the bounds from the bones as they stand, without advancing the animation or running
// the update event.
bool CSkeletonInstance::GetMinMax(float out[4])
{
    if (!m_bounds || m_bounds->count == 0) return false;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton);
    out[0] = m_bounds->minX;
    out[1] = m_bounds->minY;
    out[2] = m_bounds->maxX;
    out[3] = m_bounds->maxY;
    return true;
}

// Refreshed first, because bone or attachment changes since the last update can alter the count.
int32_t CSkeletonInstance::GetBoundsCount()
{
    if (!m_bounds || !m_skeleton) return 0;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton);
    return m_bounds->count;
}

bool CSkeletonInstance::GetBoundsPolygon(int32_t index, std::string* name, int32_t* count, std::vector<float>* points)
{
    if (!m_bounds || index < 0 || index >= m_bounds->count) return false;
    if (name != nullptr) *name = m_bounds->attachments[size_t(index)]->name;
    m_skeleton->UpdateWorldTransform();
    m_bounds->Update(*m_skeleton);
    // The refresh may have left fewer polygons than the first check saw, so the index is tested
    // again.
    if (index >= m_bounds->count) return false;
    const std::vector<float>& poly = m_bounds->polygons[size_t(index)];
    // Points are stored as x, y pairs, so 8 floats make 4 corners.
    if (count != nullptr) *count = int32_t(poly.size() / 2);
    if (points != nullptr) *points = poly;
    return true;
}

// PoseNoOwner runs before the bounds are read, as in the other collision tests; without a bounds
// object nothing collides.
bool CSkeletonInstance::CollidePoint(const Pose& pose, float px, float py)
{
    PoseNoOwner(pose);
    return m_bounds && m_bounds->ContainsPoint(px, py);
}

bool CSkeletonInstance::CollideLine(const Pose& pose, float x1, float y1, float x2, float y2)
{
    PoseNoOwner(pose);
    return m_bounds && m_bounds->IntersectsSegment(x1, y1, x2, y2);
}

bool CSkeletonInstance::CollideRectangle(const Pose& pose, float x1, float y1, float x2, float y2)
{
    PoseNoOwner(pose);
    if (!m_bounds) return false;
    const skel::Bounds& b = *m_bounds;
    // Tests one diagonal and then the four edges, stopping at the first hit. The diagonal can meet
    // a polygon that lies inside the rectangle and touches no edge.
    return b.IntersectsSegment(x1, y1, x2, y2) || b.IntersectsSegment(x1, y1, x2, y1) ||
           b.IntersectsSegment(x2, y1, x2, y2) || b.IntersectsSegment(x2, y2, x1, y2) ||
           b.IntersectsSegment(x1, y2, x1, y1);
}

bool CSkeletonInstance::CollideEllipse(const Pose& pose, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    PoseNoOwner(pose);
    if (!m_bounds || !m_skeleton || m_bounds->count == 0) return false;
    const skel::Bounds& b = *m_bounds;
    const float w = b.maxX - b.minX, h = b.maxY - b.minY;
    // Distance from the bounds' top left corner to the skeleton's position, used below to turn a
    // pixel into a place within the bounds box.
    const float dx = m_skeleton->x - b.minX, dy = m_skeleton->y - b.minY;
    // Whole-number halves: left = 0 and right = 11 give cx = 5 and rx = 5.
    const int32_t cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int32_t rx = (right - left) / 2, ry = (bottom - top) / 2;
    if (rx == 0 || ry == 0) return false;  // a degenerate ellipse covers no pixel
    const bool plain = pose.xscale == 1 && pose.yscale == 1 && std::fabs(pose.angle) < 0.0001f;
    const float theta = pose.angle * -3.14159265f / 180.0f, s = std::sin(theta), c = std::cos(theta);
    // Only pixels in both boxes are visited; if the boxes do not overlap, the loops never run.
    const int32_t i0 = int32_t(std::max(b.minX, float(left))), i1 = int32_t(std::min(b.maxX, float(right)));
    const int32_t j0 = int32_t(std::max(b.minY, float(top))), j1 = int32_t(std::min(b.maxY, float(bottom)));
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            // Scaled so the ellipse becomes a unit circle. With a centre of 5 and radii of 5,
            // pixel (8, 8) gives 0.36 + 0.36 = 0.72 and is kept, while (9, 9) gives 1.28 and is
            // skipped.
            const float ex = float(i - cx) / float(rx), ey = float(j - cy) / float(ry);
            if (ex * ex + ey * ey > 1) continue;
            float lx, ly;
            if (plain) {
                lx = float(i - int32_t(pose.x - dx - 0.5f));
                ly = float(j - int32_t(pose.y - dy - 0.5f));
            } else {
                // Undoes the pose's rotation and scale about its position before shifting by dx
                // and dy.
                lx = std::floor(((float(j) - pose.y) * s + (float(i) - pose.x) * c) / pose.xscale + dx);
                ly = std::floor(((float(j) - pose.y) * c - (float(i) - pose.x) * s) / pose.yscale + dy);
            }
            // The cheap box checks come first, so the polygon test runs only for pixels that pass
            // them.
            if (lx >= 0 && lx < w && ly >= 0 && ly < h && b.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

bool CSkeletonInstance::CollideSkeleton(const Pose& pose, CSkeletonInstance& other, const Pose& otherPose)
{
    // Both skeletons must be posed before either's bounds are read.
    PoseNoOwner(pose);
    other.PoseNoOwner(otherPose);
    if (!m_bounds || !other.m_bounds) return false;
    const skel::Bounds& o = *other.m_bounds;
    for (int32_t p = 0; p < o.count; ++p) {
        const std::vector<float>& v = o.polygons[size_t(p)];
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            // Wraps to the first corner to close the polygon: with 8 floats, i = 6 pairs with j =
            // 0.
            const size_t j = (i + 2) % v.size();
            if (m_bounds->IntersectsSegment(v[i], v[i + 1], v[j], v[j + 1])) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideMask(const Pose& pose, CSprite* other, const int32_t box[4], int32_t otherFrame, float ox,
                                    float oy, float oxs, float oys, float oangle)
{
    PoseNoOwner(pose);
    if (other == nullptr || other->m_frameCount <= 0 || !m_bounds || m_bounds->count == 0) return false;
    // The mapping below divides by both scales, so zero has to be ruled out here.
    if (oxs == 0 || oys == 0) return false;
    // Must come before the mask count and masks are read.
    other->BuildMasks();
    const std::vector<uint8_t>* mask = nullptr;
    if (other->m_maskCount > 0 && !other->m_masks.empty()) {
        // The remainder keeps the sign of the frame, so negatives are raised: -1 with 4 masks
        // picks mask 3.
        int32_t f = otherFrame % other->m_maskCount;
        if (f < 0) f += other->m_maskCount;
        if (size_t(f) < other->m_masks.size()) mask = &other->m_masks[size_t(f)];
    }
    const float theta = oangle * -0.017453292f, s = std::sin(theta), c = std::cos(theta);
    const skel::Bounds& b = *m_bounds;
    // box is left, top, right, bottom, and both ends are included in the loops.
    const int32_t i0 = int32_t(std::max(b.minX, float(box[0]))), i1 = int32_t(std::min(b.maxX, float(box[2])));
    const int32_t j0 = int32_t(std::max(b.minY, float(box[1]))), j1 = int32_t(std::min(b.maxY, float(box[3])));
    const int32_t mw = other->m_width, mh = other->m_height;
    for (int32_t i = i0; i <= i1; ++i)
        for (int32_t j = j0; j <= j1; ++j) {
            // Maps a room pixel back into the sprite: take off its position, undo rotation and
            // scale, add the origin. Unrotated, with ox = 100, oxs = 2 and an origin of 8, pixel
            // 110 lands on column 13.
            const int32_t mx = int32_t((1 / oxs) * ((float(j) - oy) * s + (float(i) - ox) * c) + float(other->m_originX));
            if (mx < 0 || mx >= mw) continue;
            const int32_t my = int32_t((1 / oys) * ((float(j) - oy) * c - (float(i) - ox) * s) + float(other->m_originY));
            if (my < 0 || my >= mh) continue;
            // A sprite that is not precise, or has no mask, counts as solid over its whole
            // rectangle. Otherwise the mask holds one byte per pixel, row by row, and a position
            // beyond its end counts as empty.
            const bool solid = !other->m_precise || mask == nullptr ||
                               (size_t(my) * size_t(mw) + size_t(mx) < mask->size() && (*mask)[size_t(my * mw + mx)] != 0);
            // The mask is checked before the costlier polygon test, and one shared pixel is enough
            // for a hit.
            if (solid && b.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}
