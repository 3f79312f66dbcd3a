// The drawers of layer elements, tiles and tile maps.
#include "Graphics/Graphics_Layers.h"

#include "Background/Background_Main.h"
#include "Code/Instance.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Draws each kind of layer element by turning it into sprite calls or textured vertices, with
// layer offsets added to element positions. Legacy tiles, whether in block lists or single
// elements, end in one culling helper. Tile maps and single tiles first ask TileSet_GetUVInfo how
// their texture is laid out, then either write vertices straight into the builder or go through
// the slower page-entry drawer. The only state held here is this pointer, set while an instance's
// draw event runs and put back afterwards.
CInstance* g_DrawingInstance = nullptr;

// Clamps before scaling, so out-of-range alphas cannot spill into other bits once shifted; the
// fraction is dropped, so 0.5 gives 127.
uint32_t AlphaByte(float alpha) { return uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f); }

bool Drawable(const CInstance* i)
{
    return (i->m_flags & INSTANCE_VISIBLE) && !(i->m_flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED));
}

// The whole viewport in the colour (clip-space quad, identity matrices).
void FillViewport(uint32_t colour, float alpha)
{
    // The current matrices are kept because the quad is given in clip space and needs identity
    // matrices; room drawing after it needs the old ones.
    Matrix44 saved[3];
    Graphics_GetMatrix(kMatrixView, saved[0]);
    Graphics_GetMatrix(kMatrixProjection, saved[1]);
    Graphics_GetMatrix(kMatrixWorld, saved[2]);
    const Matrix44 identity;
    Graphics_SetMatrices(&identity, &identity, &identity);
    CGPUState::PushState();
    CGPUState::SetRenderState(RS_CULLMODE, 0);
    // The colour's own top byte is discarded and replaced by the alpha, so blend 0x12FF8000 at
    // alpha 1 becomes 0xFFFF8000.
    const uint32_t c = (colour & 0xFFFFFFu) | AlphaByte(alpha) << 24;
    auto* v = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_TRIANGLESTRIP, nullptr, VF_COLOUR, 4));
    if (v != nullptr) {
        v[0] = VertexColour{-1.0f, -1.0f, 1.0f, c};
        v[1] = VertexColour{-1.0f, 1.0f, 1.0f, c};
        v[2] = VertexColour{1.0f, -1.0f, 1.0f, c};
        v[3] = VertexColour{1.0f, 1.0f, 1.0f, c};
    }
    // The quad must be submitted while the identity matrices and the culling state are still set,
    // so the flush comes before both are restored.
    VertexBuilder_Flush();
    Graphics_SetMatrices(&saved[2], &saved[0], &saved[1]);
    CGPUState::PopState();
}

// Culls one tile against the rectangle and draws it as a part of a sprite; the tile's background
// index is looked up among the sprites.
void DrawLegacyTile(const CullRect& rect, const CLayer* layer, const RoomTile& t)
{
    if (!t.visible) return;
    CSprite* s = Sprite_Get(t.background);
    if (s == nullptr) return;
    const float px = t.x + layer->m_xoffset, py = t.y + layer->m_yoffset;
    // A negative scale puts the far corner before the near one: at px 100, width 32 and xscale -1,
    // qx is 68. The test below therefore takes the min and max of both corners. Its comparisons
    // are inclusive, so a tile that just touches the edge is still drawn.
    const float qx = px + float(t.width) * t.xscale, qy = py + float(t.height) * t.yscale;
    if (float(rect.right) >= std::min(px, qx) && float(rect.bottom) >= std::min(py, qy) &&
        std::max(px, qx) >= float(rect.left) && std::max(py, qy) >= float(rect.top))
        s->DrawPart(0, float(t.left), float(t.top), float(t.width), float(t.height), px, py, t.xscale, t.yscale,
                    uint32_t(t.blend), t.alpha);
}

