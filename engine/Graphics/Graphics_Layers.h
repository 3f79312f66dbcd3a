// Drawing the elements of a room's layers: backgrounds, instances, sprites,
// legacy tiles, tile maps, and the single tiles and tile maps that
// draw_tile and draw_tilemap draw. Every drawer takes the cull rectangle
// (left, top, right, bottom in room units) it culls against.
#pragma once

#include <cstdint>

class CBackground;
struct CLayer;
struct CLayerElement;
struct CLayerTilemapElement;
struct DeviceTexture;

struct CullRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

void Layer_DrawBackgroundElement(const CullRect& rect, CLayer* layer, CLayerElement* element);
// True when the element's instance is deactivated (the layer's walk ends there).
bool Layer_DrawInstanceElement(const CullRect& rect, CLayer* layer, CLayerElement* element);
void Layer_DrawSpriteElement(const CullRect& rect, CLayer* layer, CLayerElement* element);
void Layer_DrawLegacyTileList(const CullRect& rect, CLayer* layer, CLayerElement* element);
void Layer_DrawTileElement(const CullRect& rect, CLayer* layer, CLayerElement* element);
// With a layer the map sits at its element's position plus the layer's offset
// and the current draw depth; without one, at (x, y, depth).
void Tilemap_Draw(const CullRect& rect, CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth);
void Tile_Draw(const CullRect& rect, const CBackground* tileset, uint32_t value, int32_t frame, float x, float y,
               float depth);
// The current view's cull rectangle (draw_tile and draw_tilemap cull against it).
CullRect Graphics_CurrentCullRect();

struct TileSetUV
{
    DeviceTexture* texture = nullptr;
    float uBorder = 0, vBorder = 0, uTile = 0, vTile = 0, uStride = 0, vStride = 0;
    float xScale = 1, yScale = 1;
    bool fast = false;
};
// The tile set's texture-coordinate geometry; false when it has no texture.
bool TileSet_GetUVInfo(const CBackground* tileset, TileSetUV& out);

// The instance whose draw event the room drawing is performing (null outside it).
class CInstance;
CInstance* Room_GetDrawingInstance();
void Room_SetDrawingInstance(CInstance* instance);
