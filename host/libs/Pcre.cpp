// PCRE loaded on first use: the function pointers and their loader.
#include "host/libs/Pcre.h"

namespace host {

#define HOST_LAZY_LOADER Pcre_Load
HOST_PCRE_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool Pcre_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libpcre.so.3", HOST_PCRE_FUNCTIONS);
    return loaded;
}

}  // namespace host
