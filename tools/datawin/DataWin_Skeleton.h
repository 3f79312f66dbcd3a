// Builder for the skeleton body of a kind-2 sprite record: both texts
// scrambled with the engine's key, then the page images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

// The first key of the text scrambling; the engine's reader starts from the same.
constexpr uint8_t kSkeletonTextKey = 0x5B;

struct SkeletonPage
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> image;  // an encoded image file (PNG)
};

// Adds the running key to each byte (the engine subtracts it).
void ScrambleSkeletonText(std::string& text);

// The body after the kind words (Sprite::body): versions 0 and 1 carry the
// first page only, version 2 every page.
std::vector<uint8_t> SkeletonBody(int32_t version, const std::string& json, const std::string& atlas,
                                  const std::vector<SkeletonPage>& pages);

}  // namespace datawin
