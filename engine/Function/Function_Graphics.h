// The drawing family's built-ins: sprites and backgrounds, textures and UVs,
// colours and the draw state, primitives, and text.
#pragma once

#include <cstdint>

class CInstance;

// Registers the family's rows in the function table.
void InitFunctions_Graphics();
// The colour, draw-state, primitive and text rows (part of the family above).
void InitFunctions_GraphicsDraw();
// The skeleton built-ins (Function_Skeleton.cpp), registered after the drawing rows.
void InitFunctions_Skeleton();

// Switches of the draw state that the built-ins set and other drawing reads.
struct DrawSwitches
{
    bool vectorAntialias = false;
    float vectorAntialiasLevel = 1.0f;  // 0..1
    bool skeletonBlendModes = false;
};
extern DrawSwitches Draw_Switches;

struct RValue;
// The background texture, UV and name routines; the layer family registers
// them a second time as tileset_get_texture, tileset_get_uvs and tileset_get_name.
void F_BackgroundGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BackgroundGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BackgroundGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Entry points compiled game code calls without the gateway. A negative frame
// is the instance's current frame.
void Direct_DrawSprite(CInstance* instance, int32_t sprite, int32_t frame, float x, float y);
void Direct_DrawSpriteExt(CInstance* instance, int32_t sprite, int32_t frame, float x, float y, float xs, float ys,
                          float angle, int32_t colour, float alpha);
void Direct_DrawSelf(CInstance* instance);
// The instance Direct_DrawSelf is drawing (null outside it).
CInstance* Draw_GetDrawingInstance();
// Compiled game code's draw_set_font, draw_set_halign and draw_set_valign.
void Direct_DrawSetFont(int32_t font);
void Direct_DrawSetHAlign(int32_t value);
void Direct_DrawSetVAlign(int32_t value);
