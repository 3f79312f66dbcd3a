// json-c loaded on first use: the function pointers and their loader.
#include "host/libs/Json.h"

namespace host {

#define HOST_LAZY_LOADER Json_Load
HOST_JSON_FUNCTIONS(HOST_LAZY_DEFINE)
#undef HOST_LAZY_LOADER

bool Json_Load()
{
    static const bool loaded = HOST_LAZY_LOAD("libjson-c.so.5", HOST_JSON_FUNCTIONS);
    return loaded;
}

}  // namespace host
