// The built-ins that copy a surface's pixels into a buffer and back
// (buffer_get_surface, buffer_set_surface). Pixels are 4 bytes each, red,
// green, blue, alpha, rows top-down.
#pragma once

#include "Code/Code_Function.h"

class IBuffer;

// The surface's rows go to the buffer at the offset, rows 4 x width + row gap
// bytes apart; nothing happens unless every row fits. False when nothing was copied.
bool Buffer_GetSurface(IBuffer& buffer, int surface, int offset, int rowGap);
// width x height pixels at the offset replace the surface's; nothing happens
// unless they lie inside the buffer. False when nothing was copied.
bool Buffer_SetSurface(IBuffer& buffer, int surface, int offset);

void F_BufferGetSurface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferSetSurface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