// One tile's six vertices: (top-left, top-right, bottom-left), (bottom-left, top-right, bottom-right).
void WriteTile(VertexTextured* v, float x, float y, float w, float h, float z, const TileSetUV& uv, uint32_t id,
               uint32_t value, int32_t columns)
{
    // Tile ids run row by row through the set: with 4 columns, id 10 is column 2, row 2. The
    // columns count must be at least 1, which the callers ensure with max.
    const float uL = float(id % uint32_t(columns)) * uv.uStride + uv.uBorder;
    const float vT = float(id / uint32_t(columns)) * uv.vStride + uv.vBorder;
    float l = uL, r = uL + uv.uTile, t = vT, b = vT + uv.vTile;
    // Bits 28, 29 and 30 of the cell mirror, flip and rotate. Only texture coordinates move, so
    // the quad stays in its cell, and mirroring and flipping must come before the rotation because
    // it permutes the corners they produced.
    if (value & (1u << 28)) std::swap(l, r);
    if (value & (1u << 29)) std::swap(t, b);
    float tl[2] = {l, t}, tr[2] = {r, t}, bl[2] = {l, b}, br[2] = {r, b};
    if (value & (1u << 30)) {
        // Round the corners clockwise: TL takes BL's, TR takes TL's, BR takes TR's, BL takes BR's.
        const float otl[2] = {tl[0], tl[1]};
        tl[0] = bl[0], tl[1] = bl[1];
        bl[0] = br[0], bl[1] = br[1];
        br[0] = tr[0], br[1] = tr[1];
        tr[0] = otl[0], tr[1] = otl[1];
    }
    const uint32_t c = 0xFFFFFFFFu;
    v[0] = VertexTextured{tl[0], tl[1], c, x, y, z};
    v[1] = VertexTextured{tr[0], tr[1], c, x + w, y, z};
    v[2] = VertexTextured{bl[0], bl[1], c, x, y + h, z};
    v[3] = VertexTextured{bl[0], bl[1], c, x, y + h, z};
    v[4] = VertexTextured{tr[0], tr[1], c, x + w, y, z};
    v[5] = VertexTextured{br[0], br[1], c, x + w, y + h, z};
}

// The tile shown for a cell value in a frame; 0 shows nothing.
uint32_t TileId(const CBackground* ts, uint32_t value, int32_t frame)
{
    // The low 19 bits hold the tile index; the transform bits above them are ignored here, so a
    // cell with only those set still counts as empty.
    const uint32_t index = value & 0x7FFFFu;
    if (index == 0) return 0;
    const int32_t frames = std::max(ts->m_framesPerTile, 1);
    if (ts->m_pTileTable == nullptr) return index;
    if (int64_t(index) >= int64_t(ts->m_tileCount)) return 0;
    // The table holds one run of frames per tile: index 5 with 4 frames per tile at frame 6 reads
    // entry 5 * 4 + 2 = 22. The frame must not be negative.
    return ts->m_pTileTable[size_t(index) * size_t(frames) + size_t(frame % frames)];
}

// Draws one tile through its texture page entry, for sets whose entry is trimmed and so have no
// ready texture coordinates.
void DrawSlowTile(const CBackground* ts, const TileSetUV& uv, uint32_t id, uint32_t value, float x, float y)
{
    auto* entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(ts->m_pTPE));
    if (entry == nullptr) return;
    const int32_t columns = std::max(ts->m_tilesPerRow, 1);
    const float tw = float(ts->m_tileWidth), th = float(ts->m_tileHeight);
    const float sx = uv.xScale, sy = uv.yScale;
    // Each tile is stepped over with a border on both sides, then one border is added to reach its
    // pixels: id 5 in 4 columns, border 2, width 16 and scale 1 gives 1 * 20 + 2 = 22.
    const float left =
        float(id % uint32_t(columns)) * (2.0f * float(ts->m_hborder) + tw) * sx + float(ts->m_hborder) * sx;
    const float top =
        float(id / uint32_t(columns)) * (2.0f * float(ts->m_vborder) + th) * sy + float(ts->m_vborder) * sy;
    const bool mirror = value & (1u << 28), flip = value & (1u << 29), rotate = value & (1u << 30);
    const float mx = mirror ? -1.0f : 1.0f, fy = flip ? -1.0f : 1.0f;
    const float hw = tw / 2.0f, hh = th / 2.0f;
    // A negative scale or a quarter turn swings the image out of its cell, so the draw point is
    // shifted to bring it back. A mirrored 16-wide tile moves right by 8 + 8 = 16; an unmirrored
    // one moves by 0. When rotated, the flip decides the x shift and the mirror the y shift.
    if (!rotate) {
        x += hw - hw * mx;
        y += hh - hh * fy;
    } else {
        x += hh + hh * fy;
        y += hw - hw * mx;
    }
    // The source size was multiplied by the entry's scale, so the draw scale is divided by it and
    // the tile comes out at its full size.
    TexturePageEntry_DrawGeneral(entry, left, top, tw * sx, th * sy, x, y, mx / sx, fy / sy,
                                 rotate ? -90.0f * kDegreesToRadians : 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                 0xFFFFFFFFu, 1.0f);
}

}  // namespace

