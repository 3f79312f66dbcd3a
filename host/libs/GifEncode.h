// The GIF encoder of giflib, loaded when a game first captures a GIF (see Lazy.h).
#pragma once

#include "host/libs/Lazy.h"

#include <gif_lib.h>

// clang-format off
#define HOST_GIF_ENCODER_FUNCTIONS(X) \
    X(EGifCloseFile) \
    X(EGifGCBToExtension) \
    X(EGifOpen) \
    X(EGifSpew) \
    X(GifAddExtensionBlock) \
    X(GifFreeExtensions) \
    X(GifFreeMapObject) \
    X(GifFreeSavedImages) \
    X(GifMakeMapObject) \
    X(GifMakeSavedImage)
// clang-format on

namespace host {

HOST_GIF_ENCODER_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
bool GifEncoder_Load();

}  // namespace host
