// PCRE (regular expressions), loaded when a game first compiles a pattern
// (see Lazy.h).
#pragma once

#include "host/libs/Lazy.h"

#include <pcre.h>

// clang-format off
#define HOST_PCRE_FUNCTIONS(X) \
    X(pcre_compile) \
    X(pcre_exec) \
    X(pcre_fullinfo) \
    X(pcre_study)
// clang-format on

namespace host {

HOST_PCRE_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
bool Pcre_Load();

}  // namespace host
