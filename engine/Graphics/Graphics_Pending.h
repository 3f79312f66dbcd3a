// Renderer services the built-in variables read until the renderer exists.
#pragma once

// The supported anti-aliasing sample counts (2, 4, 8, 16), each as its own bit.
int Graphics_GetSupportedAAMask();
// Marks the view culling rectangle for recomputation.
void Graphics_InvalidateCullRect();
