// No room drawing yet: the frame shows the window colour.
#include "Graphics/Graphics_Pending.h"

#include "Code/RValue.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"

// Clears the frame with the low 24 bits of the window colour under a full top byte, and keeps the
// saved camera table as a bare zero.
void DrawRoom() { Graphics_Clear(0xFF000000u | (g_Options.windowColour & 0xFFFFFFu), 1.0f, 0, 3); }
void Room_SetRenderSize(CRoom*) {}
void Tile_Draw(CBackground*, uint32_t, int, float, float, float) {}
void TileMap_Draw(CLayer*, CLayerTilemapElement*, float, float, float) {}

void CameraManager_Save(IBuffer* buffer) { IBuffer_WriteInt32(buffer, 0); }
bool CameraManager_ReadSaved(IBuffer* buffer, SavedCameras* out)
{
    // A failed read and a nonzero count give the same false.
    return IBuffer_ReadInt32(buffer, &out->count) && out->count == 0;
}
void CameraManager_ApplySaved(SavedCameras*) {}