CInstance* Room_GetDrawingInstance() { return g_DrawingInstance; }
// Keeps the bare pointer without owning it, so whoever sets it must put back the previous value
// before the instance goes away.
void Room_SetDrawingInstance(CInstance* instance) { g_DrawingInstance = instance; }

void Layer_DrawBackgroundElement(const CullRect& rect, CLayer* layer, CLayerElement* element)
{
    const LayerBackground* b = static_cast<CLayerBackgroundElement*>(element)->m_pBackground;
    if (b == nullptr || !b->visible) return;
    CSprite* s = Sprite_Get(b->spriteIndex);
    if (s == nullptr) {
        // Without a sprite the background is a plain colour over the whole viewport, so the layer
        // offset and the rectangle play no part.
        FillViewport(uint32_t(b->blend), b->alpha);
        return;
    }
    float xs = b->xscale, ys = b->yscale;
    // Stretching replaces the element's own scales: a 1280-wide room with a 640-wide sprite gives
    // 2. The max keeps a zero-sized sprite from dividing by zero.
    if (b->stretch && Run_Room != nullptr) {
        xs = float(Run_Room->m_width) / float(std::max(s->m_width, 1));
        ys = float(Run_Room->m_height) / float(std::max(s->m_height, 1));
    }
    // The origin is zeroed on the sprite itself so that tiling starts from its top-left corner.
    // Other drawers look up the same sprite, so the origin must be put back after the call.
    const int32_t ox = s->m_originX, oy = s->m_originY;
    s->m_originX = s->m_originY = 0;
    // The width and height are subtracted in 64 bits, as a very wide rectangle could overflow 32.
    s->DrawTiled(int32_t(b->imageIndex), layer->m_xoffset, layer->m_yoffset, xs, ys, b->htiled, b->vtiled,
                 float(rect.left), float(rect.top), float(int64_t(rect.right) - rect.left),
                 float(int64_t(rect.bottom) - rect.top), uint32_t(b->blend), b->alpha);
    s->m_originX = ox;
    s->m_originY = oy;
}

bool Layer_DrawInstanceElement(const CullRect&, CLayer*, CLayerElement* element)
{
    CInstance* i = static_cast<CLayerInstanceElement*>(element)->m_pInstance;
    if (i == nullptr) return false;
    // Tested before Drawable, which also rejects deactivated instances but would lead to false;
    // true ends the layer's walk, while hidden or destroyed instances are merely skipped.
    if (i->m_flags & INSTANCE_DEACTIVATED) return true;
    if (!Drawable(i) || i->m_pObject == nullptr) return false;
    if (i->m_pObject->HasEvent(ev_draw, 0)) {
        // The previous instance is saved rather than assumed null, so a draw started from within
        // another draw event leaves the outer one in place.
        CInstance* saved = g_DrawingInstance;
        g_DrawingInstance = i;
        PerformEventInstance(i, i, ev_draw, 0);
        g_DrawingInstance = saved;
    } else if (CSprite* s = Sprite_Get(i->m_spriteIndex)) {
        // Reached only when the object has no draw event: the instance's own sprite is then drawn,
        // by the simple routine if its flag allows.
        if (i->m_flags & INSTANCE_SIMPLE_DRAW)
            s->DrawInstanceSimple(i);
        else
            s->DrawInstance(i);
    }
    return false;
}

void Layer_DrawSpriteElement(const CullRect&, CLayer* layer, CLayerElement* element)
{
    auto* e = static_cast<CLayerSpriteElement*>(element);
    if (CSprite* s = Sprite_Get(e->m_spriteIndex))
        s->DrawExt(e->m_imageIndex, e->m_x + layer->m_xoffset, e->m_y + layer->m_yoffset, e->m_xscale, e->m_yscale,
                   e->m_angle, uint32_t(e->m_blend), e->m_alpha);
}

