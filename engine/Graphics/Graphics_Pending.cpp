// No renderer yet: no anti-aliasing is supported and there is no cull rectangle.
#include "Graphics/Graphics_Pending.h"

int Graphics_GetSupportedAAMask() { return 0; }
void Graphics_InvalidateCullRect() {}
