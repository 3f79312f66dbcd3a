// The JSON bridge: ds_maps (with nested maps and lists) to JSON text and
// back, through json-c. Maps become objects, lists arrays; a nested map or
// list is stored in its container as an id marked as owned. The written text
// is json-c's spaced form with reals as "%lf" ({ "a": 1.000000 }).
#pragma once

#include "Code/RValue.h"

#include <string>

struct json_object;

// A new JSON value of a value (the caller releases it with
// host::json_object_put); null when json-c cannot be loaded.
json_object* Json_FromValue(const RValue* value);
// The map with that id as a JSON object; null when the id names no map.
json_object* Json_MapToObject(int mapId);
// Scalars to values; objects and arrays become new maps and lists, marked.
void Json_ToValue(json_object* json, RValue* out);
// A new map filled from a JSON object; its id.
int Json_ObjectToMap(json_object* object);

// The map's JSON text into text; false (text unchanged) when the id names no map.
bool Json_MapToText(int mapId, std::string& text);
// Parses text (no wrapping): with mapId below 0 a new map is made and its id
// returned; otherwise that map is filled (existing keys kept) and -1 returned.
// -1 when the text is not JSON.
int Json_TextToMap(const char* text, int mapId);

void Json_RegisterBuiltins();
