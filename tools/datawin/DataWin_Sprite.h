// Builder for the SPRT chunk: classic and extended sprite records.
#pragma once

#include "tools/datawin/DataWin.h"

#include <string>
#include <vector>

namespace datawin {

struct Sprite
{
    bool empty = false;
    std::string name;
    int32_t width = 0, height = 0;
    int32_t left = 0, right = 0, bottom = 0, top = 0;  // bounding box
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 1;  // 1 precise, 2 rotated rectangle, other plain
    int32_t originX = 0, originY = 0;
    // Extended records (frame word -1): version, kind, and with the newer model
    // playback speed and kind; a bitmap body then starts with its frame count.
    bool extended = false;
    int32_t kind = 0;  // 0 bitmap, 1 vector, 2 skeleton
    float speed = 30.0f;
    int32_t speedKind = 0;
    std::vector<Mark> frames;  // texture-page entries; an invalid mark writes 0
    // Collision masks, one byte per pixel (width x height each); packed to
    // bits by the builder.
    std::vector<std::vector<uint8_t>> masks;
    // For vector and skeleton kinds: the body after the kind words, as is.
    std::vector<uint8_t> body;
};

Chunk& AddSprites(DataWin& w, const std::vector<Sprite>& sprites, bool newerModel);

}  // namespace datawin
