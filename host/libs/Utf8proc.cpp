// utf8proc loaded on first use: the function pointers and their loader.
#include "host/libs/Utf8proc.h"

namespace host {

#define HOST_LAZY_LOADER Utf8proc_Load
HOST_UTF8PROC_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool Utf8proc_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libutf8proc.so.2", HOST_UTF8PROC_FUNCTIONS);
    return loaded;
}

}  // namespace host
