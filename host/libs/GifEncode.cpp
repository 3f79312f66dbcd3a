// giflib's encoder loaded on first use: the function pointers and their loader.
#include "host/libs/GifEncode.h"

namespace host {

#define HOST_LAZY_LOADER GifEncoder_Load
HOST_GIF_ENCODER_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool GifEncoder_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libgif.so.7", HOST_GIF_ENCODER_FUNCTIONS);
    return loaded;
}

}  // namespace host
