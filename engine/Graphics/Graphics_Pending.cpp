// No room drawing yet: the frame shows the window colour.
#include "Graphics/Graphics_Pending.h"

#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"

void DrawRoom() { Graphics_Clear(0xFF000000u | (g_Options.windowColour & 0xFFFFFFu), 1.0f, 0, 3); }
void Draw_ResetState() {}
void Room_SetRenderSize(CRoom*) {}
void Tile_Draw(CBackground*, uint32_t, int, float, float, float) {}
void TileMap_Draw(CLayer*, CLayerTilemapElement*, float, float, float) {}
