// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes 4 characters per 3 bytes (the last group padded) and a final NUL:
// `out` needs room for 4 * ((count + 2) / 3) + 1 characters.
void Base64_Encode(const uint8_t* bytes, size_t count, char* out);
// Decodes until "=", a character outside the alphabet or the end of the text;
// never writes past outSize and ends with a NUL when there is room. Returns the bytes written.
size_t Base64_Decode(const char* text, uint8_t* out, size_t outSize);
// 3 per complete group of 4 characters plus the bytes of the last group.
size_t Base64_DecodedLength(const char* text);
