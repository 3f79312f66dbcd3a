// No renderer yet: no anti-aliasing is supported and there is no cull rectangle.
#include "Graphics/Graphics_Pending.h"

int Graphics_GetSupportedAAMask() { return 0; }
void Graphics_InvalidateCullRect() {}

RendererPacing Renderer_PacingState;
RendererDisplayReset Renderer_DisplayResetRequest;
DrawState Draw_State;

bool Graphics_BeginFrame() { return false; }
bool Graphics_EndFrame(bool) { return false; }
void Graphics_PrepareReset() {}
void Graphics_ResetDisplay() {}
void Graphics_SetTextureInterpolation(bool) {}
void CGPUState::ApplyAll() {}
void CGPUState::ResetDefaults() {}
void DrawRoom() {}
void Draw_ResetState() {}
void Room_SetRenderSize(CRoom*) {}
