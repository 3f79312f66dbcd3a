// A room's part of a saved game: its fields, legacy backgrounds, views and
// tiles, its layers with their background, tile-map, sprite and tile elements,
// and its active and deactivated instances.
#include "Base/Common.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// These writers and the Reader below are two halves of one format with no field tags. A change to
// the width or order of a write needs the same change in the matching read.
void S32(IBuffer* b, int32_t n) { IBuffer_WriteInt32(b, n); }
// The value passes through a double, which holds each 32-bit unsigned number exactly.
void U32(IBuffer* b, uint32_t n) { IBuffer_WriteNumber(b, eBuffer_U32, double(n)); }
void F32(IBuffer* b, float f) { IBuffer_WriteNumber(b, eBuffer_F32, double(f)); }
void Flag(IBuffer* b, bool f) { IBuffer_WriteInt32(b, f ? 1 : 0); }
// A null text is saved as an empty one, so after loading the two can't be told apart.
void Text(IBuffer* b, const char* text) { b->WriteString(text != nullptr ? text : ""); }

// A float position as the saved integer: truncated toward zero, held at the
// int limits, NaN as 0 (a plain cast of those is undefined).
int32_t Truncated(float f)
{
    // NaN is the one value that differs from itself, so this test catches it before the
    // comparisons below, which are both false for it.
    if (!(f == f)) return 0;
    // As a float this limit rounds up to 2147483648, one past INT32_MAX. The largest float below
    // it is 2147483520, which the cast can hold.
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    // Only values inside the int range get here: 12.9 gives 12 and -12.9 gives -12.
    return static_cast<int32_t>(f);
}

// Reads of the saved form; each false once the data ends or is malformed.
struct Reader
{
    // Borrowed from the caller. Each read moves its position on, also when a later read fails.
    IBuffer* b;
    bool S32(int32_t& n) { return IBuffer_ReadInt32(b, &n); }
    bool U32(uint32_t& n)
    {
        // The number is read into 64 bits and then narrowed. On failure n keeps its earlier value.
        int64_t x = 0;
        if (!IBuffer_ReadInt64(b, eBuffer_U32, &x)) return false;
        n = static_cast<uint32_t>(x);
        return true;
    }
    bool F32(float& f)
    {
        double d = 0.0;
        if (!IBuffer_ReadNumber(b, eBuffer_F32, &d)) return false;
        f = static_cast<float>(d);
        return true;
    }
    bool Flag(bool& f)
    {
        int32_t n = 0;
        if (!S32(n)) return false;
        // Any nonzero number counts as true, though Flag writes only 1 or 0.
        f = n != 0;
        return true;
    }
    bool Text(std::string& out)
    {
        // The text comes as a block that the caller must give back, so it is copied into out and
        // then released through MemoryManager rather than std::free.
        char* t = b->ReadString();
        if (t == nullptr) return false;
        out = t;
        MemoryManager::Free(t);
        return true;
    }
    // A count of records that follow: never negative.
    bool Count(int32_t& n) { return S32(n) && n >= 0; }
};

// An object index no game has (the object table counts in 32 bits).
constexpr int kNoObject = INT32_MAX;

// ---- layers ------------------------------------------------------------------

struct SavedTilemap
{
    int32_t tileset = -1;
    std::string name;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float animation = 0;
    // Holds width * height words once the read has succeeded; BuildLayer copies them into the
    // element's own block.
    std::vector<uint32_t> cells;
    uint32_t mask = 0x7FFFFFFF;
};

// A whole layer read before any record is taken from a pool.
struct SavedLayer
{
    int32_t id = -1;
    std::string name;
    int32_t depth = 0;
    float xoffset = 0, yoffset = 0, hspeed = 0, vspeed = 0;
    bool visible = true, dynamic = false;
    int32_t beginScript = -1, endScript = -1, shader = -1;
    // One list for each kind of element, in saved order. BuildLayer walks each of them backwards.
    std::vector<LayerBackground> backgrounds;
    std::vector<SavedTilemap> tilemaps;
    std::vector<CLayerSpriteElement> sprites;
    std::vector<CLayerTileElement> tiles;

