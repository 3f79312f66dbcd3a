// JPEG (libjpeg-turbo) and GIF (giflib) decoding from memory to 32-bit pixels,
// red first, rows top-down.
//
// Each decode returns a buffer of its own (width x height x 4 bytes from the
// memory manager, freed with MemoryManager::Free), or null when the data are
// not a complete image of that kind; a damaged file never ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

// Grey pictures become opaque grey, colour ones opaque RGB; four-channel
// pictures keep their four bytes. Data that end before the picture does are
// an error.
uint8_t* JPEG_DecodeToRGBA(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
// The logical screen holding the first frame at its place in it; the rest of
// the screen is transparent black. The frame's transparent index (from its
// graphics-control block) gets alpha 0, every other index alpha 255. Without
// a colour map the screen is all zero.
uint8_t* GIF_DecodeToRGBA(const uint8_t* data, size_t size, int32_t* width, int32_t* height);
