// utf8proc (Unicode's character tables), loaded when a game first changes the
// case of a text (see Lazy.h).
#pragma once

#include "host/libs/Lazy.h"

#include <utf8proc.h>

// clang-format off
#define HOST_UTF8PROC_FUNCTIONS(X) \
    X(utf8proc_category) \
    X(utf8proc_tolower) \
    X(utf8proc_toupper)
// clang-format on

namespace host {

HOST_UTF8PROC_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
bool Utf8proc_Load();

}  // namespace host