    bool Read(Reader& r);
};

// Takes the fields in exactly the order CLayer::Serialise writes them. On false the struct is left
// partly filled and is only good for throwing away; no room or pool has been touched by then.
bool SavedLayer::Read(Reader& r)
{
    // The || chain runs left to right and stops at the first failure, so the order of the terms is
    // the order of the saved fields.
    if (!r.S32(id) || !r.Text(name) || !r.S32(depth) || !r.F32(xoffset) || !r.F32(yoffset) || !r.F32(hspeed) ||
        !r.F32(vspeed) || !r.Flag(visible) || !r.Flag(dynamic) || !r.S32(beginScript) || !r.S32(endScript) ||
        !r.S32(shader))
        return false;
    // Reused for the count in front of each of the four element sections.
    int32_t n = 0;
    if (!r.Count(n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        LayerBackground b{};
        if (!r.Flag(b.visible) || !r.Flag(b.foreground) || !r.S32(b.spriteIndex) || !r.Flag(b.htiled) ||
            !r.Flag(b.vtiled) || !r.F32(b.xscale) || !r.F32(b.yscale) || !r.Flag(b.stretch) || !r.S32(b.blend) ||
            !r.F32(b.alpha) || !r.F32(b.imageIndex) || !r.F32(b.imageSpeed) || !r.S32(b.speedType))
            return false;
        backgrounds.push_back(b);
    }
    if (!r.Count(n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        SavedTilemap m;
        if (!r.S32(m.tileset) || !r.Text(m.name) || !r.F32(m.x) || !r.F32(m.y) || !r.S32(m.width) || !r.S32(m.height) ||
            !r.F32(m.animation))
            return false;
        // Sizes are checked in 64 bits; the cells grow only as the data backs them.
        const int64_t cells = int64_t(m.width) * int64_t(m.height);
        // Both sizes are tested on their own because -2 * -3 gives a harmless-looking 6. The
        // product needs 64 bits: 70000 * 70000 is 4900000000, which would wrap in 32.
        if (m.width < 0 || m.height < 0 || cells > kTilemapMaxCells) return false;
        // Room for at most 4096 cells is set aside ahead, so a damaged size can't claim a large
        // block before the data has shown that the cells exist.
        m.cells.reserve(static_cast<size_t>(std::min<int64_t>(cells, 4096)));
        for (int64_t c = 0; c < cells; ++c) {
            uint32_t word = 0;
            if (!r.U32(word)) return false;
            m.cells.push_back(word);
        }
        // The mask follows the cells, so it is reached only after exactly width * height words
        // have been taken.
        if (!r.U32(m.mask)) return false;
        tilemaps.push_back(std::move(m));
    }
    if (!r.Count(n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        CLayerSpriteElement s;
        // The colour is saved unsigned while the element keeps it signed, so it goes through a
        // local and the cast below brings back the same 32 bits.
        uint32_t blend = 0;
        if (!r.S32(s.m_spriteIndex) || !r.F32(s.m_imageSpeed) || !r.S32(s.m_speedType) || !r.F32(s.m_xscale) ||
            !r.F32(s.m_yscale) || !r.F32(s.m_angle) || !r.U32(blend) || !r.F32(s.m_alpha) || !r.F32(s.m_x) ||
            !r.F32(s.m_y))
            return false;
        s.m_blend = static_cast<int32_t>(blend);
        sprites.push_back(s);
    }
    if (!r.Count(n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        CLayerTileElement t;
        uint32_t blend = 0;
        if (!r.Flag(t.m_visible) || !r.S32(t.m_spriteIndex) || !r.F32(t.m_x) || !r.F32(t.m_y) || !r.S32(t.m_width) ||
            !r.S32(t.m_height) || !r.F32(t.m_xscale) || !r.F32(t.m_yscale) || !r.F32(t.m_reserved) || !r.U32(blend) ||
            !r.F32(t.m_alpha) || !r.S32(t.m_left) || !r.S32(t.m_top))
            return false;
        t.m_blend = static_cast<int32_t>(blend);
        tiles.push_back(t);
    }
    return true;
}

// The restored elements are linked so that each kind keeps its saved order
// (linking puts the newest first, so each kind is linked from its last).
CLayer* BuildLayer(const SavedLayer& s, CRoom* room)
{
    // Called only once the whole layer has been read, so nothing here has to be undone because of
    // bad data. The finished layer belongs to the room's list; the pointer returned is for the
    // caller's convenience.
    CLayer* layer = Layer_NewFromPool();
    layer->m_id = s.id;
    layer->m_depth = s.depth;
    layer->m_xoffset = s.xoffset;
    layer->m_yoffset = s.yoffset;
    layer->m_hspeed = s.hspeed;
    layer->m_vspeed = s.vspeed;
    layer->m_visible = s.visible;
    layer->m_dynamic = s.dynamic;
    layer->m_beginScript = s.beginScript;
    layer->m_endScript = s.endScript;
    layer->m_shader = s.shader;
    Layer_SetName(layer, s.name.c_str());
    // The id, depth and name are set before this, so the layer enters the room's list with its
    // final values. The elements come after it, as linking takes both the room and the layer.
    Layer_InsertSorted(room, layer);

    // Common last step for each element. The saved form has no element ids, so a new one is drawn
    // here, and ids held from before the save don't name the restored elements. Setup runs only
    // for the room being played.
    auto link = [&](CLayerElement* e) {
        e->m_id = Layer_NextElementId();
        Layer_LinkElement(room, layer, e, false);
        if (room == Run_Room) LayerElement_Setup(room, layer, e);
    };
    // Saved tiles A, B, C are linked as C, B, A, so the list reads A, B, C again. The kinds are
    // also linked in reverse of their saved sections, which leaves backgrounds at the front, then
    // tile maps, sprites and tiles.
    for (auto t = s.tiles.rbegin(); t != s.tiles.rend(); ++t) {
        auto* e = static_cast<CLayerTileElement*>(LayerElement_NewFromPool(eLayerElementType_Tile));
        const int32_t id = e->m_id;
        *e = *t;
        // The copy above replaced everything the pool had put in the element, its type included,
        // so the type is set again. The list links are made afterwards by link; copying after
        // linking would overwrite them.
        e->m_type = eLayerElementType_Tile;
        e->m_id = id;
        link(e);
    }
    for (auto sp = s.sprites.rbegin(); sp != s.sprites.rend(); ++sp) {
        auto* e = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
        const int32_t id = e->m_id;
        *e = *sp;
        e->m_type = eLayerElementType_Sprite;
        e->m_id = id;
        e->m_imageIndex = 0.0f;  // not part of the saved form
        link(e);
    }
    for (auto m = s.tilemaps.rbegin(); m != s.tilemaps.rend(); ++m) {
        auto* e = static_cast<CLayerTilemapElement*>(LayerElement_NewFromPool(eLayerElementType_Tilemap));
        // Filled field by field, unlike the tiles and sprites, because the cells and the name need
        // their own handling below.
        e->m_tileset = m->tileset;
        e->m_x = m->x;
        e->m_y = m->y;
        e->m_width = m->width;
        e->m_height = m->height;
        e->m_animationPosition = m->animation;
        e->m_mask = static_cast<int32_t>(m->mask);
        // The element gets a block of its own, since the vector in the saved layer goes away after
        // loading.
        e->m_pCells = Tilemap_AllocCells(m->width, m->height);
        // Ownership is claimed only when there is a block. Without one the map stays in the layer
        // with null cells, and a later save writes it as 0 by 0.
        e->m_cellsOwned = e->m_pCells != nullptr;
        for (size_t c = 0; e->m_pCells != nullptr && c < m->cells.size(); ++c)
            e->m_pCells[c] = m->cells[c];
        // Element names are never owned: a map named like its layer (as maps
        // from the data are, and as layer_tilemap_get_id finds them) shares the
        // layer's name; another name has no owner to keep it and is dropped.
        if (layer->m_pName != nullptr && strcasecmp(layer->m_pName, m->name.c_str()) == 0) e->m_pName = layer->m_pName;
        link(e);
    }
    for (auto b = s.backgrounds.rbegin(); b != s.backgrounds.rend(); ++b) {
        auto* e = static_cast<CLayerBackgroundElement*>(LayerElement_NewFromPool(eLayerElementType_Background));
        // The background's settings live in a separate record that the element points to, so one
        // must be made before the values can be copied in. Serialise skips elements without such a
        // record.
        e->m_pBackground = LayerBackground_New();
        *e->m_pBackground = *b;
        link(e);
    }
    return layer;
}

}  // namespace

// Writes the layer's own fields and then four sections, each a count followed by that many
// records: backgrounds, tile maps, sprites, tiles. SavedLayer::Read depends on this order.
// Elements of other types match no section and are left out.
void CLayer::Serialise(IBuffer* buffer) const
{
    S32(buffer, m_id);
    Text(buffer, m_pName);
    S32(buffer, m_depth);
    F32(buffer, m_xoffset);
    F32(buffer, m_yoffset);
    F32(buffer, m_hspeed);
    F32(buffer, m_vspeed);
    Flag(buffer, m_visible);
    Flag(buffer, m_dynamic);
    S32(buffer, m_beginScript);
    S32(buffer, m_endScript);
    S32(buffer, m_shader);

    // Counts with the same conditions the writing loops use, including the skip of backgrounds
    // without a record. If the two disagreed, the reader would take the bytes of the next section
    // for a record of this one.
    auto count = [this](int type) {
        int32_t n = 0;
        for (CLayerElement* e = m_pElementsHead; e != nullptr; e = e->m_pNext)
            if (e->m_type == type && (type != eLayerElementType_Background ||
                                      static_cast<CLayerBackgroundElement*>(e)->m_pBackground != nullptr))
                ++n;
        return n;
    };

    S32(buffer, count(eLayerElementType_Background));
    // The element list mixes the kinds, so it is walked again for each section; within a section
    // the records keep their list order.
    for (CLayerElement* e = m_pElementsHead; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Background) continue;
        const LayerBackground* b = static_cast<CLayerBackgroundElement*>(e)->m_pBackground;
        if (b == nullptr) continue;
        Flag(buffer, b->visible);
        Flag(buffer, b->foreground);
        S32(buffer, b->spriteIndex);
        Flag(buffer, b->htiled);
        Flag(buffer, b->vtiled);
        F32(buffer, b->xscale);
        F32(buffer, b->yscale);
        Flag(buffer, b->stretch);
        S32(buffer, b->blend);
        F32(buffer, b->alpha);
        F32(buffer, b->imageIndex);
        F32(buffer, b->imageSpeed);
        S32(buffer, b->speedType);
    }

    // Maps without cells are counted too, because the loop below still writes a record for them.
    S32(buffer, count(eLayerElementType_Tilemap));
    for (CLayerElement* e = m_pElementsHead; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Tilemap) continue;
        const auto* m = static_cast<CLayerTilemapElement*>(e);
        // A map whose cells are missing is saved empty, so the form stays readable.
        const bool cells = m->m_pCells != nullptr && m->m_width > 0 && m->m_height > 0;
        S32(buffer, m->m_tileset);
        Text(buffer, m->m_pName);
        F32(buffer, m->m_x);
        F32(buffer, m->m_y);
        // Both sizes become 0 together with the cell count below, so the reader computes the same
        // number of words as are written here.
        S32(buffer, cells ? m->m_width : 0);
        S32(buffer, cells ? m->m_height : 0);
        F32(buffer, m->m_animationPosition);
        // A map of 20 by 15 is followed by 300 words, an empty one by none; the mask is written in
        // both cases.
        const int64_t n = cells ? int64_t(m->m_width) * m->m_height : 0;
        for (int64_t c = 0; c < n; ++c)
            U32(buffer, m->m_pCells[c]);
        U32(buffer, static_cast<uint32_t>(m->m_mask));
    }

    // The current image index of a sprite is not written; BuildLayer starts it at 0.
    S32(buffer, count(eLayerElementType_Sprite));
    for (CLayerElement* e = m_pElementsHead; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Sprite) continue;
        const auto* s = static_cast<CLayerSpriteElement*>(e);
        S32(buffer, s->m_spriteIndex);
        F32(buffer, s->m_imageSpeed);
        S32(buffer, s->m_speedType);
        F32(buffer, s->m_xscale);
        F32(buffer, s->m_yscale);
        F32(buffer, s->m_angle);
        U32(buffer, static_cast<uint32_t>(s->m_blend));
        F32(buffer, s->m_alpha);
        F32(buffer, s->m_x);
        F32(buffer, s->m_y);
    }

    S32(buffer, count(eLayerElementType_Tile));
    for (CLayerElement* e = m_pElementsHead; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Tile) continue;
        const auto* t = static_cast<CLayerTileElement*>(e);
        Flag(buffer, t->m_visible);
        S32(buffer, t->m_spriteIndex);
        F32(buffer, t->m_x);
        F32(buffer, t->m_y);
        S32(buffer, t->m_width);
        S32(buffer, t->m_height);
        F32(buffer, t->m_xscale);
        F32(buffer, t->m_yscale);
        F32(buffer, t->m_reserved);
        U32(buffer, static_cast<uint32_t>(t->m_blend));
        F32(buffer, t->m_alpha);
        S32(buffer, t->m_left);
        S32(buffer, t->m_top);
    }
}

