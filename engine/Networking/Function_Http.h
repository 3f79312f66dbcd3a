// The HTTP built-ins of the file family: each starts a request and returns its
// id at once; the answer arrives as ev_async with the request's async_load map.
#pragma once

#include <string>

// Registers the six HTTP rows (called by the file family at their place).
void Http_RegisterBuiltins();
// The header text built from a map: one "key: value\r\n" line per entry; a
// "Content-Length" entry may lower *bodyLength and is written with the final length.
std::string Http_HeadersFromMap(int mapId, int* bodyLength);
