// Conversions on the engine's colour numbers (0x00BBGGRR, red in the low
// byte; 0xAABBGGRR with alpha on top where a vertex colour is meant): hue,
// saturation and value on a 0..255 scale, merging, byte triples, and the
// alpha helpers that every drawer uses to put an alpha byte on a colour.
#pragma once

#include <cstdint>

struct HSV
{
    float hue = 0, saturation = 0, value = 0;  // each 0..255
};

void Colour_ToHSV(HSV* out, uint32_t colour);
// Stores the three, each clamped to 0..255.
void HSV_Set(HSV* out, float hue, float saturation, float value);
uint32_t Colour_FromHSV(const HSV& hsv);
// Per channel a * (1 - amount) + b * amount rounded to nearest (ties to even);
// the low 8 bits of each are kept and the top byte is 0.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount);
// Stores blue, green, red in that memory order.
void Colour_SetBytes(uint8_t* out, uint8_t r, uint8_t g, uint8_t b);
uint32_t Colour_FromBytes(const uint8_t* bytes);
uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue);

// trunc(clamp(alpha, 0, 1) * 255); 0 for a non-number.
uint32_t Colour_AlphaToByte(float alpha);
// (colour & 0xFFFFFF) with trunc(alpha * 255) on top: 255 from 256 up, 0 below 0.
uint32_t Colour_ApplyAlpha(uint32_t colour, float alpha);
// (alphaByte << 24) | (colour & 0xFFFFFF).
uint32_t Colour_CombineAlpha(uint32_t colour, uint32_t alphaByte);
// Each colour byte a * (1 - t) + b * t rounded half up; top byte 0.
uint32_t Colour_MergeRounded(uint32_t a, uint32_t b, float t);
