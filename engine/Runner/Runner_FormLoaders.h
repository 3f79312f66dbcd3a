// The loaders the second pass hands chunks to that keep their records for the
// modules that will read them.
#pragma once

#include "Extension/Extension_Load.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_API_Load.h"
#include "Path/Path_Main.h"
#include "Sound/Sound_Load.h"
#include "Sprite/Sprite_Main.h"
