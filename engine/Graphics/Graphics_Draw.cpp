#include "Graphics/Graphics_Draw.h"

DrawState Draw_State;
