// libjpeg and giflib loaded on first use: the function pointers and their loaders.
#include "host/libs/Image.h"

namespace host {

#define HOST_LAZY_LOADER Jpeg_Load
HOST_JPEG_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

#define HOST_LAZY_LOADER Gif_Load
HOST_GIF_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool Jpeg_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libjpeg.so.62", HOST_JPEG_FUNCTIONS);
    return loaded;
}

bool Gif_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libgif.so.7", HOST_GIF_FUNCTIONS);
    return loaded;
}

}  // namespace host