// Gives null for a null room, for data that ends early or is malformed, and for an id the room
// already uses. In these cases the room is unchanged, but the buffer may already have moved past
// part or all of the layer.
CLayer* CLayer::Deserialise(IBuffer* buffer, CRoom* room)
{
    Reader r{buffer};
    SavedLayer saved;
    if (room == nullptr || !saved.Read(r)) return nullptr;
    // Two layers of one id would leave the id map naming only one of them.
    if (Layer_FindById(room, saved.id) != nullptr) return nullptr;
    CLayer* layer = BuildLayer(saved, room);
    // -1 stands for no script. The script instance is needed only when the layer has a begin or
    // end script and its room is the one being played.
    if (room == Run_Room && (layer->m_beginScript != -1 || layer->m_endScript != -1)) Layer_EnsureScriptInstance();
    return layer;
}

// Writes the room in the fixed order that CRoom::Deserialise reads: plain fields, backgrounds,
// views, legacy tiles, layers, then active and deactivated instances. The result is false if any
// instance reports a failure.
bool CRoom::Serialise(IBuffer* buffer)
{
    // Nothing below writes the physics world, so a room that has one reports the error before its
    // first field.
    if (m_physicsWorld) Error_Show("ERROR: game_save unavailable for rooms using physics", true);

    Text(buffer, m_pCaption);
    S32(buffer, m_width);
    S32(buffer, m_height);
    S32(buffer, m_speed);
    Flag(buffer, m_persistent);
    U32(buffer, static_cast<uint32_t>(m_colour));
    Flag(buffer, m_showColour);
    Text(buffer, m_pCreationCodeName);

    // No count is written: the reader loops over its own array of slots, so both sides must have
    // the same number of them.
    for (const RoomBackground* b : m_pBackgrounds) {
        const RoomBackground none;
        // An empty slot is saved as a default record to keep the later fields in place. Only the
        // loop's local pointer changes, not the room's slot.
        if (b == nullptr) b = &none;
        Flag(buffer, b->visible);
        Flag(buffer, b->foreground);
        S32(buffer, b->index);
        F32(buffer, b->x);
        F32(buffer, b->y);
        Flag(buffer, b->tileX);
        Flag(buffer, b->tileY);
        F32(buffer, b->hspeed);
        F32(buffer, b->vspeed);
        F32(buffer, b->xscale);
        F32(buffer, b->yscale);
        S32(buffer, b->blend);
        F32(buffer, b->alpha);
    }

    Flag(buffer, m_enableViews);
    for (const RoomView* v : m_pViews) {
        const RoomView none;
        if (v == nullptr) v = &none;
        Flag(buffer, v->visible);
        // The view rectangle is held in floats but saved as whole numbers, so a viewX of 10.75
        // comes back as 10.
        for (float f : {v->viewX, v->viewY, v->viewW, v->viewH})
            S32(buffer, Truncated(f));
        // The port values are integers already and need no Truncated.
        for (int32_t n : {v->portX, v->portY, v->portW, v->portH})
            S32(buffer, n);
        F32(buffer, v->angle);
        for (int32_t n : {v->hborder, v->vborder, v->hspeed, v->vspeed, v->followObject, v->reserved, v->cameraId})
            S32(buffer, n);
    }

    S32(buffer, TileCount());
    for (int i = 0; i < TileCount(); ++i) {
        const RoomTile& t = m_pTiles[i];
        F32(buffer, t.x);
        F32(buffer, t.y);
        for (int32_t n : {t.background, t.left, t.top, t.width, t.height})
            S32(buffer, n);
        F32(buffer, t.depth);
        // The id is saved with the tile so that Deserialise can put it back in place of a newly
        // drawn one.
        S32(buffer, t.id);
        F32(buffer, t.xscale);
        F32(buffer, t.yscale);
        S32(buffer, t.blend);
        F32(buffer, t.alpha);
        Flag(buffer, t.visible);
    }

    // This count must equal the length of the list walked below, as the reader restores exactly
    // this many layers before it looks for instances.
    S32(buffer, m_layerCount);
    for (CLayer* l = m_pLayersHead; l != nullptr; l = l->m_pNext)
        l->Serialise(buffer);

    bool ok = true;
    S32(buffer, m_Active.count);
    // The call stands to the left of && so that the remaining instances are still written after
    // one has failed. With ok first they would be skipped, and the count above would no longer fit
    // the data.
    for (CInstance* i = m_Active.head; i != nullptr; i = i->m_pNext)
        ok = i->Serialise(buffer) && ok;
    S32(buffer, m_Deactive.count);
    for (CInstance* i = m_Deactive.head; i != nullptr; i = i->m_pNext)
        ok = i->Serialise(buffer) && ok;
    return ok;
}

