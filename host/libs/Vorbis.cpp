// Tremor loaded on first use: the function pointers and their loader.
#include "host/libs/Vorbis.h"

namespace host {

#define HOST_LAZY_LOADER Vorbis_Load
HOST_VORBIS_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool Vorbis_Load()
{
    // The reference decoder (libvorbis) names its functions as Tremor does.
    static const bool loaded =
        HOST_LAZY_LOAD_WITH(::host::lazy::OpenOwnNamesFirst, "libvorbisidec.so.1", HOST_VORBIS_FUNCTIONS);
    return loaded;
}

}  // namespace host
