// The drawing state every drawing routine reads: the current colour and depth.
#pragma once

#include <cstdint>

// The current drawing depth and drawing colour with alpha (0xAABBGGRR).
struct DrawState
{
    float depth = 0.0f;
    uint32_t colour = 0xFF000000u;
};
extern DrawState Draw_State;