// Loads into this room as it goes: a failure part way leaves what was already restored in place,
// so on false the caller holds a half-loaded room. With registerInstances set, the instances also
// join the id table and their layers.
bool CRoom::Deserialise(IBuffer* buffer, bool registerInstances)
{
    Reader r{buffer};
    std::string caption, codeName;
    int32_t width = 0, height = 0, speed = 0;
    uint32_t colour = 0;
    bool persistent = false, showColour = false;
    // The plain fields go into locals first, so a failure in this group leaves the room as it was.
    if (!r.Text(caption) || !r.S32(width) || !r.S32(height) || !r.S32(speed) || !r.Flag(persistent) || !r.U32(colour) ||
        !r.Flag(showColour) || !r.Text(codeName))
        return false;
    // The room owns both texts: the old copy is freed (a null one is fine) and replaced with a new
    // copy, since the local strings end with this call.
    std::free(m_pCaption);
    m_pCaption = Text_Copy(caption.c_str());
    std::free(m_pCreationCodeName);
    m_pCreationCodeName = Text_Copy(codeName.c_str());
    m_width = width;
    m_height = height;
    m_speed = speed;
    m_persistent = persistent;
    m_colour = static_cast<int32_t>(colour);
    m_showColour = showColour;

    for (RoomBackground* b : m_pBackgrounds) {
        RoomBackground s;
        if (!r.Flag(s.visible) || !r.Flag(s.foreground) || !r.S32(s.index) || !r.F32(s.x) || !r.F32(s.y) ||
            !r.Flag(s.tileX) || !r.Flag(s.tileY) || !r.F32(s.hspeed) || !r.F32(s.vspeed) || !r.F32(s.xscale) ||
            !r.F32(s.yscale) || !r.S32(s.blend) || !r.F32(s.alpha))
            return false;
        // The record is read even when the slot is empty and is then dropped; skipping the read
        // would shift everything after it.
        if (b != nullptr) *b = s;
    }

    if (!r.Flag(m_enableViews)) return false;
    for (RoomView* v : m_pViews) {
        RoomView s;
        // The view rectangle was saved as integers, so it is read into these and then converted to
        // the view's floats.
        int32_t rect[4] = {};
        if (!r.Flag(s.visible) || !r.S32(rect[0]) || !r.S32(rect[1]) || !r.S32(rect[2]) || !r.S32(rect[3]) ||
            !r.S32(s.portX) || !r.S32(s.portY) || !r.S32(s.portW) || !r.S32(s.portH) || !r.F32(s.angle) ||
            !r.S32(s.hborder) || !r.S32(s.vborder) || !r.S32(s.hspeed) || !r.S32(s.vspeed) || !r.S32(s.followObject) ||
            !r.S32(s.reserved) || !r.S32(s.cameraId))
            return false;
        s.viewX = static_cast<float>(rect[0]);
        s.viewY = static_cast<float>(rect[1]);
        s.viewW = static_cast<float>(rect[2]);
        s.viewH = static_cast<float>(rect[3]);
        if (v != nullptr) *v = s;
    }

    int32_t n = 0;
    if (!r.Count(n)) return false;
    // Taken before the loop, so that each pass can put the counter back to the same value.
    const int lastTileId = Room_GetLastTileId();
    for (int32_t i = 0; i < n; ++i) {
        RoomTile t;
        if (!r.F32(t.x) || !r.F32(t.y) || !r.S32(t.background) || !r.S32(t.left) || !r.S32(t.top) || !r.S32(t.width) ||
            !r.S32(t.height) || !r.F32(t.depth) || !r.S32(t.id) || !r.F32(t.xscale) || !r.F32(t.yscale) ||
            !r.S32(t.blend) || !r.F32(t.alpha) || !r.Flag(t.visible))
            return false;
        // The saved id comes back without using up a new one.
        const int index = AddTile(t);
        // With a last id of 500 and a saved id of 120, the tile ends up with 120 and the counter
        // is set back to 500. The tile is reached by index after AddTile returns, as adding may
        // move the array.
        m_pTiles[index].id = t.id;
        Room_SetLastTileId(lastTileId);
    }

    if (!r.Count(n)) return false;
    // Layers are added to those the room already has, and a repeated id fails the load, so the
    // room must not already hold layers with the saved ids.
    for (int32_t i = 0; i < n; ++i)
        if (CLayer::Deserialise(buffer, this) == nullptr) return false;

    // Pass 0 restores the active instances and pass 1 the deactivated ones, each with its own
    // count, matching the two loops at the end of Serialise.
    for (int pass = 0; pass < 2; ++pass) {
        if (!r.Count(n)) return false;
        for (int32_t i = 0; i < n; ++i) {
            // A blank instance of no object: binding it to its saved object
            // then has no object list to search and unlink it from.
            auto* inst = new CInstance(0.0f, 0.0f, 0, kNoObject, false);
            if (!inst->Deserialise(buffer, registerInstances)) {
                // The instance is in no list yet, so nothing else would free it. Those restored
                // before it stay in the room.
                delete inst;
                return false;
            }
            // Active instances are placed by their restored depth, which is why the data is read
            // first; deactivated ones simply keep their saved order.
            if (pass == 0)
                m_Active.InsertByDepth(inst);
            else
                m_Deactive.Append(inst);
            if (registerInstances) {
                // Done after the read, because the instance was made with id 0 and has its real
                // one only now. The layers were restored earlier, so they are in the room when the
                // instance is added to them.
                InstanceIdTable_Insert(inst->m_id, inst);
                Layer_AddInstance(this, inst);
            }
        }
    }
    return true;
}
