// FreeType loaded on first use: the function pointers and their loader.
#include "host/libs/FreeType.h"

namespace host {

#define HOST_LAZY_LOADER FreeType_Load
HOST_FREETYPE_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool FreeType_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libfreetype.so.6", HOST_FREETYPE_FUNCTIONS);
    return loaded;
}

}  // namespace host