void Layer_DrawLegacyTileList(const CullRect& rect, CLayer* layer, CLayerElement* element)
{
    auto* e = static_cast<CLayerOldTilemapElement*>(element);
    // Tiles sit in linked blocks of up to 32; the second bound keeps the loop inside the array
    // whatever the count says.
    for (TileBlock* b = e->m_pBlocksHead; b != nullptr; b = b->m_pNext)
        for (int32_t k = 0; k < b->count && k < 32; ++k)
            DrawLegacyTile(rect, layer, b->tiles[k]);
}

void Layer_DrawTileElement(const CullRect& rect, CLayer* layer, CLayerElement* element)
{
    auto* e = static_cast<CLayerTileElement*>(element);
    // The element is copied into a temporary legacy tile so that both forms share the same culling
    // and drawing.
    RoomTile t;
    t.visible = e->m_visible;
    t.background = e->m_spriteIndex;
    t.x = e->m_x;
    t.y = e->m_y;
    t.left = e->m_left;
    t.top = e->m_top;
    t.width = e->m_width;
    t.height = e->m_height;
    t.xscale = e->m_xscale;
    t.yscale = e->m_yscale;
    t.blend = e->m_blend;
    t.alpha = e->m_alpha;
    DrawLegacyTile(rect, layer, t);
}

bool TileSet_GetUVInfo(const CBackground* ts, TileSetUV& out)
{
    // Reset first, so a failed lookup leaves the defaults rather than values from an earlier tile
    // set.
    out = TileSetUV{};
    if (ts == nullptr || ts->m_pTPE == nullptr) return false;
    const auto* e = reinterpret_cast<const TexturePageEntry*>(ts->m_pTPE);
    const TextureEntry* page = Texture_GetEntry(e->texture);
    if (page == nullptr || !page->inUse || page->texture == nullptr) return false;
    out.texture = page->texture;
    // The entry may be stored smaller than its full size: 256 of 512 gives 0.5, and texture sizes
    // below shrink by the same factor.
    out.xScale = e->fullWidth > 0 ? float(e->width) / float(e->fullWidth) : 1.0f;
    out.yScale = e->fullHeight > 0 ? float(e->height) / float(e->fullHeight) : 1.0f;
    const bool untrimmed =
        e->trimX == 0 && e->trimY == 0 && e->cropWidth == e->fullWidth && e->cropHeight == e->fullHeight;
    // A trimmed entry still succeeds, but with only the texture and scales filled in; fast stays
    // false, and callers must then use the slow drawer.
    if (!untrimmed) return true;
    const float tu = page->texelWidth, tv = page->texelHeight;
    out.uTile = float(ts->m_tileWidth) * tu * out.xScale;
    out.vTile = float(ts->m_tileHeight) * tv * out.yScale;
    // With a border of 2 and a 16-wide tile at scale 1, the stride is 20 texels and the first tile
    // starts 2 texels into the entry.
    const float ub = float(ts->m_hborder) * tu * out.xScale, vb = float(ts->m_vborder) * tv * out.yScale;
    // The stride steps over one tile and its two borders; the entry's own place only offsets the first.
    out.uStride = 2.0f * ub + out.uTile;
    out.vStride = 2.0f * vb + out.vTile;
    out.uBorder = float(e->x) * tu + ub;
    out.vBorder = float(e->y) * tv + vb;
    out.fast = true;
    return true;
}

