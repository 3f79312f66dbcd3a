// Drawing services the frame calls until their own modules exist: drawing the
// room and its tiles (replaced by the room drawing) and the render size
// (replaced by the views).
#pragma once

#include <cstdint>

// Draws the room into the frame target; until the room drawing exists it only
// clears the frame to the window colour.
void DrawRoom();

struct CRoom;
// Sizes the back buffer to the room.
void Room_SetRenderSize(CRoom* room);

class IBuffer;
// The camera table in saved games, until the cameras exist: written as an
// empty table; a table with cameras is refused when read. Reading stages the
// table; applying replaces the cameras.
struct SavedCameras
{
    int32_t count = 0;
};
void CameraManager_Save(IBuffer* buffer);
bool CameraManager_ReadSaved(IBuffer* buffer, SavedCameras* out);
void CameraManager_ApplySaved(SavedCameras* saved);

class CBackground;
struct CLayer;
struct CLayerTilemapElement;
// One tile of a tile set at (x, y), culled against the current view: the index
// bits of the data word pick the tile (0 draws nothing), frame the animation
// frame, the mirror, flip and rotate bits turn it.
void Tile_Draw(CBackground* tileset, uint32_t data, int frame, float x, float y, float depth);
// The cells of a tile map: with a layer at the map's position plus the layer's
// offset, with none at (x, y) and the given depth; each cell is masked with the
// map's mask and the global tile mask first.
void TileMap_Draw(CLayer* layer, CLayerTilemapElement* map, float x, float y, float depth);
