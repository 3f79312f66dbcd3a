// The JPEG and GIF decoders (libjpeg, giflib), each loaded when a picture of
// its kind is first decoded (see Lazy.h).
#pragma once

#include "host/libs/Lazy.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <gif_lib.h>
#include <jpeglib.h>

// clang-format off
#define HOST_JPEG_FUNCTIONS(X) \
    X(jpeg_CreateDecompress) \
    X(jpeg_destroy_decompress) \
    X(jpeg_finish_decompress) \
    X(jpeg_mem_src) \
    X(jpeg_read_header) \
    X(jpeg_read_scanlines) \
    X(jpeg_start_decompress) \
    X(jpeg_std_error)

#define HOST_GIF_FUNCTIONS(X) \
    X(DGifCloseFile) \
    X(DGifGetExtension) \
    X(DGifGetExtensionNext) \
    X(DGifGetImageDesc) \
    X(DGifGetLine) \
    X(DGifGetRecordType) \
    X(DGifOpen)
// clang-format on

namespace host {

HOST_JPEG_FUNCTIONS(HOST_LAZY_DECLARE)
HOST_GIF_FUNCTIONS(HOST_LAZY_DECLARE)

// Load each library and every function of its list, once; true when all are there.
bool Jpeg_Load();
bool Gif_Load();

}  // namespace host
