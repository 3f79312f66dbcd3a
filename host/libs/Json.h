// json-c, loaded when a game first encodes or decodes JSON (see Lazy.h).
#pragma once

#include "host/libs/Lazy.h"

#include <json-c/json.h>

// clang-format off
#define HOST_JSON_FUNCTIONS(X) \
    X(json_c_set_serialization_double_format) \
    X(json_object_array_add) \
    X(json_object_array_get_idx) \
    X(json_object_array_length) \
    X(json_object_array_put_idx) \
    X(json_object_get_boolean) \
    X(json_object_get_double) \
    X(json_object_get_int64) \
    X(json_object_get_object) \
    X(json_object_get_string) \
    X(json_object_get_type) \
    X(json_object_is_type) \
    X(json_object_new_array) \
    X(json_object_new_boolean) \
    X(json_object_new_double) \
    X(json_object_new_double_s) \
    X(json_object_new_int) \
    X(json_object_new_int64) \
    X(json_object_new_object) \
    X(json_object_new_string) \
    X(json_object_object_add) \
    X(json_object_object_add_ex) \
    X(json_object_put) \
    X(json_object_to_json_string_ext) \
    X(json_object_to_json_string_length) \
    X(json_tokener_free) \
    X(json_tokener_get_error) \
    X(json_tokener_new) \
    X(json_tokener_parse_ex)
// clang-format on

namespace host {

HOST_JSON_FUNCTIONS(HOST_LAZY_DECLARE)

// Loads the library and every function above, once; true when all are there.
bool Json_Load();

}  // namespace host
