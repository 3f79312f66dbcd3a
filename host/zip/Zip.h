// The zip library (libzip), loaded when an archive is first opened rather than
// by the program loader: it brings the bzip2 and OpenSSL crypto libraries,
// whose loading costs the start-up more than most of the engine's own work,
// and few games ever unzip anything.
//
// Each libzip function the engine calls is a pointer in namespace host with the
// function's own name; callers write host::zip_open(...). Until the library is
// loaded every pointer leads to a stub that loads it first; when it cannot be
// loaded the stub returns a zero value, so zip_open gives no archive.
#pragma once

#include "host/libs/Lazy.h"

#include <zip.h>

// clang-format off
#define HOST_ZIP_FUNCTIONS(X) \
    X(zip_close) \
    X(zip_fclose) \
    X(zip_file_get_external_attributes) \
    X(zip_fopen_index) \
    X(zip_fread) \
    X(zip_get_name) \
    X(zip_get_num_entries) \
    X(zip_open) \
    X(zip_open_from_source) \
    X(zip_source_buffer_create) \
    X(zip_source_free) \
    X(zip_stat_index) \
    X(zip_stat_init)
// clang-format on

namespace host {

HOST_ZIP_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
bool Zip_Load();

}  // namespace host
