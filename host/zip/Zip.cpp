// The zip library loaded on first use: the function pointers and their loader.
#include "host/zip/Zip.h"

namespace host {

#define HOST_LAZY_LOADER Zip_Load
HOST_ZIP_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool Zip_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libzip.so.4", HOST_ZIP_FUNCTIONS);
    return loaded;
}

}  // namespace host
