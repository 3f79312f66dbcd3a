// The Ogg Vorbis decoder (Tremor), loaded when a game first decodes an Ogg
// sound (see Lazy.h).
#pragma once

#include "host/libs/Lazy.h"

#include <tremor/ivorbisfile.h>

// clang-format off
#define HOST_VORBIS_FUNCTIONS(X) \
    X(ov_clear) \
    X(ov_info) \
    X(ov_open_callbacks) \
    X(ov_pcm_seek) \
    X(ov_pcm_tell) \
    X(ov_pcm_total) \
    X(ov_raw_seek) \
    X(ov_read) \
    X(ov_time_seek)
// clang-format on

namespace host {

HOST_VORBIS_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
bool Vorbis_Load();

}  // namespace host