void Tilemap_Draw(const CullRect& rect, CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth)
{
    if (element == nullptr || element->m_pCells == nullptr) return;
    const CBackground* ts = Background_Get(element->m_tileset);
    TileSetUV uv;
    if (ts == nullptr || !TileSet_GetUVInfo(ts, uv) || ts->m_tileWidth <= 0 || ts->m_tileHeight <= 0) return;
    DeviceTexture_Prepare(uv.texture, false, -1);
    if (layer != nullptr) {
        x = element->m_x + layer->m_xoffset;
        y = element->m_y + layer->m_yoffset;
        depth = Graphics_View.drawDepth;
    }
    // A bit must be set in both masks to survive, so either can hide transforms or index bits for
    // the whole map.
    const uint32_t mask = uint32_t(element->m_mask) & uint32_t(g_TilemapGlobalMask);
    const int32_t frame = int32_t(element->m_animationPosition);
    const int32_t tw = ts->m_tileWidth, th = ts->m_tileHeight;
    const int32_t columns = std::max(ts->m_tilesPerRow, 1);
    const int32_t W = element->m_width, H = element->m_height;

    // The slow path visits every cell of the map without culling and keeps the fractional
    // position.
    if (!uv.fast) {
        for (int32_t r = 0; r < H; ++r)
            for (int32_t c = 0; c < W; ++c) {
                const uint32_t v = element->m_pCells[size_t(r) * size_t(W) + size_t(c)] & mask;
                const uint32_t id = TileId(ts, v, frame);
                if (id != 0) DrawSlowTile(ts, uv, id, v, float(c * tw) + x, float(r * th) + y);
            }
        return;
    }

    const int32_t X = int32_t(x), Y = int32_t(y);
    // Columns run from c0 up to but not including c1. With X 0, 32-wide tiles and a rectangle from
    // 100 to 420, c0 is 3 and c1 is 452 / 32 = 14, so the last column, 13, covers the right edge.
    // Clamping to the map keeps the cell index in range.
    const int32_t c0 = std::max((rect.left - X) / tw, 0), c1 = std::min((rect.right - X + tw) / tw, W);
    const int32_t r0 = std::max((rect.top - Y) / th, 0), r1 = std::min((rect.bottom - Y + th) / th, H);
    if (c0 >= c1 || r0 >= r1) return;
    const int32_t perBatch = VertexBuilder_GetMaxBatchVertices() / 6;
    // Counts the cells not yet passed, including the current one, and drops for empty cells too,
    // so it bounds how many tiles can still be written.
    int64_t toVisit = int64_t(r1 - r0) * int64_t(c1 - c0);
    VertexTextured* v = nullptr;
    int32_t room = 0;
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c, --toVisit) {
            const uint32_t value = element->m_pCells[size_t(r) * size_t(W) + size_t(c)] & mask;
            const uint32_t id = TileId(ts, value, frame);
            if (id == 0) continue;
            if (room == 0) {
                // Space is reserved for the worst case, in which no remaining cell is empty. For
                // 1200 full cells and 1000 tiles per batch, the first reservation takes 1000 and
                // the second 200.
                room = int32_t(std::min<int64_t>(toVisit, perBatch));
                v = static_cast<VertexTextured*>(
                    VertexBuilder_Reserve(PR_TRIANGLELIST, uv.texture, VF_TEXTURED, room * 6));
                if (v == nullptr) return;
            }
            WriteTile(v, float(c * tw + X), float(r * th + Y), float(tw), float(th), depth, uv, id, value, columns);
            v += 6;
            --room;
        }
    }
    // Empty cells leave the tail of the last reservation unwritten, and it must be handed back or
    // stale vertices would be drawn: 100 cells with 30 empty return 180 vertices.
    if (room > 0) VertexBuilder_Unreserve(room * 6);
}

CullRect Graphics_CurrentCullRect()
{
    // Brought up to date before it is read, so the rectangle matches the view as it stands now.
    Graphics_UpdateCullRect();
    const GraphicsViewState& v = Graphics_View;
    return CullRect{v.cullLeft, v.cullTop, v.cullRight, v.cullBottom};
}

void Tile_Draw(const CullRect&, const CBackground* ts, uint32_t value, int32_t frame, float x, float y, float depth)
{
    TileSetUV uv;
    if (ts == nullptr || !TileSet_GetUVInfo(ts, uv) || ts->m_tileWidth <= 0 || ts->m_tileHeight <= 0) return;
    const int32_t frames = std::max(ts->m_framesPerTile, 1);
    // Wraps in both directions: with 4 frames, -1 becomes 3 and 5 becomes 1. TileId needs this, as
    // its own remainder would stay negative.
    frame = ((frame % frames) + frames) % frames;
    value &= uint32_t(g_TilemapGlobalMask);
    const uint32_t id = TileId(ts, value, frame);
    if (id == 0) return;
    if (!uv.fast) {
        DrawSlowTile(ts, uv, id, value, x, y);
        return;
    }
    DeviceTexture_Prepare(uv.texture, false, -1);
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, uv.texture, VF_TEXTURED, 6));
    if (v != nullptr)
        WriteTile(v, x, y, float(ts->m_tileWidth), float(ts->m_tileHeight), depth, uv, id, value,
                  std::max(ts->m_tilesPerRow, 1));
}
