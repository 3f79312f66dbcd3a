// GIF capture: game code opens a GIF of a fixed canvas, adds frames read back
// from a surface (reduced to 256 colours by a fixed palette or by the
// neural-net quantiser), and saves the whole animation to a file in the save
// area or hands it over as a buffer. Frames are kept in memory until the save,
// so one capture holds at most kGifMaxFrames frames and kGifMaxFrameBytes of
// frame pixels; a frame past either bound is refused.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kGifMaxFrames = 1024;
constexpr size_t kGifMaxFrameBytes = size_t(128) << 20;  // canvas pixels of all frames, one byte each

// The four gif_ rows, in the misc family's order.
void Gif_RegisterBuiltins();
// Closes every open capture without saving it (tests; a capture never saved
// otherwise stays open until the program ends).
void Gif_Reset();
// The fixed palette's index of a colour given as 0xBBGGRR.
int32_t Gif_FixedIndex(uint32_t colour);
